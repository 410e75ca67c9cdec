#include "worker/decide_and_replace.h"

#include "foundation/file_identity.h"
#include "foundation/unique_fd.h"
#include "string_table.h"
#include "worker/commit_archive.h"
#include "worker/deep_stage.h"
#include "worker/stage_log.h"
#include "zip/assemble_archive.h"
#include "zip/extract_archive.h"

#include <algorithm>
#include <string>

namespace tarvex {

namespace {

void TallyWinners(RunStatistics& run, const ChoiceResult& choice,
                  const std::vector<Candidate>& candidates) {
    for (std::size_t c = 0; c < choice.tallies.size(); ++c) {
        CandidateStatistics& statistics = StatisticsFor(run, candidates[c].label);
        statistics.entriesWon += choice.tallies[c].entriesWon;
        statistics.bytesSaved += choice.tallies[c].bytesSaved;
    }
}

// What the chosen entries of new content saved, and which they are.
void NoteDeepWinners(ArchiveJob& job, const ChoiceResult& choice) {
    job.deepSaved = 0;
    job.deepEntries.clear();
    const CandidateArchive* deep = job.Find(CandidateKind::Deep);
    job.deepEntryPng.clear();
    for (const ChosenEntry& chosen : choice.chosen) {
        if (!chosen.newContent || deep == nullptr)
            continue;
        job.deepSaved += static_cast<std::int64_t>(chosen.original->compressedSize) -
                         static_cast<std::int64_t>(chosen.header->compressedSize);
        const auto kind = job.deepKinds.find(chosen.name);
        job.deepEntries.emplace_back(chosen.name,
                                     kind == job.deepKinds.end() ? std::string() : kind->second);
        const auto png = job.deepPng.find(chosen.name);
        job.deepEntryPng.push_back(png == job.deepPng.end() ? PngNote{} : png->second);
    }
}

// The new archive, built and tested.
struct BuiltArchive {
    std::string path;
    UniqueFd fd;
    FileIdentity identity;
    ChoiceResult choice;
};

// Chooses every entry among `candidates`, assembles the new archive and
// reads it back: an entry whose data does not read back as the original's
// is passed over and the choice made again. The archive's own entries
// always read back, so each round refuses at least one candidate entry and
// there is at most one round per candidate.
ArchiveOutcome BuildAndVerify(ArchiveJob& job, StageEnvironment& environment,
                              const std::vector<Candidate>& candidates, NewArchiveGuard& guard,
                              BuiltArchive& built) {
    StageTimer timer(environment.statistics.assemblySeconds);
    // What the archive's format asks for: its entry order, and entries it
    // needs as they stand (a stored "mimetype" stays first and stored).
    ChoiceOptions options;
    options.keepOrder = environment.settings.keepOrder || job.rules.keepOrder;
    options.keptAsTheyAre = job.rules.keptAsTheyAre;
    options.keptStored = job.deepKeptStored;
    // A stop at once ends the assembly and the final test too.
    const auto endedNow = [&environment] { return environment.control.endNow.load(); };
    const AssemblyOptions assembly{job.path, environment.settings.keepExtra,
                                   job.reader ? &*job.reader : nullptr, endedNow};
    // Entries of new content are checked by the original's kind; no time
    // limit cuts the final test short.
    DeepOptions deepCheck = DeepOptionsOf(environment);
    deepCheck.streams.deadline.reset();
    const NewContentCheck sameNewContent = [&deepCheck](std::string_view original,
                                                        std::string_view written) {
        return SameNewContent(original, written, deepCheck);
    };
    for (std::size_t round = 0; round < candidates.size(); ++round) {
        built.choice = ChooseEntries(candidates, options);
        if (!built.choice.ok) {
            job.message = built.choice.failure;
            return ArchiveOutcome::Failed;
        }
        auto made = MakeNewFile(job, environment);
        if (!made)
            break;
        built.path = made->path;
        guard.Watch(built.path);
        built.fd = std::move(made->fd);
        if (!AssembleArchiveInto(built.fd.Get(), built.choice.chosen, assembly))
            break;
        const auto identity = IdentityOfDescriptor(built.fd.Get());
        if (!identity)
            break;
        built.identity = *identity;
        const auto failing = job.reader
                                 ? FailingEntries(built.path, *job.reader, built.choice.chosen,
                                                  sameNewContent, deepCheck.maxContent, endedNow)
                                 : FailingEntries(built.path, job.path, built.choice.chosen,
                                                  sameNewContent, deepCheck.maxContent);
        if (!failing)
            break;
        if (failing->empty())
            return ArchiveOutcome::Done;
        for (const std::size_t i : *failing) {
            const ChosenEntry& wrong = built.choice.chosen[i];
            if (wrong.candidate == 0)
                round = candidates.size(); // the original itself: give up
            options.refused.push_back({wrong.candidate, wrong.entry, Shown(IDS_REFUSED_CONTENT)});
        }
        guard.Discard();
        built.fd.Reset();
    }
    if (endedNow())
        return ArchiveOutcome::Abandoned;
    // Entries of the archive itself that no longer read back mean that
    // another program rewrote it meanwhile: say so.
    job.message =
        Shown(ChangedMeanwhile(job.path, job.lock) ? IDS_CHANGED_MEANWHILE : IDS_CANNOT_CREATE_ZIP);
    return ArchiveOutcome::Failed;
}

} // namespace

std::vector<Candidate> CollectCandidates(const ArchiveJob& job) {
    std::vector<const CandidateArchive*> taking;
    for (const CandidateArchive& candidate : job.candidates)
        if (!candidate.leftOut)
            taking.push_back(&candidate);
    std::stable_sort(
        taking.begin(), taking.end(),
        [](const CandidateArchive* a, const CandidateArchive* b) { return a->Rank() < b->Rank(); });
    std::vector<Candidate> candidates;
    for (const CandidateArchive* candidate : taking)
        candidates.push_back({candidate->label, candidate->path, &candidate->entries,
                              candidate->newContent,
                              candidate->newContent ? &candidate->notes : nullptr});
    return candidates;
}

ArchiveOutcome DecideAndReplace(ArchiveJob& job, StageEnvironment& environment) {
    const std::vector<Candidate> candidates = CollectCandidates(job);
    NewArchiveGuard guard(environment.record);
    BuiltArchive built;
    if (const ArchiveOutcome outcome = BuildAndVerify(job, environment, candidates, guard, built);
        outcome != ArchiveOutcome::Done)
        return outcome;

    NoteDeepWinners(job, built.choice);
    for (std::size_t c = 0; c < built.choice.tallies.size(); ++c) {
        job.winners.emplace_back(candidates[c].label, built.choice.tallies[c].entriesWon);
        job.savedBy.emplace_back(candidates[c].label, built.choice.tallies[c].bytesSaved);
    }
    const AppSettings& settings = environment.settings;
    NewArchive made;
    made.size = built.identity.size;
    made.put = [&] {
        return settings.outputFolder.empty()
                   ? ReplaceWithNew(job, settings, built.path, built.identity, built.fd.Get())
                   : PlaceInOutputFolder(job, settings, built.path, built.fd.Get());
    };
    made.counted = [&](bool saved) {
        if (saved) {
            TallyWinners(environment.statistics, built.choice, candidates);
            for (const PngNote& note : job.deepEntryPng) {
                for (const std::string& filters : note.filters)
                    ++environment.statistics.pngChoices["filters " + filters];
                if (!note.filters.empty())
                    ++environment.statistics.pngChoices["reduction " + note.reduction];
            }
        } else
            NoteDeepWinners(job, {}); // nothing of it went anywhere
    };
    made.report = [&] {
        return built.choice.report + (settings.deep ? DeepReport(job) : std::string());
    };
    return CommitArchive(job, environment, made);
}

} // namespace tarvex
