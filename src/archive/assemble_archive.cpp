/*
 * Builds a new ZIP archive out of entries picked from other archives, copying each entry's
 * compressed bytes unchanged, and checks a finished archive by reading it back. AssembleArchive
 * creates the output file. WriteArchive then passes each chosen entry to CopyEntry, which records
 * where that entry's local header landed, and afterwards writes one central record per copied
 * entry, the end records, and a sync. SourceArchives keeps each source reader open across entries,
 * so an archive that supplies many entries is opened once. TestArchive opens an archive, checks
 * its layout and inflates every entry that holds data, throwing the bytes away.
 */
#include "archive/assemble_archive.h"

#include "archive/byte_order.h"
#include "archive/entry_reader.h"
#include "archive/output_file.h"
#include "archive/zip_reader.h"
#include "archive/zip_records.h"
#include "foundation/file_utils.h"

#include <map>
#include <memory>

namespace tarvex {

namespace {

// Entry data moves through one buffer of this size.
constexpr std::size_t CopyBufferSize = 8 * 1024 * 1024;

// Keeps each source archive open while the result is written.
class SourceArchives {
  public:
    // Opens a source on its first request and caches the reader by path. A path that fails to open
    // is not cached, so each later request tries again and gets null again. Returned pointers stay
    // valid, because std::map nodes do not move on insert.
    const ZipReader* Get(const std::string& path) {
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
    std::map<std::string, ZipReader> readers_;
};

// One copied entry as the central directory needs it: the header with its adjusted flags, the name
// bytes actually written, and the output offset of its local header.
struct WrittenEntry {
    EntryHeader header;
    std::string name;
    std::uint64_t localOffset = 0;
};

bool CopyEntry(OutputFile& out, SourceArchives& sources, const ChosenEntry& chosen,
               std::vector<unsigned char>& buffer, WrittenEntry& written) {
    const ZipReader* source = sources.Get(chosen.sourcePath);
    if (!source || !chosen.header)
        return false;
    const EntryHeader& header = *chosen.header;
    const auto dataStart = source->DataOffset(header); // checks the local header
    if (!dataStart)
        return false;
    written.header = header;
    // Only the UTF-8 name bit is replaced, by the chosen entry's value; every other flag bit is
    // kept from the source header.
    written.header.flags = static_cast<std::uint16_t>((header.flags & ~FlagUtf8Name) |
                                                      (chosen.utf8Name ? FlagUtf8Name : 0));
    if (!chosen.storedName.empty()) {
        written.name = chosen.storedName;
    } else {
        // With no stored name, the name bytes are read raw from the source's local header, just
        // past its fixed part. Their count comes from header.name.
        written.name.assign(header.name.size(), '\0');
        if (!source->ReadAt(written.name.data(), written.name.size(),
                            header.localHeaderOffset + LocalHeaderSize))
            return false;
    }
    // The offset is taken before the local header is written, so that the central record can point
    // back to it.
    written.localOffset = out.Position();
    if (!out.Write(BuildLocalHeader(written.header, written.name, LocalNeedsZip64(header))))
        return false;
    std::uint64_t offset = *dataStart;
    std::uint64_t left = header.compressedSize;
    // Compressed bytes are copied verbatim, so the CRC and sizes in the header stay true. A 20 MiB
    // entry moves through the 8 MiB buffer as pieces of 8, 8 and 4 MiB.
    while (left > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!source->ReadAt(buffer.data(), piece, offset) || !out.Write(buffer.data(), piece))
            return false;
        offset += piece;
        left -= piece;
    }
    return true;
}

bool WriteArchive(OutputFile& out, const std::vector<ChosenEntry>& entries) {
    SourceArchives sources;
    std::vector<unsigned char> buffer(CopyBufferSize);
    // Sized up front; the first entry that fails to copy ends the whole write with false.
    std::vector<WrittenEntry> written(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!CopyEntry(out, sources, entries[i], buffer, written[i]))
            return false;
    // The central directory starts right after the last entry's data.
    const std::uint64_t centralStart = out.Position();
    for (const WrittenEntry& entry : written)
        if (!out.Write(BuildCentralRecord(entry.header, entry.name, entry.localOffset)))
            return false;
    const std::uint64_t centralSize = out.Position() - centralStart;
    return out.Write(BuildEndRecords(written.size(), centralStart, centralSize)) && out.Sync();
}

} // namespace

bool AssembleArchive(const std::string& resultPath, const std::vector<ChosenEntry>& entries) {
    OutputFile out;
    const bool created = out.Create(resultPath);
    bool ok = created && WriteArchive(out, entries);
    // Close runs even after a failure, and a failed Close also makes the result false.
    ok = out.Close() && ok;
    if (!ok && created) // a file of that name that was there before stays
        DeleteFileForced(resultPath);
    return ok;
}

bool TestArchive(const std::string& archivePath) {
    auto reader = ZipReader::Open(archivePath);
    if (!reader || !reader->CheckLayout())
        return false;
    for (const EntryHeader& entry : reader->Entries()) {
        // Folder entries with both sizes zero are passed over. Every other entry, including a
        // folder entry that holds data, is read fully. The callback accepts every chunk, so only
        // ReadEntryData's own checks decide.
        if (entry.IsDirectory() && entry.uncompressedSize == 0 && entry.compressedSize == 0)
            continue;
        if (!ReadEntryData(*reader, entry, [](const unsigned char*, std::size_t) { return true; }))
            return false;
    }
    return true;
}

} // namespace tarvex
