#include "zip/assemble_archive.h"

#include "foundation/file_utils.h"
#include "zip/byte_order.h"
#include "zip/entry_reader.h"
#include "zip/output_file.h"
#include "zip/zip_reader.h"
#include "zip/zip_records.h"

#include <fcntl.h>
#include <map>
#include <memory>
#include <zlib.h>

namespace tarvex {

namespace {

// Entry data moves through one buffer of this size.
constexpr std::size_t CopyBufferSize = 8 * 1024 * 1024;

// Keeps each source archive open while the result is written.
class SourceArchives {
  public:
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

struct WrittenEntry {
    EntryHeader header;
    std::string centralExtra;
    std::uint64_t localOffset = 0;
};

bool CopyBytes(OutputFile& out, const ZipReader& source, std::uint64_t offset, std::uint64_t size,
               std::vector<unsigned char>& buffer) {
    while (size > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (!source.ReadAt(buffer.data(), piece, offset) || !out.Write(buffer.data(), piece))
            return false;
        offset += piece;
        size -= piece;
    }
    return true;
}

bool CopyEntry(OutputFile& out, SourceArchives& sources, const ZipReader& original,
               const ChosenEntry& chosen, bool keepExtra, std::vector<unsigned char>& buffer,
               WrittenEntry& written) {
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
    const std::string localKept = KeptExtraRecords(*localExtra, keepExtra);
    written.centralExtra = KeptExtraRecords(chosen.original->extra, keepExtra);
    if (localKept.size() > MaxKeptExtraSize || written.centralExtra.size() > MaxKeptExtraSize)
        return false;
    written.localOffset = out.Position();
    return out.Write(BuildLocalHeader(written.header, written.header.name,
                                      LocalNeedsZip64(written.header), localKept)) &&
           CopyBytes(out, *source, *dataStart, written.header.compressedSize, buffer);
}

bool WriteArchive(OutputFile& out, const std::vector<ChosenEntry>& entries,
                  const AssemblyOptions& options) {
    SourceArchives sources;
    const ZipReader* original = sources.Get(options.originalPath);
    if (!original)
        return false;
    std::vector<unsigned char> buffer(CopyBufferSize);
    // A self-extracting stub or whatever else leads the archive stays in
    // place; every offset written below counts from the start of the file.
    if (!CopyBytes(out, *original, 0, original->PrefixSize(), buffer))
        return false;
    std::vector<WrittenEntry> written(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!CopyEntry(out, sources, *original, entries[i], options.keepExtra, buffer, written[i]))
            return false;
    const std::uint64_t centralStart = out.Position();
    for (const WrittenEntry& entry : written)
        if (!out.Write(BuildCentralRecord(entry.header, entry.header.name, entry.localOffset,
                                          entry.centralExtra, entry.header.comment)))
            return false;
    const std::uint64_t centralSize = out.Position() - centralStart;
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

std::optional<std::vector<std::size_t>> FailingEntries(const std::string& archivePath,
                                                       const std::vector<ChosenEntry>& entries) {
    auto reader = ZipReader::Open(archivePath);
    if (!reader || !reader->CheckLayout() || reader->Entries().size() != entries.size())
        return std::nullopt;
    std::vector<std::size_t> failing;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryHeader& entry = reader->Entries()[i];
        if (!entries[i].original || entry.name != entries[i].original->name)
            return std::nullopt; // not the archive that was written
        const EntryHeader& original = *entries[i].original;
        if (entry.IsDirectory() && entry.compressedSize == 0 && entry.uncompressedSize == 0 &&
            original.uncompressedSize == 0)
            continue;
        std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
        std::uint64_t size = 0;
        const bool read =
            ReadEntryData(*reader, entry, [&crc, &size](const unsigned char* data, std::size_t n) {
                crc = static_cast<std::uint32_t>(crc32_z(crc, data, n));
                size += n;
                return true;
            });
        if (!read || crc != original.crc32 || size != original.uncompressedSize)
            failing.push_back(i);
    }
    return failing;
}

} // namespace tarvex
