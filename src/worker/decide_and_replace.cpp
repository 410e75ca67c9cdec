// The end of one archive's road: the per-file choice, the new archive built
// and tested beside the old one, and the replacement.
#include "archive/assemble_archive.h"
#include "archive/extract_archive.h"
#include "candidates/block_candidate.h"
#include "foundation/file_metadata.h"
#include "foundation/file_utils.h"
#include "foundation/format_thousands.h"
#include "string_table.h"
#include "worker/archive_job.h"
#include "worker/choose_entries.h"
#include "worker/recompress_worker.h"
#include "worker/replace_archive.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

namespace {

// Deletes the new archive on every way out, but only while the name still
// holds the file this run wrote.
class NewArchiveGuard {
  public:
    explicit NewArchiveGuard(std::string path) : path_(std::move(path)) {}
    ~NewArchiveGuard() {
        if (identity_)
            DeleteIfSameFile(path_, *identity_);
    }
    NewArchiveGuard(const NewArchiveGuard&) = delete;
    NewArchiveGuard& operator=(const NewArchiveGuard&) = delete;
    void Watch(const FileIdentity& identity) { identity_ = identity; }
    void Forget() { identity_.reset(); }

  private:
    std::string path_;
    std::optional<FileIdentity> identity_;
};

// A new archive's name left by an interrupted run of this user is deleted
// (only the name: unlinking follows nothing). Anything else of that name, a
// FIFO, a link, a file of another user or with other names, stays, and the
// archive is left alone.
bool ClearLeftoverNewFile(const std::string& path) {
    const auto identity = IdentityOfPath(path);
    if (!identity)
        return errno == ENOENT;
    return S_ISREG(identity->mode) && identity->owner == geteuid() && identity->links == 1 &&
           DeleteIfSameFile(path, *identity);
}

// The path no longer holds the locked file, or the file was touched since
// the lock was taken.
bool ChangedMeanwhile(const std::string& path, const ArchiveLock& lock) {
    const auto held = IdentityOfDescriptor(lock.Descriptor());
    const auto named = IdentityOfPath(path);
    return !held || !named || !SameFile(*held, *named) || !Untouched(lock.Identity(), *held);
}

} // namespace

RecompressWorker::Outcome RecompressWorker::ReplaceWithNew(ArchiveJob& job,
                                                           const std::string& newPath,
                                                           const FileIdentity& newFile, int newFd) {
    MetadataChoice metadata;
    metadata.currentTime = settings_.setCurrentTime;
    metadata.archiveMark = true;
    FileIdentity original = job.lock.Identity();
    original.mode = job.originalMode;
    if (!CopyFileMetadata(job.lock.Descriptor(), original, newFd, metadata)) {
        job.message = Text(IDS_CANNOT_REPLACE_ZIP);
        return Outcome::Failed;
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
        return Outcome::Done;
    case ReplaceResult::Changed:
        job.message = Text(IDS_CHANGED_MEANWHILE);
        return Outcome::Failed;
    case ReplaceResult::Failed:
        break;
    }
    job.message = Text(IDS_CANNOT_REPLACE_ZIP);
    return Outcome::Failed;
}

void RecompressWorker::MarkUnchanged(ArchiveJob& job) {
    // Only the mark (and, when asked, the time) changes; the bytes stay.
    const int fd = job.lock.Descriptor();
    SetArchiveAttributeOf(fd);
    if (settings_.setCurrentTime)
        futimens(fd, nullptr);
}

bool RecompressWorker::BuildBlocksCandidate(ArchiveJob& job,
                                            const std::vector<Candidate>& candidates) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<BlockSource> sources;
    for (const Candidate& candidate : candidates)
        sources.push_back({candidate.archivePath, candidate.entries});
    BlockCandidateOptions options;
    options.threads = settings_.engineThreads;
    options.stopRequested = &control_.stopRequested;
    if (!BuildBlockCandidate(sources, job.blocksPath, unzipFolder_, options) ||
        !ListEntries(job.blocksPath, job.blocksList))
        return false;
    StatisticsFor("BLK").seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

