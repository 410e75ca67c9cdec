#include "zip/assemble_archive.h"

#include "foundation/file_utils.h"
#include "zip/byte_order.h"
#include "zip/entry_reader.h"
#include "zip/output_file.h"
#include "zip/stored_alignment.h"
#include "zip/zip_reader.h"
#include "zip/zip_records.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <memory>

namespace tarvex {

namespace {

// Entry data moves through one buffer of this size.
constexpr std::size_t CopyBufferSize = 8 * 1024 * 1024;
// The final test compares the new and the original entry in pieces of this
// size.
constexpr std::size_t CompareChunkSize = 1 << 20;

// Keeps each source archive open while the result is written; the
// original through the reader lent for it, when there is one.
class SourceArchives {
  public:
    explicit SourceArchives(const AssemblyOptions& options) : options_(options) {}

    const ZipReader* Get(const std::string& path) {
        if (options_.original != nullptr && path == options_.originalPath)
            return options_.original;
        auto found = readers_.find(path);
        if (found == readers_.end()) {
            auto reader = ZipReader::Open(path);
            if (!reader)
                return nullptr;
            found = readers_.emplace(path, std::move(*reader)).first;
        }
        return &found->second;
    }

  private:
    const AssemblyOptions& options_;
    std::map<std::string, ZipReader> readers_;
};

struct WrittenEntry {
    EntryHeader header;
    std::string centralExtra;
    std::uint64_t localOffset = 0;
};

bool CopyBytes(OutputFile& out, const ZipReader& source, std::uint64_t offset, std::uint64_t size,
               std::vector<unsigned char>& buffer, const std::function<bool()>& stopped = {}) {
    while (size > 0) {
        if (stopped && stopped())
            return false;
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (!source.ReadAt(buffer.data(), piece, offset) || !out.Write(buffer.data(), piece))
            return false;
        offset += piece;
        size -= piece;
    }
    return true;
}

// How the entries are placed: the point the offsets count from and the
// boundary stored data keeps, both as the original has them.
struct Placement {
    std::uint64_t offsetBase = 0;
    std::uint64_t storedAlignment = 1;
};

bool CopyEntry(OutputFile& out, SourceArchives& sources, const ZipReader& original,
               const ChosenEntry& chosen, const AssemblyOptions& options,
               const Placement& placement, std::vector<unsigned char>& buffer,
               WrittenEntry& written) {
    const bool keepExtra = options.keepExtra;
    const ZipReader* source = sources.Get(chosen.sourcePath);
    if (!source || !chosen.header || !chosen.original)
        return false;
    const auto dataStart = source->DataOffset(*chosen.header); // checks the local header
    const auto localExtra = original.LocalExtra(*chosen.original);
    if (!dataStart || !localExtra)
        return false;
    written.header = RepackedHeader(*chosen.original, *chosen.header);
    if (!keepExtra)
        written.header.comment.clear();
    std::string localKept = KeptExtraRecords(*localExtra, keepExtra);
    written.centralExtra = KeptExtraRecords(chosen.original->extra, keepExtra);
    if (localKept.size() > MaxKeptExtraSize || written.centralExtra.size() > MaxKeptExtraSize)
        return false;
    const bool zip64 = LocalNeedsZip64(written.header);
    if (written.header.method == MethodStored) {
        // Zero bytes at the end of the local extra field, as zipalign pads.
        const std::uint64_t dataStart = out.Position() + LocalHeaderSize +
                                        written.header.name.size() + (zip64 ? 20 : 0) +
                                        localKept.size();
        localKept.append(AlignmentPadding(dataStart, placement.storedAlignment), '\0');
    }
    written.localOffset = out.Position() - placement.offsetBase;
    return out.Write(BuildLocalHeader(written.header, written.header.name, zip64, localKept)) &&
           CopyBytes(out, *source, *dataStart, written.header.compressedSize, buffer,
                     options.stopped);
}

bool WriteArchive(OutputFile& out, const std::vector<ChosenEntry>& entries,
                  const AssemblyOptions& options) {
    SourceArchives sources(options);
    const ZipReader* original = sources.Get(options.originalPath);
    if (!original)
        return false;
    std::vector<unsigned char> buffer(CopyBufferSize);
    // A self-extracting stub or whatever else leads the archive stays in
    // place, so the offsets below count from where the original's did: the
    // start of the file, or the start of an archive glued behind a stub.
    if (!CopyBytes(out, *original, 0, original->PrefixSize(), buffer))
        return false;
    Placement placement;
    placement.offsetBase = std::min(original->OffsetBase(), original->PrefixSize());
    if (StoredDataAligned(*original))
        placement.storedAlignment = MappingAlignment;
    std::vector<WrittenEntry> written(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!CopyEntry(out, sources, *original, entries[i], options, placement, buffer, written[i]))
            return false;
    const std::uint64_t centralStart = out.Position() - placement.offsetBase;
    for (const WrittenEntry& entry : written)
        if (!out.Write(BuildCentralRecord(entry.header, entry.header.name, entry.localOffset,
                                          entry.centralExtra, entry.header.comment)))
            return false;
    const std::uint64_t centralSize = out.Position() - placement.offsetBase - centralStart;
    return out.Write(
               BuildEndRecords(written.size(), centralStart, centralSize, original->Comment())) &&
           out.Sync();
}

} // namespace

bool AssembleArchive(const std::string& resultPath, const std::vector<ChosenEntry>& entries,
                     const AssemblyOptions& options) {
    OutputFile out;
    const bool created = out.Create(resultPath);
    bool ok = created && WriteArchive(out, entries, options);
    ok = out.Close() && ok;
    if (!ok && created) // a file of that name that was there before stays
        DeleteFileForced(resultPath);
    return ok;
}

bool AssembleArchiveInto(int fd, const std::vector<ChosenEntry>& entries,
                         const AssemblyOptions& options) {
    OutputFile out;
    bool ok =
        out.Adopt(UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 0))) && WriteArchive(out, entries, options);
    return out.Close() && ok;
}

