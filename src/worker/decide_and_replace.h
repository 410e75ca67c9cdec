// The end of one archive's road: the per-file choice among the candidates,
// the new archive built and tested beside the old one, and the replacement.
#pragma once

#include "foundation/run_record.h"
#include "worker/archive_stages.h"

#include <optional>
#include <string>

namespace tarvex {

// Removes the new archive this run made on every way out, while its name
// still holds it (after a replacement it holds nothing).
class NewArchiveGuard {
  public:
    explicit NewArchiveGuard(RunRecord& record) : record_(record) {}
    ~NewArchiveGuard() { Discard(); }
    NewArchiveGuard(const NewArchiveGuard&) = delete;
    NewArchiveGuard& operator=(const NewArchiveGuard&) = delete;
    void Watch(const std::string& path) { path_ = path; }
    void Discard() {
        if (!path_.empty())
            record_.RemoveFile(path_);
        path_.clear();
    }

  private:
    RunRecord& record_;
    std::string path_;
};

// A new file of a name no one holds for the new archive: beside the archive,
// where the replacement renames it; in a dry run inside the scratch folder.
std::optional<MadeFile> MakeNewFile(const ArchiveJob& job, StageEnvironment& environment);

// The path no longer holds the locked file, or the file was touched since
// the lock was taken.
bool ChangedMeanwhile(const std::string& path, const ArchiveLock& lock);

// Gives the tested new archive the old one's metadata and puts it in its
// place; the reason of a failure is left in job.message.
ArchiveOutcome ReplaceWithNew(ArchiveJob& job, const AppSettings& settings,
                              const std::string& newPath, const FileIdentity& newFile, int newFd);

// With an output folder: the tested new archive takes the archive's name
// there, the original untouched; the reason of a failure is left in
// job.message.
ArchiveOutcome PlaceInOutputFolder(ArchiveJob& job, const AppSettings& settings,
                                   const std::string& newPath, int newFd);

// The archive stays as it is; only its mark (and, when asked, its time)
// changes. False, the reason left in job.message, when that fails.
bool MarkUnchanged(ArchiveJob& job, const AppSettings& settings);

// Adds the archive's row (and log entry) when it is done; job.saved holds
// what it saved.
ArchiveOutcome DecideAndReplace(ArchiveJob& job, StageEnvironment& environment);

} // namespace tarvex
