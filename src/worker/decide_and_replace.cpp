#include "worker/decide_and_replace.h"

#include "candidates/block_candidate.h"
#include "foundation/file_metadata.h"
#include "foundation/file_utils.h"
#include "foundation/format_thousands.h"
#include "foundation/path_utils.h"
#include "foundation/run_record.h"
#include "string_table.h"
#include "worker/archive_job.h"
#include "worker/choose_entries.h"
#include "worker/deep_stage.h"
#include "worker/output_name.h"
#include "worker/replace_archive.h"
#include "zip/assemble_archive.h"
#include "zip/extract_archive.h"

#include <algorithm>
#include <chrono>
#include <optional>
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

void MarkUnchanged(ArchiveJob& job, const AppSettings& settings) {
    // Only the mark (and, when asked, the time) changes; the bytes stay.
    const int fd = job.lock.Descriptor();
    SetArchiveAttributeOf(fd);
    if (settings.setCurrentTime)
        futimens(fd, nullptr);
}

namespace {

// The candidate of chosen blocks from `candidates`; false on a failure or a
// stop.
bool BuildBlocksCandidate(ArchiveJob& job, StageEnvironment& environment,
                          const std::vector<Candidate>& candidates) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<BlockSource> sources;
    for (const Candidate& candidate : candidates)
        sources.push_back({candidate.archivePath, candidate.entries});
    BlockCandidateOptions options;
    options.threads = environment.settings.engineThreads;
    options.stopRequested = &environment.control.stopRequested;
    options.endNow = &environment.control.endNow;
    options.bytesDone = &environment.control.entryBytesDone;
    options.pause = &environment.control.pause;
    if (environment.settings.packerTimeout > 0)
        options.deadline =
            RunningNow(options.pause) + std::chrono::seconds(environment.settings.packerTimeout);
    BlockCandidateEnd end = BlockCandidateEnd::Failed;
    if (!BuildBlockCandidate(sources, job.blocksPath, environment.scratch.unzip, options, nullptr,
                             &end) ||
        !ListEntries(job.blocksPath, job.blocksList)) {
        if (end == BlockCandidateEnd::OutOfMemory)
            NoteLeftOut(job, environment, "BLK", Shown(IDS_REASON_OUT_OF_MEMORY));
        return false;
    }
    StatisticsFor(environment.statistics, "BLK").seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

// A candidate that lacks a file of the archive (a packer that cannot take
// a name, say) is left out; the others go on.
void LeaveOutIncomplete(const ArchiveJob& job, StageEnvironment& environment,
                        std::vector<Candidate>& candidates) {
    std::erase_if(candidates, [&](const Candidate& candidate) {
        if (candidate.entries == &job.own || candidate.newContent)
            return false;
        const auto missing = FirstMissingFile(job.own, *candidate.entries);
        if (missing)
            NoteLeftOut(job, environment, candidate.mark.substr(1),
                        Shown(IDS_REASON_LACKS_FILE) + ResultLog::Escape(*missing));
        return missing.has_value();
    });
}

void TallyWinners(RunStatistics& run, const ChoiceResult& choice,
                  const std::vector<Candidate>& candidates) {
    for (std::size_t c = 0; c < choice.tallies.size(); ++c) {
        CandidateStatistics& statistics = StatisticsFor(run, candidates[c].mark.substr(1));
        statistics.entriesWon += choice.tallies[c].entriesWon;
        statistics.bytesSaved += choice.tallies[c].bytesSaved;
    }
}

// What the chosen entries of new content saved, and which they are.
void NoteDeepWinners(ArchiveJob& job, const ChoiceResult& choice) {
    job.deepSaved = 0;
    job.deepEntries.clear();
    for (const ChosenEntry& chosen : choice.chosen) {
        if (!chosen.newContent)
            continue;
        job.deepSaved += static_cast<std::int64_t>(chosen.original->compressedSize) -
                         static_cast<std::int64_t>(chosen.header->compressedSize);
        const auto kind = job.deepKinds.find(chosen.name);
        job.deepEntries.emplace_back(chosen.name,
                                     kind == job.deepKinds.end() ? std::string() : kind->second);
    }
}

// A dry run: the new archive was built and tested; the original, its status
// and the log stay untouched.
ArchiveOutcome ReportWithoutReplacing(ArchiveJob& job, StageEnvironment& environment,
                                      const ChoiceResult& choice,
                                      const std::vector<Candidate>& candidates) {
    if (job.newSize == 0) {
        job.message = Shown(IDS_CANNOT_CREATE_ZIP);
        return ArchiveOutcome::Failed;
    }
    // As a real run would: an archive that would not get smaller stays.
    if (job.newSize >= job.size)
        job.newSize = job.size;
    const std::int64_t saved =
        static_cast<std::int64_t>(job.size) - static_cast<std::int64_t>(job.newSize);
    job.saved = saved;
    if (saved > 0)
        TallyWinners(environment.statistics, choice, candidates);
    else
        NoteDeepWinners(job, {});
    environment.host.AddRow(job.index, job.path, Text(IDS_DONE), FormatThousands(saved));
    return ArchiveOutcome::Done;
}

} // namespace