RecompressWorker::Outcome RecompressWorker::DecideAndReplace(ArchiveJob& job) {
    std::vector<Candidate> candidates{{" ORG", job.path, &job.own}};
    if (!settings_.skipInternZip)
        candidates.push_back({" INT", job.internalPath, &job.internal});
    for (std::size_t e = 0; e < engines_.size(); ++e)
        if (!job.engineTimedOut[e])
            candidates.push_back(
                {" " + engines_[e].label, job.enginePaths[e], &job.engineLists[e]});
    for (std::size_t k = 0; k < job.packerLists.size(); ++k) {
        if (!job.packerTimedOut[k])
            candidates.push_back({PackerMark(k + 1), job.packerPaths[k], &job.packerLists[k]});
    }
    // The candidate of chosen blocks is one more choice: where it cannot be
    // made (no room, say), the archive goes on without it.
    if (!job.blocksPath.empty()) {
        if (BuildBlocksCandidate(job, candidates))
            candidates.push_back({" BLK", job.blocksPath, &job.blocksList});
        else if (StopSeen())
            return Outcome::Abandoned;
    }
    // What the archive's format asks for: its entry order, and entries it
    // needs as they stand (a stored "mimetype" stays first and stored).
    ChoiceOptions options;
    options.keepOrder = settings_.keepOrder || job.keepOrder || job.rules.keepOrder;
    options.keptAsTheyAre = job.rules.keptAsTheyAre;
    const AssemblyOptions assembly{job.path, settings_.keepExtra};
    const std::string newPath = job.path + Text(IDS_NEW_SUFFIX);
    if (!ClearLeftoverNewFile(newPath)) {
        job.message = Text(IDS_NEW_NAME_TAKEN) + newPath;
        return Outcome::Failed;
    }
    NewArchiveGuard guard(newPath);
    UniqueFd newFd;
    std::optional<FileIdentity> newFile;
    ChoiceResult choice;
    bool built = false;
    {
        const auto start = std::chrono::steady_clock::now();
        // An entry whose data does not read back as the original's is passed
        // over and the choice made again. The archive's own entries always
        // read back, so each round refuses at least one candidate entry and
        // there is at most one round per candidate.
        for (std::size_t round = 0; round < candidates.size() && !built; ++round) {
            choice = ChooseEntries(candidates, options);
            if (!choice.ok) {
                job.message = choice.failure;
                return Outcome::Failed;
            }
            if (!AssembleArchive(newPath, choice.chosen, assembly))
                break;
            newFd.Reset(open(newPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            newFile = IdentityOfDescriptor(newFd.Get());
            if (!newFile)
                break;
            guard.Watch(*newFile);
            const auto failing = FailingEntries(newPath, choice.chosen);
            if (!failing)
                break;
            built = failing->empty();
            for (const std::size_t i : *failing) {
                const ChosenEntry& wrong = choice.chosen[i];
                if (wrong.candidate == 0)
                    round = candidates.size(); // the original itself: give up
                options.refused.push_back(
                    {wrong.candidate, wrong.entry, Text(IDS_REFUSED_CONTENT)});
            }
            if (!built) {
                DeleteIfSameFile(newPath, *newFile);
                guard.Forget();
                newFd.Reset();
                newFile.reset();
            }
        }
        statistics_.assemblySeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!built) {
        // Entries of the archive itself that no longer read back mean that
        // another program rewrote it meanwhile: say so.
        job.message = Text(ChangedMeanwhile(job.path, job.lock) ? IDS_CHANGED_MEANWHILE
                                                                : IDS_CANNOT_CREATE_ZIP);
        return Outcome::Failed;
    }

    job.newSize = newFile->size;
    for (std::size_t c = 0; c < choice.tallies.size(); ++c)
        job.winners.emplace_back(candidates[c].mark.substr(1), choice.tallies[c].entriesWon);
    if (dryRun_)
        return ReportWithoutReplacing(job, choice, candidates);

    // An archive that would not get smaller stays as it is.
    const std::int64_t saved =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(job.lock.Identity().size) -
                                      static_cast<std::int64_t>(newFile->size));
    if (saved > 0) {
        if (StopSeen()) // checkpoint 5
            return Outcome::Abandoned;
        SetAction(Shown(IDS_UPDATING) + job.fileName);
        const Outcome replaced = ReplaceWithNew(job, newPath, *newFile, newFd.Get());
        if (replaced != Outcome::Done)
            return replaced;
        totalSaved_ += saved;
    } else if (ChangedMeanwhile(job.path, job.lock)) {
        // Not what was examined: no mark that would pass it over next time.
        job.message = Text(IDS_CHANGED_MEANWHILE);
        return Outcome::Failed;
    } else {
        MarkUnchanged(job);
    }
    if (saved == 0)
        job.newSize = job.lock.Identity().size;
    else
        TallyWinners(choice, candidates);
    const std::string savedText = FormatThousands(saved);
    AddRow(job.index, job.path, Text(IDS_DONE), savedText);
    log_.WriteEntry(ResultLog::DoneEntry(job.path, savedText, choice.report));
    return Outcome::Done;
}

void RecompressWorker::TallyWinners(const ChoiceResult& choice,
                                    const std::vector<Candidate>& candidates) {
    for (std::size_t c = 0; c < choice.tallies.size(); ++c) {
        CandidateStatistics& statistics = StatisticsFor(candidates[c].mark.substr(1));
        statistics.entriesWon += choice.tallies[c].entriesWon;
        statistics.bytesSaved += choice.tallies[c].bytesSaved;
    }
}

// A dry run: the new archive was built and tested; the original, its status
// and the log stay untouched.
RecompressWorker::Outcome
RecompressWorker::ReportWithoutReplacing(ArchiveJob& job, const ChoiceResult& choice,
                                         const std::vector<Candidate>& candidates) {
    if (job.newSize == 0) {
        job.message = Text(IDS_CANNOT_CREATE_ZIP);
        return Outcome::Failed;
    }
    // As a real run would: an archive that would not get smaller stays.
    if (job.newSize >= job.size)
        job.newSize = job.size;
    const std::int64_t saved =
        static_cast<std::int64_t>(job.size) - static_cast<std::int64_t>(job.newSize);
    totalSaved_ += saved;
    if (saved > 0)
        TallyWinners(choice, candidates);
    AddRow(job.index, job.path, Text(IDS_DONE), FormatThousands(saved));
    return Outcome::Done;
}

} // namespace tarvex
