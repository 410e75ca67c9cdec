/*
 * Writes a ZIP archive front to back through out_. Each entry gets a local header followed by its
 * data, and its EntryHeader is kept in entries_ for the central directory that Close writes after
 * the last entry. AddFile reads a file from disk and chooses between Deflate and Store by its size
 * and the result. AddPrepared and AddPreparedData write data the caller has already encoded.
 * Create must come first. Once Close has set closed_, every add fails.
 */
#include "zip/zip_writer.h"

#include "foundation/fd_io.h"
#include "foundation/unique_fd.h"
#include "foundation/zlib_coders.h"
#include "zip/dos_time.h"
#include "zip/zip_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvex {

namespace {

// Size of each read buffer and each Deflate output buffer.
constexpr std::size_t ChunkSize = 1 << 16;
// Files under 5 bytes skip Deflate and are stored directly.
constexpr std::uint64_t StoreBelow = 5;
// Version made by: Unix in the high byte, version 3.0 in the low byte.
constexpr std::uint16_t MadeByUnix = (HostUnix << 8) | 30;

} // namespace

// Dropping old entries and resetting closed_ lets one writer build several archives in turn.
bool ZipWriter::Create(const std::string& path) {
    entries_.clear();
    closed_ = false;
    return out_.Create(path);
}

// Reads to end of file rather than to a known size, so the recorded sizes are what was actually
// read; AddData compares them with the stat size.
bool ZipWriter::Deflate(int inputFd, EntryHeader& entry) {
    RawDeflater deflater(ArchiveMemoryLevel);
    if (!deflater.Ready())
        return false;
    z_stream& stream = deflater.Stream();
    std::vector<unsigned char> input(ChunkSize);
    std::vector<unsigned char> output(ChunkSize);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
    std::uint64_t produced = 0;
    std::uint64_t consumed = 0;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        if (Stopped())
            return false;
        const ssize_t got = ReadSome(inputFd, input.data(), input.size());
        if (got < 0)
            return false;
        // A read of 0 makes this same pass call deflate with Z_FINISH and no input, which ends the
        // stream and the outer loop.
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        crc = static_cast<std::uint32_t>(crc32_z(crc, input.data(), static_cast<std::size_t>(got)));
        consumed += static_cast<std::uint64_t>(got);
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        // Calls deflate until it leaves output space free, meaning it has nothing more to emit for
        // this input; under Z_FINISH this drains the rest of the stream.
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            if (deflate(&stream, flush) == Z_STREAM_ERROR)
                return false;
            const std::size_t have = output.size() - stream.avail_out;
            if (!out_.Write(output.data(), have))
                return false;
            produced += have;
        } while (stream.avail_out == 0);
    }
    // Only the CRC and sizes are set here; AddData has already set the method and version.
    entry.crc32 = crc;
    entry.compressedSize = produced;
    entry.uncompressedSize = consumed;
    return true;
}

