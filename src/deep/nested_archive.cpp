#include "deep/nested_archive.h"

#include "deep/vouched_entries.h"
#include "deflate/stream_check.h"
#include "formats/format_rules.h"
#include "foundation/fd_io.h"
#include "foundation/file_utils.h"
#include "foundation/unique_fd.h"
#include "zip/assemble_archive.h"
#include "zip/entry_reader.h"
#include "zip/extract_archive.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace tarvex {

namespace {

// The first bytes that tell an entry's kind.
constexpr std::size_t KindPrefixSize = 64;
// Prefix bytes are compared in pieces of this size.
constexpr std::size_t CompareChunkSize = 1 << 20;

// A file of the scratch folder under a name no other call uses, removed
// when it goes if it was made.
class ScratchFile {
  public:
    explicit ScratchFile(const std::string& folder) {
        static std::atomic<std::uint64_t> next{0};
        path_ = folder + "/nested-" + std::to_string(getpid()) + "-" + std::to_string(next++);
    }
    ~ScratchFile() {
        if (made_)
            unlink(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return path_; }
    // A file was made under the name (by this call or by a writer that
    // creates it new): it is removed at the end.
    void Made() { made_ = true; }
    // Makes the file new (never an existing one), readable and writable by
    // this user only, holding `bytes`.
    bool Write(std::string_view bytes) {
        UniqueFd fd(
            open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd)
            return false;
        made_ = true;
        return WriteAll(fd.Get(), bytes.data(), bytes.size());
    }

  private:
    std::string path_;
    bool made_ = false;
};

bool Stopped(const StreamCandidateOptions& options) {
    if (options.pause != nullptr)
        options.pause->WaitWhilePaused(options.stopRequested, options.endNow);
    return (options.stopRequested != nullptr && options.stopRequested->load()) ||
           (options.endNow != nullptr && options.endNow->load()) ||
           (options.deadline && options.deadline->Passed());
}

DeepOptions OneLevelDown(const DeepOptions& options) {
    DeepOptions below = options;
    below.depth = options.depth > 0 ? options.depth - 1 : 0;
    return below;
}

// An archive's bytes in a scratch file of their own, open.
struct ScratchArchive {
    explicit ScratchArchive(const std::string& folder) : file(folder) {}
    ScratchFile file;
    std::optional<ZipReader> reader;

