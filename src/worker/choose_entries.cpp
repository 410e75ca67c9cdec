/*
 * Picks, for each file entry of the archive, the stored form with the smallest compressed size
 * among the archive's own entry (candidates[0]) and the entries of the same exact name in the
 * other candidates. Each candidate's entries are indexed by name once, and each own entry is then
 * looked up in every index. A candidate's entry is passed over when its header refuses it, when a
 * setting keeps it out, or when an earlier round refused it; the rest compete. The result carries
 * the chosen entries, the report text and a tally per candidate. The chosen entries are sorted by
 * folded name unless the archive's order is kept.
 */
#include "worker/choose_entries.h"

#include "string_table.h"
#include "worker/result_log.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace tarvex {

namespace {

// Only ASCII A–Z are lowered. Every other byte passes through unchanged and is later compared
// unsigned, so a byte such as 0xC3 sorts after 'z'.
unsigned char FoldByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// First entry of each name, as a linear search from the start of the list
// would find it.
std::unordered_map<std::string, const EntryHeader*> IndexByName(const EntryList& entries) {
    std::unordered_map<std::string, const EntryHeader*> index;
    index.reserve(entries.size());
    // emplace never overwrites an existing key, so a later entry with a name already seen is
    // ignored and the first one stays.
    for (const EntryHeader& entry : entries)
        index.emplace(entry.NameText(), &entry);
    return index;
}

// Why a candidate's entry cannot stand for the archive's own one; empty when
// it can. New content has a CRC-32 and sizes of its own; a stored entry
// stays stored.
std::string RefusalReason(const EntryHeader& own, const EntryHeader& candidate, bool newContent) {
    // The checks run in this order, so the reason shown is the first that applies. An encrypted or
    // non-Deflate entry is refused on method even if its CRC-32 also differs.
    if ((candidate.flags & FlagEncrypted) != 0 ||
        (candidate.method != MethodStored && candidate.method != MethodDeflate))
        return Shown(IDS_REFUSED_METHOD);
    if (!newContent && candidate.crc32 != own.crc32)
        return Shown(IDS_REFUSED_CRC);
    // A stored entry must have equal compressed and uncompressed sizes. This holds even for new
    // content, whose sizes are otherwise not compared with the own entry's.
    if ((!newContent && candidate.uncompressedSize != own.uncompressedSize) ||
        (candidate.method == MethodStored &&
         candidate.compressedSize != candidate.uncompressedSize))
        return Shown(IDS_REFUSED_SIZE);
    if (newContent && own.method == MethodStored && candidate.method != MethodStored)
        return Shown(IDS_REFUSED_STORED);
    return {};
}

// The mark of `candidate` in the report of entry `name`, after a space.
std::string ReportMark(const Candidate& candidate, const std::string& name) {
    const std::string mark = " " + candidate.label;
    // Without a notes map, or without a note for this name, the mark is just the label, e.g. "
    // 001".
    if (!candidate.notes)
        return mark;
    const auto note = candidate.notes->find(name);
    return note == candidate.notes->end() ? mark : mark + " " + note->second;
}

} // namespace