ArchiveOutcome DecideAndReplace(ArchiveJob& job, StageEnvironment& environment) {
    const AppSettings& settings = environment.settings;
    const ScratchLayout& scratch = environment.scratch;
    std::vector<Candidate> candidates{{" ORG", job.path, &job.own}};
    if (!settings.skipInternZip && !job.internalLeftOut)
        candidates.push_back({" INT", job.internalPath, &job.internal});
    for (std::size_t e = 0; e < scratch.engines.size(); ++e)
        if (!job.engineLeftOut[e])
            candidates.push_back(
                {" " + scratch.engines[e].label, job.enginePaths[e], &job.engineLists[e]});
    for (std::size_t k = 0; k < job.packerLists.size(); ++k) {
        if (!job.packerLeftOut[k])
            candidates.push_back({PackerMark(k + 1), job.packerPaths[k], &job.packerLists[k]});
    }
    LeaveOutIncomplete(job, environment, candidates);
    // The candidate of chosen blocks is one more choice: where it cannot be
    // made (no room, say), the archive goes on without it.
    if (!job.blocksPath.empty()) {
        if (BuildBlocksCandidate(job, environment, candidates))
            candidates.push_back({" BLK", job.blocksPath, &job.blocksList});
        else if (environment.host.StopSeen())
            return ArchiveOutcome::Abandoned;
    }
    // New content comes last, after the blocks (whose chains stand for the
    // original content): on equal sizes the original content wins.
    if (job.deepBuilt)
        candidates.push_back({" DEP", job.deepPath, &job.deepList, true, &job.deepKinds});
    // What the archive's format asks for: its entry order, and entries it
    // needs as they stand (a stored "mimetype" stays first and stored).
    ChoiceOptions options;
    options.keepOrder = settings.keepOrder || job.keepOrder || job.rules.keepOrder;
    options.keptAsTheyAre = job.rules.keptAsTheyAre;
    options.keptStored = job.deepKeptStored;
    const AssemblyOptions assembly{job.path, settings.keepExtra};
    // Entries of new content are checked by the original's kind; no time
    // limit cuts the final test short.
    DeepOptions deepCheck = DeepOptionsOf(environment, RunningNow(&environment.control.pause));
    deepCheck.streams.deadline.reset();
    const NewContentCheck sameNewContent = [&deepCheck](std::string_view original,
                                                        std::string_view written) {
        return SameNewContent(original, written, deepCheck);
    };
    std::string newPath;
    NewArchiveGuard guard(environment.record);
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
                return ArchiveOutcome::Failed;
            }
            auto made = MakeNewFile(job, environment);
            if (!made)
                break;
            newPath = made->path;
            guard.Watch(newPath);
            newFd = std::move(made->fd);
            if (!AssembleArchiveInto(newFd.Get(), choice.chosen, assembly))
                break;
            newFile = IdentityOfDescriptor(newFd.Get());
            if (!newFile)
                break;
            const auto failing = FailingEntries(newPath, job.path, choice.chosen, sameNewContent,
                                                deepCheck.maxContent);
            if (!failing)
                break;
            built = failing->empty();
            for (const std::size_t i : *failing) {
                const ChosenEntry& wrong = choice.chosen[i];
                if (wrong.candidate == 0)
                    round = candidates.size(); // the original itself: give up
                options.refused.push_back(
                    {wrong.candidate, wrong.entry, Shown(IDS_REFUSED_CONTENT)});
            }
            if (!built) {
                guard.Discard();
                newFd.Reset();
                newFile.reset();
            }
        }
        environment.statistics.assemblySeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!built) {
        // Entries of the archive itself that no longer read back mean that
        // another program rewrote it meanwhile: say so.
        job.message = Shown(ChangedMeanwhile(job.path, job.lock) ? IDS_CHANGED_MEANWHILE
                                                                 : IDS_CANNOT_CREATE_ZIP);
        return ArchiveOutcome::Failed;
    }

    job.newSize = newFile->size;
    NoteDeepWinners(job, choice);
    for (std::size_t c = 0; c < choice.tallies.size(); ++c) {
        job.winners.emplace_back(candidates[c].mark.substr(1), choice.tallies[c].entriesWon);
        job.savedBy.emplace_back(candidates[c].mark.substr(1), choice.tallies[c].bytesSaved);
    }
    if (environment.dryRun)
        return ReportWithoutReplacing(job, environment, choice, candidates);

    // An archive that would not get smaller stays as it is.
    const std::int64_t saved =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(job.lock.Identity().size) -
                                      static_cast<std::int64_t>(newFile->size));
    if (saved > 0) {
        if (environment.host.StopSeen()) // checkpoint 5
            return ArchiveOutcome::Abandoned;
        environment.host.SetAction(Shown(IDS_UPDATING) + job.fileName);
        const ArchiveOutcome replaced =
            settings.outputFolder.empty()
                ? ReplaceWithNew(job, settings, newPath, *newFile, newFd.Get())
                : PlaceInOutputFolder(job, settings, newPath, newFd.Get());
        if (replaced != ArchiveOutcome::Done)
            return replaced;
        job.saved = saved;
    } else if (ChangedMeanwhile(job.path, job.lock)) {
        // Not what was examined: no mark that would pass it over next time.
        job.message = Shown(IDS_CHANGED_MEANWHILE);
        return ArchiveOutcome::Failed;
    } else if (settings.outputFolder.empty()) {
        MarkUnchanged(job, settings);
    }
    if (saved == 0) {
        job.newSize = job.lock.Identity().size;
        NoteDeepWinners(job, {}); // nothing of it went anywhere
    } else
        TallyWinners(environment.statistics, choice, candidates);
    const std::string savedText = FormatThousands(saved);
    environment.host.AddRow(job.index, job.path, Text(IDS_DONE), savedText);
    const std::string deepReport = settings.deep ? DeepReport(job) : std::string();
    environment.log.WriteEntry(
        ResultLog::DoneEntry(job.path, savedText, choice.report + deepReport));
    return ArchiveOutcome::Done;
}

} // namespace tarvex