    bool Load(std::string_view bytes) {
        if (file.Path().empty() || !file.Write(bytes))
            return false;
        reader = ZipReader::Open(file.Path());
        return reader.has_value();
    }
};

// What the top level would refuse to re-pack: hidden or overlapping bytes,
// encryption, methods other than stored and Deflate, symbolic links, names
// that leave the folder or come twice, a format that forbids rebuilding.
bool Repackable(const ZipReader& reader, const std::string& path) {
    if (!reader.CheckLayout() || !reader.OnlyListedBytes())
        return false;
    std::set<std::string> names;
    for (const EntryHeader& entry : reader.Entries()) {
        if ((entry.flags & FlagEncrypted) != 0 ||
            (entry.method != MethodStored && entry.method != MethodDeflate) ||
            entry.IsSymbolicLink() || !names.insert(entry.NameText()).second)
            return false;
        const auto components = SafeRelativeComponents(entry.name);
        if (!components || components->size() - 1 > MaxFolderDepth)
            return false;
    }
    return FormatRulesFor(reader, path).refusal == FormatRefusal::None;
}

// The entry's content, its CRC-32 and sizes checked.
std::optional<std::string> ReadContent(const ZipReader& reader, const EntryHeader& entry) {
    std::string content;
    content.reserve(static_cast<std::size_t>(entry.uncompressedSize));
    if (!ReadEntryData(reader, entry, [&content](const unsigned char* data, std::size_t size) {
            content.append(reinterpret_cast<const char*>(data), size);
            return true;
        }))
        return std::nullopt;
    return content;
}

// The entry's stored data as the archive holds it.
std::optional<std::string> ReadStoredData(const ZipReader& reader, const EntryHeader& entry) {
    const auto start = reader.DataOffset(entry);
    if (!start)
        return std::nullopt;
    std::string data(static_cast<std::size_t>(entry.compressedSize), '\0');
    if (!reader.ReadAt(data.data(), data.size(), *start))
        return std::nullopt;
    return data;
}

// The first `size` bytes of the entry's content (all of a shorter one);
// fewer when it does not read.
std::string ContentPrefix(const ZipReader& reader, const EntryHeader& entry, std::size_t size) {
    EntryStream stream(reader, entry);
    std::string prefix(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
        const auto got =
            stream.Read(reinterpret_cast<unsigned char*>(prefix.data()) + filled, size - filled);
        if (!got || *got == 0)
            break;
        filled += *got;
    }
    prefix.resize(filled);
    return prefix;
}

// What vouches for the archive's entries: its own lists, then the general
// rule over its entries and the texts around it. `inside` gets the texts
// for the archives inside it.
VouchedEntries VouchedIn(const ZipReader& reader, const FormatRules& rules,
                         const DeepOptions& options,
                         std::shared_ptr<const InheritedTexts>& inside) {
    const std::uint64_t largest = std::min(options.maxContent, MaxVouchListSize);
    VouchedEntries vouched = FindVouchedEntries(
        reader.Entries(), [&](const EntryHeader& entry) -> std::optional<std::string> {
            if (entry.uncompressedSize > largest)
                return std::nullopt;
            return ReadContent(reader, entry);
        });
    const auto mayChange = [&](const EntryHeader& entry) {
        const std::string name = entry.NameText();
        // Only content of a kind the deep mode changes is hashed: its first
        // bytes tell, without inflating the rest.
        return vouched.ReasonFor(name) == VouchReason::None && !rules.KeepsAsItIs(name) &&
               entry.uncompressedSize <= options.maxContent && !entry.IsDirectory() &&
               DeepKindOf(ContentPrefix(reader, entry, KindPrefixSize)) != DeepKind::None;
    };
    const auto read = [&reader](const EntryHeader& entry,
                                const std::function<bool(std::string_view)>& piece) {
        return ReadEntryData(reader, entry, [&piece](const unsigned char* data, std::size_t size) {
            return piece(std::string_view(reinterpret_cast<const char*>(data), size));
        });
    };
    const NamedEntries named = FindNamedEntries(reader.Entries(), mayChange, read, options.around);
    AddNamedEntries(vouched, named);
    inside = named.inside;
    return vouched;
}

// ---- Deepening ----

enum class EntryOutcome { Kept, Rebuilt, Unreadable, Stopped };

struct NewData {
    std::uint16_t method = MethodStored;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string data;
};

// The smallest data for `content` (the entry's own content when `deepened`
// is false): the entry's own data, then each engine's stream that decodes
// to the content, then the content stored. A stored entry stays stored.
EntryOutcome ChooseData(const EntryHeader& entry, std::string_view own, std::string_view content,
                        bool deepened, const DeepOptions& options, NewData& chosen) {
    chosen.size = content.size();
    chosen.crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const unsigned char*>(content.data()), content.size()));
    std::uint64_t best = deepened ? std::numeric_limits<std::uint64_t>::max() : own.size();
    bool found = false;
    if (entry.method == MethodStored || content.size() < best) {
        chosen.method = MethodStored;
        chosen.data = content;
        best = content.size();
        found = true;
    }
    if (entry.method == MethodStored)
        return deepened ? EntryOutcome::Rebuilt : EntryOutcome::Kept;
    StreamCandidates made = MakeStreamCandidates(options.streams, content, own);
    if (made.end != StreamCandidatesEnd::Complete)
        return EntryOutcome::Stopped;
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    for (StreamCandidate& candidate : made.made)
        if (candidate.stream.size() < best && InflatesTo(candidate.stream, bytes, content.size())) {
            best = candidate.stream.size();
            chosen.method = MethodDeflate;
            chosen.data = std::move(candidate.stream);
            found = true;
        }
    return found ? EntryOutcome::Rebuilt : EntryOutcome::Kept;
}