int CompareEntryNames(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = FoldByte(a[i]);
        const unsigned char y = FoldByte(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter sorts first: "a" against "ab" gives -1.
    // "B" against "a" compares 'b' with 'a' and gives 1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string FoldEntryName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(FoldByte(c));
    return folded;
}

std::optional<std::string> FirstMissingFile(const EntryList& own, const EntryList& candidate) {
    const auto index = IndexByName(candidate);
    // Directories are skipped, and names must match exactly, not folded.
    for (const EntryHeader& entry : own)
        if (!entry.IsDirectory() && !index.contains(entry.NameText()))
            return entry.NameText();
    return std::nullopt;
}

ChoiceResult ChooseEntries(const std::vector<Candidate>& candidates, const ChoiceOptions& options) {
    ChoiceResult result;
    // With no candidates or no own entry list, ok stays false and failure stays empty.
    if (candidates.empty() || !candidates[0].entries)
        return result;
    const EntryList& own = *candidates[0].entries;
    std::vector<std::unordered_map<std::string, const EntryHeader*>> indexes;
    for (std::size_t c = 1; c < candidates.size(); ++c)
        indexes.push_back(IndexByName(*candidates[c].entries));
    result.tallies.resize(candidates.size());
    result.chosen.reserve(own.size());

    std::unordered_map<std::string, bool> seen;
    std::vector<const EntryHeader*> found(candidates.size());
    std::vector<std::string> refusals(candidates.size());
    std::size_t files = 0;
    for (std::size_t e = 0; e < own.size(); ++e) {
        const EntryHeader& entry = own[e];
        const std::string name = entry.NameText();
        // Directories always take the own entry, candidate 0, and are not counted as files.
        if (entry.IsDirectory()) {
            // Taken as they are, so that empty folders are not lost.
            result.chosen.push_back({&entry, candidates[0].archivePath, &entry, name, 0, e});
            continue;
        }
        ++files;
        // Two entries of one name would both take the first candidate entry
        // of that name: one file's data written twice.
        if (!seen.emplace(name, true).second) {
            // One repeated file name fails the whole choice, not just that entry.
            result.failure = std::string(ShownText(IDS_DUPLICATE_NAME)) + ResultLog::Escape(name);
            return result;
        }
        found[0] = &entry;
        for (std::size_t c = 1; c < candidates.size(); ++c) {
            const auto hit = indexes[c - 1].find(name);
            found[c] = hit == indexes[c - 1].end() ? nullptr : hit->second;
            refusals[c].clear();
            if (found[c])
                refusals[c] = RefusalReason(entry, *found[c], candidates[c].newContent);
            else if (!candidates[c].newContent) {
                result.failure = std::string(ShownText(IDS_ENTRY_MISSING)) + candidates[c].label +
                                 ": " + ResultLog::Escape(name);
                return result;
            }
        }
        const bool keptAsItIs =
            std::find(options.keptAsTheyAre.begin(), options.keptAsTheyAre.end(), name) !=
            options.keptAsTheyAre.end();
        const bool keptStored = entry.method == MethodStored &&
                                std::find(options.keptStored.begin(), options.keptStored.end(),
                                          name) != options.keptStored.end();
        // A kept-stored entry refuses any non-stored candidate form, not only forms of new
        // content.
        for (std::size_t c = 1; c < candidates.size() && keptStored; ++c)
            if (found[c] && refusals[c].empty() && found[c]->method != MethodStored)
                refusals[c] = Shown(IDS_REFUSED_STORED);
        // Refusals from earlier rounds override the header check. Index 0 and out-of-range
        // candidates are ignored.
        for (const Refusal& refusal : options.refused)
            if (refusal.entry == e && refusal.candidate > 0 &&
                refusal.candidate < candidates.size())
                refusals[refusal.candidate] = refusal.reason;
        // A candidate of new content that lacks the entry takes no part.
        const auto takesPart = [&](std::size_t c) { return found[c] && refusals[c].empty(); };
        // The own entry is the default winner, and a candidate must be strictly smaller to replace
        // it, so ties keep the earlier one. With own 100, c1 80 and c2 80, c1 wins.
        std::size_t winner = 0;
        for (std::size_t c = 1; c < candidates.size() && !keptAsItIs; ++c)
            if (takesPart(c) && found[c]->compressedSize < found[winner]->compressedSize)
                winner = c;
        const std::uint64_t best = found[winner]->compressedSize;
        result.report += "\n    " + ResultLog::Escape(name) + "  --> ";
        // Every form tied at the best size is marked; with keptAsItIs, only the own entry is
        // marked.
        for (std::size_t c = 0; c < candidates.size(); ++c)
            if (takesPart(c) && found[c]->compressedSize == best && (c == 0 || !keptAsItIs))
                result.report += ReportMark(candidates[c], name);
        for (std::size_t c = 1; c < candidates.size(); ++c)
            if (found[c] && !refusals[c].empty())
                result.report +=
                    "  (" + Shown(IDS_REFUSED) + candidates[c].label + ": " + refusals[c] + ")";
        result.tallies[winner].entriesWon += 1;
        // Best never exceeds the own size, so the saving is zero or positive. With own 100 and
        // best 80, 20 bytes are saved.
        result.tallies[winner].bytesSaved += static_cast<std::int64_t>(entry.compressedSize - best);
        result.chosen.push_back({found[winner], candidates[winner].archivePath, &entry, name,
                                 winner, e, candidates[winner].newContent});
    }
    // An archive holding only directories fails.
    if (files == 0) {
        result.failure = std::string(ShownText(IDS_NO_FILE_ENTRIES));
        return result;
    }
    // The sort is stable, so names equal after folding, such as "A.txt" and "a.txt", keep the
    // archive's order.
    if (!options.keepOrder)
        std::stable_sort(result.chosen.begin(), result.chosen.end(),
                         [](const ChosenEntry& a, const ChosenEntry& b) {
                             return CompareEntryNames(a.name, b.name) < 0;
                         });
    result.ok = true;
    return result;
}

} // namespace tarvex
