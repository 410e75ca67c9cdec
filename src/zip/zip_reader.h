// Reads the container structure of a ZIP archive: the end records (ZIP64
// included), the central directory and the local headers. Every offset and
// length is checked against the file before it is used.
#pragma once

#include "foundation/unique_fd.h"
#include "zip/entry_header.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarvex {

enum class ZipError {
    None,
    OpenFailed,    // missing, unreadable, not a regular file
    NotZip,        // no usable end record
    MultiVolume,   // split or spanned archive
    Damaged,       // records that contradict themselves or the file
    Ambiguous,     // another end record before or after: readers may see different archives
    TrailingBytes, // bytes follow the end record and its comment
    UnlistedBytes, // bytes between the records that no listed entry accounts for
};

class ZipReader {
  public:
    // `systemError`, when given, receives the errno of an OpenFailed (0 for
    // a file that opened but is no regular file).
    static std::optional<ZipReader> Open(const std::string& path, ZipError* error = nullptr,
                                         int* systemError = nullptr);
    // Reads the archive through a copy of `fd` (the locked descriptor of the
    // archive at hand, say): the file it stands for, whatever its path holds.
    static std::optional<ZipReader> OpenDescriptor(int fd, ZipError* error = nullptr);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    const EntryList& Entries() const { return entries_; }
    int Fd() const { return fd_.Get(); }
    std::uint64_t FileSize() const { return fileSize_; }
    // Where the central directory starts in the file.
    std::uint64_t CentralStart() const { return centralStart_; }
    // The archive comment of the end record.
    const std::string& Comment() const { return comment_; }
    // The bytes before the first local header (a self-extracting stub, say),
    // or before the central directory when there is no entry.
    std::uint64_t PrefixSize() const;
    // Where the offsets the archive stores count from: 0 when they count
    // from the start of the file, else the length of what was glued in
    // front of the archive without adjusting them.
    std::uint64_t OffsetBase() const { return offsetBase_; }

    // Each entry's local header is read once, on the first of these calls
    // (from any thread), and kept.
    //
    // Checks the entry's local header (signature, name, room for the data)
    // and gives where its data starts.
    std::optional<std::uint64_t> DataOffset(const EntryHeader& entry) const;
    // The extra block of the entry's local header.
    std::optional<std::string> LocalExtra(const EntryHeader& entry) const;
    // The local header names the same method, flags (but for the compression
    // bits), time and date and, unless a data descriptor follows the data,
    // the same CRC-32 and sizes as the central record: a reader of the local
    // headers sees the same entry.
    bool LocalHeaderAgrees(const EntryHeader& entry) const;
    // Every local header is valid and no two entries share a byte. When not,
    // `problem` (when given) names an entry concerned and says which it is.
    struct LayoutProblem {
        std::string entry;
        bool overlapping = false; // else: its local header is missing or wrong
    };
    bool CheckLayout(LayoutProblem* problem = nullptr) const;
    // Every byte from the first local header to the end of the file belongs
    // to a listed entry (its local header, its data and, after data written
    // as a stream, a data descriptor that repeats its CRC-32 and sizes), to
    // the central directory or to the end records; and the bytes before the
    // first entry do not begin as a local header would. Bytes elsewhere
    // (a gap, an entry that only a reader walking the local headers sees)
    // would be lost by re-packing. Call after CheckLayout.
    bool OnlyListedBytes() const;

    bool ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const;

  private:
    struct LocalHeaders;
    struct LocalRecord;

    ZipReader();
    static std::optional<ZipReader> FromDescriptor(UniqueFd fd, ZipError& error);
    // What the local header of `entry` says, read once for every entry.
    const LocalRecord* Local(const EntryHeader& entry) const;
    ZipError Locate(const unsigned char* tail, std::size_t tailSize, bool allowShift);
    ZipError ReadEndRecord(std::uint64_t position, bool allowShift);
    ZipError ReadCentralDirectory(std::uint64_t start, std::uint64_t size,
                                  std::uint64_t declaredCount, bool zip64, std::int64_t shift);

    UniqueFd fd_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t centralStart_ = 0;
    std::uint64_t centralSize_ = 0;
    std::uint64_t offsetBase_ = 0;
    // Where the central directory must end: at the ZIP64 end record when
    // there is one, else at the end record.
    std::uint64_t centralEnd_ = 0;
    // When there is a ZIP64 end record: where it must end (the locator).
    std::uint64_t zip64RecordEnd_ = 0;
    std::uint64_t zip64RecordSize_ = 0; // as the record declares it, from its start
    EntryList entries_;
    std::string comment_;
    std::unique_ptr<LocalHeaders> locals_;
};

// Whether two stored names name the same thing ('\' and '/' alike).
bool SameStoredName(std::string_view a, std::string_view b);

} // namespace tarvex