EntryOutcome NewEntryData(const ZipReader& reader, const EntryHeader& entry, bool mayDeepen,
                          const DeepOptions& options, NewData& chosen) {
    // Data this large is left as it is; so is what Deflate cannot have
    // grown it to.
    if (entry.IsDirectory() || entry.uncompressedSize > options.maxContent ||
        entry.compressedSize > options.maxContent + options.maxContent / 8 + (1u << 20))
        return EntryOutcome::Kept;
    const auto own = ReadStoredData(reader, entry);
    const auto content = own ? ReadContent(reader, entry) : std::nullopt;
    if (!content)
        return EntryOutcome::Unreadable;
    std::optional<std::string> deeper;
    if (mayDeepen)
        deeper = DeepenContent(DeepKindOf(*content), *content, OneLevelDown(options));
    if (Stopped(options.streams))
        return EntryOutcome::Stopped;
    return ChooseData(entry, *own, deeper ? std::string_view(*deeper) : *content,
                      deeper.has_value(), options, chosen);
}

// The rebuilt entries' data, written as it comes (from any thread) into a
// candidate archive of its own, each under its entry's place in the archive.
class RebuiltEntries {
  public:
    explicit RebuiltEntries(const std::string& folder) : file_(folder) {}

    bool Add(std::size_t place, const NewData& data) {
        const std::lock_guard lock(mutex_);
        if (!started_) {
            if (!writer_.Create(file_.Path()))
                return false;
            file_.Made();
            started_ = true;
        }
        return writer_.AddPreparedData(std::to_string(place), data.method, data.crc, data.size,
                                       data.data);
    }
    bool Any() const { return started_; }
    bool Close() { return writer_.Close(); }
    const std::string& Path() const { return file_.Path(); }

  private:
    std::mutex mutex_;
    ScratchFile file_;
    ZipWriter writer_;
    bool started_ = false;
};

// The archive in `source` with each rebuilt entry's data from `rebuilt`:
// the rest of every header, the entries' order, the leading bytes and the
// comment as the source has them.
std::optional<std::string> Assemble(const ZipReader& source, const std::string& sourcePath,
                                    const std::string& rebuiltPath, const std::string& folder) {
    const EntryList& own = source.Entries();
    const auto candidate = ZipReader::Open(rebuiltPath);
    if (!candidate || !candidate->CheckLayout())
        return std::nullopt;
    std::vector<ChosenEntry> chosen;
    for (std::size_t e = 0; e < own.size(); ++e)
        chosen.push_back({&own[e], sourcePath, &own[e], own[e].NameText(), 0, e});
    for (const EntryHeader& entry : candidate->Entries()) {
        std::size_t place = own.size();
        const auto [end, error] =
            std::from_chars(entry.name.data(), entry.name.data() + entry.name.size(), place);
        if (error != std::errc() || end != entry.name.data() + entry.name.size() ||
            place >= own.size() || chosen[place].candidate != 0)
            return std::nullopt;
        chosen[place].header = &entry;
        chosen[place].sourcePath = rebuiltPath;
        chosen[place].candidate = 1;
    }
    ScratchFile resultPath(folder);
    if (!AssembleArchive(resultPath.Path(), chosen, AssemblyOptions{sourcePath, true}))
        return std::nullopt;
    resultPath.Made();
    std::uint64_t size = 0;
    std::string result;
    if (!GetFileSize64(resultPath.Path(), size) || !ReadWholeFile(resultPath.Path(), size, result))
        return std::nullopt;
    return result;
}

