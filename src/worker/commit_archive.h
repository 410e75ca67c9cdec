// The end of every road (a ZIP archive, a gzip or PNG file): the tested new
// file put in the place of the old one (or into the output folder), or the
// old one marked as it is, then the archive's row and its log entry.
#pragma once

#include "foundation/file_identity.h"
#include "foundation/run_record.h"
#include "worker/archive_stages.h"

#include <cstdint>
#include <functional>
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

// What a road hands the commit.
struct NewArchive {
    std::uint64_t size = 0; // the tested new file's
    // Puts it in the place of the archive, or into the output folder; the
    // reason of a failure left in job.message. Called only when it saves.
    std::function<ArchiveOutcome()> put;
    // Once the outcome is known: whether the new file saved bytes (and so
    // what its candidates won counts).
    std::function<void(bool saved)> counted;
    // The log entry's lines after the saved bytes, asked for after `counted`.
    std::function<std::string()> report;
};

// A file that gets smaller is replaced (job.saved: by how much); one that
// does not stays and gets its mark. In a dry run nothing changes. Then the
// archive's row and (but in a dry run) its log entry; the reason of a
// failure is left in job.message.
ArchiveOutcome CommitArchive(ArchiveJob& job, StageEnvironment& environment,
                             const NewArchive& made);

} // namespace tarvex