bool TestArchive(const std::string& archivePath) {
    auto reader = ZipReader::Open(archivePath);
    if (!reader || !reader->CheckLayout())
        return false;
    for (const EntryHeader& entry : reader->Entries()) {
        if (entry.IsDirectory() && entry.uncompressedSize == 0 && entry.compressedSize == 0)
            continue;
        if (!ReadEntryData(*reader, entry, [](const unsigned char*, std::size_t) { return true; }))
            return false;
    }
    return true;
}

namespace {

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

// Both entries read to their checked ends and gave the same bytes.
bool SameContent(const ZipReader& written, const EntryHeader& entry, const ZipReader& original,
                 const EntryHeader& originalEntry, std::vector<unsigned char>& writtenPiece,
                 std::vector<unsigned char>& originalPiece, const std::function<bool()>& stopped) {
    EntryStream writtenStream(written, entry);
    EntryStream originalStream(original, originalEntry);
    for (;;) {
        if (stopped && stopped())
            return false;
        const auto got = ReadFull(writtenStream, writtenPiece);
        const auto expected = ReadFull(originalStream, originalPiece);
        if (!got || !expected || *got != *expected ||
            !std::equal(writtenPiece.begin(),
                        writtenPiece.begin() + static_cast<std::ptrdiff_t>(*got),
                        originalPiece.begin()))
            return false;
        if (*got < writtenPiece.size()) // both ended here, their checks passed
            return true;
    }
}

// The whole of an entry, read to its checked end; nothing when it does not
// read back or holds more than `limit` bytes.
std::optional<std::string> ReadWhole(const ZipReader& reader, const EntryHeader& entry,
                                     std::uint64_t limit) {
    if (entry.uncompressedSize > limit)
        return std::nullopt;
    std::string content;
    content.reserve(static_cast<std::size_t>(entry.uncompressedSize));
    EntryStream stream(reader, entry);
    unsigned char piece[64 * 1024];
    for (;;) {
        const auto got = stream.Read(piece, sizeof piece);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            return content;
        if (content.size() + *got > limit)
            return std::nullopt;
        content.append(reinterpret_cast<const char*>(piece), *got);
    }
}

// An entry of new content: both read whole and the caller's check says so.
bool SameNewContent(const ZipReader& written, const EntryHeader& entry, const ZipReader& original,
                    const EntryHeader& originalEntry, const NewContentCheck& sameNewContent,
                    std::uint64_t limit) {
    if (!sameNewContent)
        return false;
    const auto writtenContent = ReadWhole(written, entry, limit);
    const auto originalContent =
        writtenContent ? ReadWhole(original, originalEntry, limit) : std::nullopt;
    return originalContent && sameNewContent(*originalContent, *writtenContent);
}

} // namespace

namespace {

// Without `original` (it did not open) every entry that holds something fails.
std::optional<std::vector<std::size_t>>
CompareWithOriginal(const std::string& archivePath, const ZipReader* original,
                    const std::vector<ChosenEntry>& entries, const NewContentCheck& sameNewContent,
                    std::uint64_t maxNewContent, const std::function<bool()>& stopped = {}) {
    const auto stop = [&stopped] { return stopped && stopped(); };
    auto reader = ZipReader::Open(archivePath);
    if (!reader || !reader->CheckLayout() || reader->Entries().size() != entries.size())
        return std::nullopt;
    std::vector<unsigned char> writtenPiece(CompareChunkSize);
    std::vector<unsigned char> originalPiece(CompareChunkSize);
    std::vector<std::size_t> failing;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryHeader& entry = reader->Entries()[i];
        if (stop() || !entries[i].original || entry.name != entries[i].original->name)
            return std::nullopt; // stopped, or not the archive that was written
        const EntryHeader& own = *entries[i].original;
        if (entry.IsDirectory() && entry.compressedSize == 0 && entry.uncompressedSize == 0 &&
            own.uncompressedSize == 0)
            continue;
        if (entries[i].newContent) {
            if (!original ||
                !SameNewContent(*reader, entry, *original, own, sameNewContent, maxNewContent))
                failing.push_back(i);
        } else if (!original || entry.uncompressedSize != own.uncompressedSize ||
                   entry.crc32 != own.crc32 ||
                   !SameContent(*reader, entry, *original, own, writtenPiece, originalPiece,
                                stopped)) {
            failing.push_back(i);
        }
    }
    if (stop())
        return std::nullopt; // what failed may have failed for the stop
    return failing;
}

} // namespace

std::optional<std::vector<std::size_t>> FailingEntries(const std::string& archivePath,
                                                       const std::string& originalPath,
                                                       const std::vector<ChosenEntry>& entries,
                                                       const NewContentCheck& sameNewContent,
                                                       std::uint64_t maxNewContent) {
    // The archive is opened anew: what it holds now is what is compared.
    const auto original = ZipReader::Open(originalPath);
    return CompareWithOriginal(archivePath, original ? &*original : nullptr, entries,
                               sameNewContent, maxNewContent);
}

std::optional<std::vector<std::size_t>>
FailingEntries(const std::string& archivePath, const ZipReader& original,
               const std::vector<ChosenEntry>& entries, const NewContentCheck& sameNewContent,
               std::uint64_t maxNewContent, const std::function<bool()>& stopped) {
    return CompareWithOriginal(archivePath, &original, entries, sameNewContent, maxNewContent,
                               stopped);
}

} // namespace tarvex