// Every entry's new data, if any, into `rebuilt`; false when an entry does
// not read, on a stop or past the deadline.
bool RebuildEntries(const ZipReader& reader, const FormatRules& rules,
                    const VouchedEntries& vouched, const DeepOptions& options,
                    RebuiltEntries& rebuilt) {
    // One entry after another, on the thread that works on the entry holding
    // this archive: the outer entries share the threads.
    const EntryList& entries = reader.Entries();
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const EntryHeader& entry = entries[e];
        const std::string name = entry.NameText();
        if (rules.KeepsAsItIs(name))
            continue;
        NewData data;
        const EntryOutcome outcome = NewEntryData(
            reader, entry, vouched.ReasonFor(name) == VouchReason::None, options, data);
        if (outcome == EntryOutcome::Unreadable || outcome == EntryOutcome::Stopped ||
            (outcome == EntryOutcome::Rebuilt && !rebuilt.Add(e, data)))
            return false;
    }
    return true;
}

// ---- Comparing ----

std::string LocalExtraKept(const ZipReader& reader, const EntryHeader& entry, bool& ok) {
    const auto extra = reader.LocalExtra(entry);
    if (!extra) {
        ok = false;
        return {};
    }
    // The zero bytes that align stored data are the assembly's, not the entry's.
    std::string kept = KeptExtraRecords(*extra, true);
    while (!kept.empty() && kept.back() == '\0')
        kept.pop_back();
    return kept;
}

// Every field but those of the data (method, compression bits, CRC-32,
// sizes, version needed, a data descriptor after it) is the same, in the
// central directory and in the local header.
bool SameOwnFields(const ZipReader& originalReader, const EntryHeader& original,
                   const ZipReader& changedReader, const EntryHeader& changed) {
    constexpr auto dataFlags = static_cast<std::uint16_t>(FlagCompressionBits | FlagDataDescriptor);
    bool ok = true;
    const bool same =
        original.name == changed.name && original.versionMadeBy == changed.versionMadeBy &&
        (original.flags & ~dataFlags) == (changed.flags & ~dataFlags) &&
        original.modTime == changed.modTime && original.modDate == changed.modDate &&
        original.diskNumberStart == changed.diskNumberStart &&
        original.internalAttributes == changed.internalAttributes &&
        original.externalAttributes == changed.externalAttributes &&
        original.comment == changed.comment &&
        KeptExtraRecords(original.extra, true) == KeptExtraRecords(changed.extra, true) &&
        LocalExtraKept(originalReader, original, ok) == LocalExtraKept(changedReader, changed, ok);
    // A stored entry may be mapped in place by its loader: it stays stored.
    return same && ok && (original.method != MethodStored || changed.method == MethodStored);
}

bool SamePrefix(const ZipReader& original, const ZipReader& changed) {
    std::uint64_t size = original.PrefixSize();
    if (changed.PrefixSize() != size || original.OffsetBase() != changed.OffsetBase() ||
        original.Comment() != changed.Comment())
        return false;
    std::vector<unsigned char> a(CompareChunkSize);
    std::vector<unsigned char> b(CompareChunkSize);
    for (std::uint64_t at = 0; at < size;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, a.size()));
        if (!original.ReadAt(a.data(), piece, at) || !changed.ReadAt(b.data(), piece, at) ||
            !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(piece), b.begin()))
            return false;
        at += piece;
    }
    return true;
}

// Reads until `buffer` is full or the entry ends; nothing on a failure.
std::optional<std::size_t> ReadFull(EntryStream& stream, std::vector<unsigned char>& buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto got = stream.Read(buffer.data() + filled, buffer.size() - filled);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            break;
        filled += *got;
    }
    return filled;
}