bool ZipWriter::Store(int inputFd, EntryHeader& entry, std::uint64_t size) {
    // Rewinds because Store may run after Deflate has read the file to its end.
    if (lseek(inputFd, 0, SEEK_SET) != 0)
        return false;
    std::vector<unsigned char> buffer(ChunkSize);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
    std::uint64_t copied = 0;
    for (;;) {
        if (Stopped())
            return false;
        const ssize_t got = ReadSome(inputFd, buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        crc =
            static_cast<std::uint32_t>(crc32_z(crc, buffer.data(), static_cast<std::size_t>(got)));
        if (!out_.Write(buffer.data(), static_cast<std::size_t>(got)))
            return false;
        copied += static_cast<std::uint64_t>(got);
    }
    // The local header's ZIP64 shape was chosen from the stat size, so a different count cannot be
    // written under it.
    if (copied != size)
        return false; // the file changed under us
    entry.method = MethodStored;
    entry.versionNeeded = 10;
    entry.crc32 = crc;
    entry.compressedSize = entry.uncompressedSize = copied;
    return true;
}

bool ZipWriter::AddData(int inputFd, EntryHeader& entry, std::uint64_t size) {
    // Recorded so that a Deflate result larger than the file can be cut off again.
    const std::uint64_t dataStart = out_.Position();
    if (size >= StoreBelow) {
        entry.method = MethodDeflate;
        entry.versionNeeded = 20;
        if (!Deflate(inputFd, entry) || entry.uncompressedSize != size)
            return false;
        // An equal size keeps Deflate. For a 1000-byte file, 1000 deflated bytes stay; 1001 are
        // truncated away and the file is stored.
        if (entry.compressedSize <= size)
            return true;
        if (!out_.Truncate(dataStart)) // Deflate made it larger: store instead
            return false;
    }
    return Store(inputFd, entry, size);
}

bool ZipWriter::HeaderFor(const std::string& fullPath, const std::string& name, EntryHeader& entry,
                          bool& isFolder) {
    if (closed_ || out_.Failed())
        return false;
    struct stat info {};
    // lstat, so a symbolic link is refused rather than followed. Only regular files and folders
    // pass.
    if (lstat(fullPath.c_str(), &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)))
        return false;
    isFolder = S_ISDIR(info.st_mode);
    entry.versionMadeBy = MadeByUnix;
    entry.versionNeeded = 10;
    const DosDateTime when = ToDosDateTime(info.st_mtim.tv_sec);
    entry.modTime = when.time;
    entry.modDate = when.date;
    // Unix mode goes in the upper 16 bits. The low byte gets the DOS directory bit 0x10, and the
    // read-only bit 0x01 when the owner cannot write.
    entry.externalAttributes = (static_cast<std::uint32_t>(info.st_mode) << 16) |
                               (isFolder ? 0x10u : 0u) | ((info.st_mode & S_IWUSR) ? 0u : 0x01u);
    // A trailing slash marks the name as a directory entry.
    entry.name = isFolder && !name.ends_with('/') ? name + "/" : name;
    // Taken before anything of this entry is written, so this is where its local header starts.
    entry.localHeaderOffset = out_.Position();
    // The stat size is the expected size that AddData later checks the real read against.
    entry.uncompressedSize = isFolder ? 0 : static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool ZipWriter::AddFile(const std::string& fullPath, const std::string& name) {
    EntryHeader entry;
    bool isFolder = false;
    if (!HeaderFor(fullPath, name, entry, isFolder))
        return false;
    if (isFolder) {
        if (!out_.Write(BuildLocalHeader(entry, entry.name, false)))
            return false;
    } else {
        // O_NOFOLLOW refuses a symbolic link at the path when opening it.
        UniqueFd input(open(fullPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!input)
            return false;
        // The header's shape is fixed before the data: ZIP64 room when the
        // file's own size calls for it.
        const std::uint64_t size = entry.uncompressedSize;
        // The ZIP64 choice is made from the expected size before any data exists. Compressed size
        // never exceeds it, so the final sizes fit whichever shape is chosen.
        const bool zip64 = LocalNeedsZip64(entry);
        if (!out_.Write(BuildLocalHeader(entry, entry.name, zip64)) ||
            !AddData(input.Get(), entry, size))
            return false;
        const std::uint64_t end = out_.Position();
        // Rewrites the header in place with the final method, CRC and sizes. The same zip64 flag
        // and name give the same length, and the position check confirms the write position was
        // left at the data's end.
        if (!out_.WriteAt(entry.localHeaderOffset, BuildLocalHeader(entry, entry.name, zip64)) ||
            end != out_.Position())
            return false;
    }
    // Kept for the central directory written by Close.
    entries_.push_back(std::move(entry));
    return true;
}

bool ZipWriter::WritePrepared(EntryHeader& entry, std::uint16_t method, std::uint32_t crc,
                              std::uint64_t uncompressedSize, std::string_view data) {
    entry.method = method;
    // Version needed follows the method: 2.0 for Deflate, 1.0 for anything else.
    entry.versionNeeded = method == MethodDeflate ? 20 : 10;
    entry.crc32 = crc;
    entry.uncompressedSize = uncompressedSize;
    entry.compressedSize = data.size();
    // The sizes are known before the header is written, so no rewrite is needed.
    if (!out_.Write(BuildLocalHeader(entry, entry.name, LocalNeedsZip64(entry))) ||
        !out_.Write(data))
        return false;
    entries_.push_back(std::move(entry));
    return true;
}

bool ZipWriter::AddPrepared(const std::string& fullPath, const std::string& name,
                            std::uint16_t method, std::uint32_t crc, std::uint64_t uncompressedSize,
                            std::string_view data) {
    EntryHeader entry;
    bool isFolder = false;
    // A folder is refused because prepared data must belong to a regular file.
    if (!HeaderFor(fullPath, name, entry, isFolder) || isFolder)
        return false;
    return WritePrepared(entry, method, crc, uncompressedSize, data);
}

bool ZipWriter::AddPreparedData(const std::string& name, std::uint16_t method, std::uint32_t crc,
                                std::uint64_t uncompressedSize, std::string_view data) {
    if (closed_ || out_.Failed())
        return false;
    EntryHeader entry;
    entry.versionMadeBy = MadeByUnix;
    entry.name = name;
    // Time, date and attributes stay as a default-constructed EntryHeader holds them.
    entry.localHeaderOffset = out_.Position();
    return WritePrepared(entry, method, crc, uncompressedSize, data);
}

bool ZipWriter::Close() {
    // A second Close returns false without writing anything.
    if (closed_)
        return false;
    closed_ = true;
    const std::uint64_t centralStart = out_.Position();
    // Central records follow the last entry's data in the order the entries were added, with no
    // extra bytes or comment.
    for (const EntryHeader& entry : entries_)
        out_.Write(BuildCentralRecord(entry, entry.name, entry.localHeaderOffset));
    // Both end-record positions come from out_.Position(), taken before and after the central
    // records.
    const std::uint64_t centralSize = out_.Position() - centralStart;
    out_.Write(BuildEndRecords(entries_.size(), centralStart, centralSize));
    return out_.Close();
}

} // namespace tarvex
