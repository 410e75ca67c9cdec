// The end of one archive's road: the per-file choice, the new archive built
// and tested beside the old one, and the replacement.
#include "archive/assemble_archive.h"
#include "foundation/file_utils.h"
#include "foundation/format_thousands.h"
#include "string_table.h"
#include "worker/archive_job.h"
#include "worker/choose_entries.h"
#include "worker/recompress_worker.h"
#include "worker/replace_archive.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {

namespace {

bool SameFileState(const FileStatus& a, const FileStatus& b) {
    return a.size == b.size && a.modificationTime == b.modificationTime && a.inode == b.inode &&
           a.device == b.device;
}

// Deletes the new archive on every way out.
class NewArchiveGuard {
  public:
    explicit NewArchiveGuard(std::string path) : path_(std::move(path)) {}
    ~NewArchiveGuard() { DeleteFileForced(path_); }
    NewArchiveGuard(const NewArchiveGuard&) = delete;
    NewArchiveGuard& operator=(const NewArchiveGuard&) = delete;

  private:
    std::string path_;
};

} // namespace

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
    // What the archive's format asks for: its entry order, and entries it
    // needs as they stand (a stored "mimetype" stays first and stored).
    ChoiceOptions options;
    options.keepOrder = settings_.keepOrder || job.keepOrder || job.rules.keepOrder;
    options.keptAsTheyAre = job.rules.keptAsTheyAre;
    const AssemblyOptions assembly{job.path, settings_.keepExtra};
    const std::string newPath = job.path + Text(IDS_NEW_SUFFIX);
    NewArchiveGuard guard(newPath);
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
            if (!built)
                DeleteFileForced(newPath);
        }
        statistics_.assemblySeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!built) {
        job.message = Text(IDS_CANNOT_CREATE_ZIP);
        return Outcome::Failed;
    }

    const auto newStatus = ReadFileStatus(newPath);
    if (newStatus) {
        job.newSize = newStatus->size;
        for (std::size_t c = 0; c < choice.tallies.size(); ++c)
            job.winners.emplace_back(candidates[c].mark.substr(1), choice.tallies[c].entriesWon);
    }
    if (dryRun_)
        return ReportWithoutReplacing(job, choice, candidates);

    FileStatus oldStatus;
    const bool oldRead = ClearReadOnly(job.path, oldStatus);
    if (!newStatus || !oldRead) {
        job.message = Text(IDS_CANNOT_REPLACE_ZIP);
        return Outcome::Failed;
    }
    // An archive that would not get smaller stays as it is.
    const std::int64_t saved = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(oldStatus.size) - static_cast<std::int64_t>(newStatus->size));
    if (saved > 0) {
        if (StopSeen()) // checkpoint 5
            return Outcome::Abandoned;
        SetAction(Shown(IDS_UPDATING) + job.fileName);
        // Another program changed the archive since we read it: keep theirs.
        if (!job.startStatus || !SameFileState(*job.startStatus, oldStatus)) {
            job.message = Text(IDS_CANNOT_REPLACE_ZIP);
            return Outcome::Failed;
        }
        // The new file takes the old one's owner and permissions, so a
        // private archive stays private and another user's stays theirs
        // (changing the owner needs the privilege to; without it the bits
        // alone carry over).
        if (chown(newPath.c_str(), oldStatus.owner, oldStatus.group) != 0)
            chown(newPath.c_str(), static_cast<uid_t>(-1), oldStatus.group);
        chmod(newPath.c_str(), (oldStatus.mode & 0777) | S_IWUSR);
        if (!ReplaceArchive(job.path, newPath, job.path + Text(IDS_BACKUP_SUFFIX))) {
            job.message = Text(IDS_CANNOT_REPLACE_ZIP);
            return Outcome::Failed;
        }
        totalSaved_ += saved;
    }

    if (auto current = ReadFileStatus(job.path)) {
        const std::time_t now = std::time(nullptr);
        current->modificationTime = settings_.setCurrentTime ? now : oldStatus.modificationTime;
        current->accessTime = settings_.setCurrentTime ? now : oldStatus.accessTime;
        current->archive = true;
        WriteFileStatus(job.path, *current);
    }
    if (!newStatus || saved == 0)
        job.newSize = oldStatus.size;
    if (saved > 0)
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
