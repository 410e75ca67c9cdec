#include "worker/commit_archive.h"

#include "foundation/file_identity.h"
#include "foundation/file_metadata.h"
#include "foundation/file_status.h"
#include "foundation/format_thousands.h"
#include "foundation/path_utils.h"
#include "string_table.h"
#include "worker/output_name.h"
#include "worker/replace_archive.h"
#include "worker/result_log.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

// A new file of a name no one holds for the new archive: beside the archive,
// where the replacement renames it; in the output folder when there is one;
// in a dry run inside the scratch folder, so that nothing beside the archive
// (or in the output folder) changes.
std::optional<MadeFile> MakeNewFile(const ArchiveJob& job, StageEnvironment& environment) {
    const std::string& output = environment.settings.outputFolder;
    const std::string name = OutputName(environment.settings, job.path);
    if (!environment.dryRun && !output.empty() && !MakeOutputFolders(output, name))
        return std::nullopt;
    const std::string folder = environment.dryRun ? environment.record.Folder()
                               : output.empty()   ? DirectoryPart(job.path)
                                                  : DirectoryPart(JoinPath(output, name));
    return environment.record.CreateFile(folder, job.fileName, Text(IDS_NEW_SUFFIX));
}

// The path no longer holds the locked file, or the file was touched since
// the lock was taken.
bool ChangedMeanwhile(const std::string& path, const ArchiveLock& lock) {
    const auto held = IdentityOfDescriptor(lock.Descriptor());
    const auto named = IdentityOfPath(path);
    return !held || !named || !SameFile(*held, *named) || !Untouched(lock.Identity(), *held);
}

ArchiveOutcome ReplaceWithNew(ArchiveJob& job, const AppSettings& settings,
                              const std::string& newPath, const FileIdentity& newFile, int newFd) {
    MetadataChoice metadata;
    metadata.currentTime = settings.setCurrentTime;
    metadata.archiveMark = true;
    FileIdentity original = job.lock.Identity();
    original.mode = job.originalMode;
    if (!CopyFileMetadata(job.lock.Descriptor(), original, newFd, metadata)) {
        job.message = Shown(IDS_CANNOT_REPLACE_ZIP);
        return ArchiveOutcome::Failed;
    }
    ReplaceRequest request;
    request.archivePath = job.path;
    request.newPath = newPath;
    request.backupPath = job.path + Text(IDS_BACKUP_SUFFIX);
    request.originalFd = job.lock.Descriptor();
    request.original = job.lock.Identity();
    request.newFile = IdentityOfDescriptor(newFd).value_or(newFile);
    switch (ReplaceArchive(request)) {
    case ReplaceResult::Replaced:
        return ArchiveOutcome::Done;
    case ReplaceResult::Changed:
        job.message = Shown(IDS_CHANGED_MEANWHILE);
        return ArchiveOutcome::Failed;
    case ReplaceResult::Failed:
        break;
    }
    job.message = Shown(IDS_CANNOT_REPLACE_ZIP);
    return ArchiveOutcome::Failed;
}

// With an output folder: the new archive gets the original's permission bits
// and times, is owned by whoever runs this (so set-user-ID and set-group-ID
// are dropped: they would lend this user's rights to the program), and takes
// the archive's name there unless that name is taken. The original is not
// touched.
ArchiveOutcome PlaceInOutputFolder(ArchiveJob& job, const AppSettings& settings,
                                   const std::string& newPath, int newFd) {
    if (ChangedMeanwhile(job.path, job.lock)) {
        job.message = Shown(IDS_CHANGED_MEANWHILE);
        return ArchiveOutcome::Failed;
    }
    const FileIdentity& original = job.lock.Identity();
    bool ok =
        fchmod(newFd, static_cast<mode_t>(job.originalMode & 07777 & ~(S_ISUID | S_ISGID))) == 0;
    timespec times[2] = {original.accessTime, original.modificationTime};
    if (settings.setCurrentTime)
        times[0].tv_nsec = times[1].tv_nsec = UTIME_NOW;
    ok = futimens(newFd, times) == 0 && ok;
    ok = fsync(newFd) == 0 && ok;
    if (!ok) {
        job.message = Shown(IDS_CANNOT_CREATE_ZIP);
        return ArchiveOutcome::Failed;
    }
    switch (PlaceUnderFreeName(newPath, settings.outputFolder + OutputName(settings, job.path))) {
    case PlaceResult::Placed:
        return ArchiveOutcome::Done;
    case PlaceResult::NameTaken:
        job.message = Shown(IDS_OUTPUT_NAME_TAKEN);
        return ArchiveOutcome::Failed;
    case PlaceResult::Failed:
        break;
    }
    job.message = Shown(IDS_CANNOT_CREATE_ZIP);
    return ArchiveOutcome::Failed;
}

bool MarkUnchanged(ArchiveJob& job, const AppSettings& settings) {
    // Only what the settings ask for (the mark, the time) changes; the bytes
    // stay. A file system without user attributes, or a file this user may
    // not write (read-only, perhaps by SETCURRENTREADONLY), takes no mark.
    const int fd = job.lock.Descriptor();
    bool ok = !settings.markUnchanged || SetArchiveAttributeOf(fd) || errno == ENOTSUP ||
              errno == EACCES || errno == EPERM;
    if (settings.setCurrentTime)
        ok = futimens(fd, nullptr) == 0 && ok;
    if (!ok)
        job.message = Shown(IDS_CANNOT_MARK);
    return ok;
}

ArchiveOutcome CommitArchive(ArchiveJob& job, StageEnvironment& environment,
                             const NewArchive& made) {
    ArchiveHost& host = environment.host;
    const AppSettings& settings = environment.settings;
    // A file that would not get smaller stays as it is.
    const std::uint64_t size = job.lock.Identity().size;
    job.newSize = std::min(made.size, size);
    const auto saved = static_cast<std::int64_t>(size - job.newSize);
    if (environment.dryRun) {
        job.saved = saved; // built and tested; the original and its status stay
    } else if (saved > 0) {
        if (host.StopSeen()) // checkpoint 5
            return ArchiveOutcome::Abandoned;
        host.SetAction(Shown(IDS_UPDATING) + job.fileName);
        if (const ArchiveOutcome put = made.put(); put != ArchiveOutcome::Done)
            return put;
        job.saved = saved;
    } else if (ChangedMeanwhile(job.path, job.lock)) {
        // Not what was examined: no mark that would pass it over next time.
        job.message = Shown(IDS_CHANGED_MEANWHILE);
        return ArchiveOutcome::Failed;
    } else if (settings.outputFolder.empty() && !MarkUnchanged(job, settings)) {
        return ArchiveOutcome::Failed;
    }
    if (made.counted)
        made.counted(saved > 0);
    const std::string savedText = FormatThousands(saved);
    host.AddRow(job.index, job.path, Text(IDS_DONE), savedText);
    if (!environment.dryRun) // a dry run leaves no trace
        environment.log.WriteEntry(
            ResultLog::DoneEntry(job.path, savedText, made.report ? made.report() : std::string()));
    return ArchiveOutcome::Done;
}

} // namespace tarvex