// Both entries read to their checked ends, piece by piece, and gave the same
// bytes.
bool SameBytes(const ZipReader& originalReader, const EntryHeader& original,
               const ZipReader& changedReader, const EntryHeader& changed) {
    EntryStream a(originalReader, original);
    EntryStream b(changedReader, changed);
    std::vector<unsigned char> pieceA(CompareChunkSize);
    std::vector<unsigned char> pieceB(CompareChunkSize);
    for (;;) {
        const auto gotA = ReadFull(a, pieceA);
        const auto gotB = ReadFull(b, pieceB);
        if (!gotA || !gotB || *gotA != *gotB ||
            !std::equal(pieceA.begin(), pieceA.begin() + static_cast<std::ptrdiff_t>(*gotA),
                        pieceB.begin()))
            return false;
        if (*gotA < pieceA.size())
            return true;
    }
}

// The entry holds the same content, or the same by its own kind.
bool SameEntryContent(const ZipReader& originalReader, const EntryHeader& original,
                      const ZipReader& changedReader, const EntryHeader& changed,
                      const DeepOptions& options) {
    if (original.uncompressedSize > options.maxContent ||
        changed.uncompressedSize > options.maxContent)
        return SameBytes(originalReader, original, changedReader, changed);
    const auto was = ReadContent(originalReader, original);
    const auto now = was ? ReadContent(changedReader, changed) : std::nullopt;
    if (!now)
        return false;
    if (*was == *now)
        return true;
    return SameDeepContent(DeepKindOf(*was), *was, *now, OneLevelDown(options));
}

} // namespace

// A nested archive whose entries hold more than this many times maxContent
// in all is left as it is.
constexpr std::uint64_t MaxUnpackedTimesContent = 4;

std::optional<std::string> DeepenArchive(std::string_view archive, const DeepOptions& options) {
    if (options.depth == 0 || options.scratchFolder.empty() ||
        archive.size() > options.maxContent || Stopped(options.streams))
        return std::nullopt;
    ScratchArchive source(options.scratchFolder);
    if (!source.Load(archive) || !Repackable(*source.reader, source.file.Path()))
        return std::nullopt;
    const ZipReader& reader = *source.reader;
    // Each entry is bounded by maxContent; the whole too, so that a small
    // archive of many large entries (a bomb) is left as it is.
    std::uint64_t unpacked = 0;
    for (const EntryHeader& entry : reader.Entries())
        unpacked += std::min(entry.uncompressedSize, options.maxContent);
    if (unpacked > MaxUnpackedTimesContent * options.maxContent)
        return std::nullopt;
    const FormatRules rules = FormatRulesFor(reader, source.file.Path());
    RebuiltEntries rebuilt(options.scratchFolder);
    DeepOptions forEntries = options;
    const VouchedEntries vouched = VouchedIn(reader, rules, options, forEntries.around);
    if (!RebuildEntries(reader, rules, vouched, forEntries, rebuilt) || !rebuilt.Any() ||
        !rebuilt.Close() || Stopped(options.streams))
        return std::nullopt;
    auto result = Assemble(reader, source.file.Path(), rebuilt.Path(), options.scratchFolder);
    if (!result || result->size() >= archive.size())
        return std::nullopt;
    return result;
}

bool SameArchiveContent(std::string_view original, std::string_view changed,
                        const DeepOptions& options) {
    if (options.scratchFolder.empty() || Stopped(options.streams))
        return false;
    ScratchArchive was(options.scratchFolder);
    ScratchArchive now(options.scratchFolder);
    if (!was.Load(original) || !now.Load(changed) || !Repackable(*was.reader, was.file.Path()) ||
        !Repackable(*now.reader, now.file.Path()) || !SamePrefix(*was.reader, *now.reader))
        return false;
    const EntryList& before = was.reader->Entries();
    const EntryList& after = now.reader->Entries();
    if (before.size() != after.size())
        return false;
    for (std::size_t e = 0; e < before.size(); ++e)
        if (Stopped(options.streams) ||
            !SameOwnFields(*was.reader, before[e], *now.reader, after[e]) ||
            !SameEntryContent(*was.reader, before[e], *now.reader, after[e], options))
            return false;
    return true;
}

} // namespace tarvex
