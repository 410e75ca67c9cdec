#include "zip/zip_reader.h"

#include "foundation/checked_sum.h"
#include "foundation/fd_io.h"
#include "zip/byte_order.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvex {

namespace {

// End record (22) + the longest comment (65535).
constexpr std::size_t MaxTailSize = EndRecordSize + 0xFFFF;

bool AddFits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
    return a <= limit && b <= limit - a;
}

} // namespace

bool SameStoredName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] == '\\' ? '/' : a[i];
        const char y = b[i] == '\\' ? '/' : b[i];
        if (x != y)
            return false;
    }
    return true;
}

bool ZipReader::ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const {
    if (!AddFits(offset, size, fileSize_))
        return false;
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd_.Get(), out, size, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// What one local header says: read in two steps (the fixed part, then the
// name and the extra field together), once for every entry.
struct ZipReader::LocalRecord {
    std::uint64_t offset = 0;
    bool read = false; // the signature is there and every field could be read
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;
    std::uint16_t modDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::string name;
    std::string extra;
};

// The records of every entry, sorted by offset, filled on first use.
struct ZipReader::LocalHeaders {
    std::once_flag filled;
    std::vector<LocalRecord> records;
};

ZipReader::ZipReader() : locals_(std::make_unique<LocalHeaders>()) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::optional<ZipReader> ZipReader::Open(const std::string& path, ZipError* error,
                                         int* systemError) {
    ZipError ignored;
    ZipError& result = error ? *error : ignored;
    UniqueFd fd(OpenToRead(path, O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (systemError)
        *systemError = fd ? 0 : errno;
    return FromDescriptor(std::move(fd), result);
}

std::optional<ZipReader> ZipReader::OpenDescriptor(int fd, ZipError* error) {
    ZipError ignored;
    ZipError& result = error ? *error : ignored;
    // Reads use pread only: the copy shares no position with the original.
    return FromDescriptor(UniqueFd(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1), result);
}

std::optional<ZipReader> ZipReader::FromDescriptor(UniqueFd fd, ZipError& result) {
    ZipReader reader;
    reader.fd_ = std::move(fd);
    struct stat info {};
    if (!reader.fd_ || fstat(reader.fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result = ZipError::OpenFailed;
        return std::nullopt;
    }
    reader.fileSize_ = static_cast<std::uint64_t>(info.st_size);
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(reader.fileSize_, MaxTailSize));
    std::vector<unsigned char> tail(tailSize);
    if (tailSize < EndRecordSize ||
        !reader.ReadAt(tail.data(), tailSize, reader.fileSize_ - tailSize)) {
        result = ZipError::NotZip;
        return std::nullopt;
    }
    // First as the records say; then allowing for bytes prepended to the
    // archive, which shift every offset by the same amount.
    result = reader.Locate(tail.data(), tailSize, false);
    if (result == ZipError::NotZip || result == ZipError::Damaged) {
        const ZipError shifted = reader.Locate(tail.data(), tailSize, true);
        if (shifted != ZipError::NotZip && shifted != ZipError::Damaged)
            result = shifted;
    }
    if (result != ZipError::None)
        return std::nullopt;
    return reader;
}

// Tries each end-record signature from the end of the file backwards; a
// fake one inside an archive comment fails its checks and the search goes on.
// Readers differ in how they pick the end record, so the one found must be
// the only candidate: no signature after it (a reader taking the last one
// sees another archive), none before it whose comment reaches over it (a
// reader checking that the comment ends the file would take that one), and
// no bytes after its comment.
ZipError ZipReader::Locate(const unsigned char* tail, std::size_t tailSize, bool allowShift) {
    ZipError best = ZipError::NotZip;
    const std::uint64_t tailStart = fileSize_ - tailSize;
    bool laterSignature = false; // an end-record signature after this one
    for (std::size_t at = tailSize - EndRecordSize + 1; at-- > 0;) {
        if (Load32(tail + at) != EndRecordSignature)
            continue;
        const std::uint16_t commentLength = Load16(tail + at + 20);
        if (at + EndRecordSize + commentLength > tailSize) {
            laterSignature = true; // its comment would run past the end of the file
            continue;
        }
        const ZipError error = ReadEndRecord(tailStart + at, allowShift);
        if (error == ZipError::None && laterSignature)
            return ZipError::Ambiguous; // readers that take the last record see another archive
        if (error == ZipError::None) {
            for (std::size_t earlier = 0; earlier < at; ++earlier)
                if (Load32(tail + earlier) == EndRecordSignature &&
                    Load16(tail + earlier + 20) >= at - earlier)
                    return ZipError::Ambiguous; // its comment holds the record found
            comment_.assign(reinterpret_cast<const char*>(tail + at + EndRecordSize),
                            commentLength);
            if (at + EndRecordSize + commentLength != tailSize)
                return ZipError::TrailingBytes;
        }
        if (error == ZipError::None || error == ZipError::MultiVolume ||
            error == ZipError::Ambiguous)
            return error;
        laterSignature = true;
        best = error;
    }
    return best;
}

ZipError ZipReader::ReadEndRecord(std::uint64_t position, bool allowShift) {
    unsigned char end[EndRecordSize];
    if (!ReadAt(end, sizeof end, position))
        return ZipError::NotZip;
    std::uint32_t diskNumber = Load16(end + 4);
    std::uint32_t centralDisk = Load16(end + 6);
    std::uint64_t count = Load16(end + 10);
    std::uint64_t centralSize = Load32(end + 12);
    std::uint64_t centralOffset = Load32(end + 16);
    std::uint64_t centralLimit = position; // the directory must end before this
    bool zip64 = false;
    std::uint64_t zip64RecordSize = 0;

    unsigned char locator[Zip64LocatorSize];
    if (position >= Zip64LocatorSize &&
        ReadAt(locator, sizeof locator, position - Zip64LocatorSize) &&
        Load32(locator) == Zip64LocatorSignature) {
        if (Load32(locator + 16) > 1)
            return ZipError::MultiVolume;
        const std::uint64_t locatorPosition = position - Zip64LocatorSize;
        std::uint64_t recordPosition = Load64(locator + 8);
        unsigned char record[Zip64EndRecordSize];
        bool found = recordPosition <= locatorPosition &&
                     ReadAt(record, sizeof record, recordPosition) &&
                     Load32(record) == Zip64EndRecordSignature;
        if (!found && allowShift && locatorPosition >= Zip64EndRecordSize) {
            recordPosition = locatorPosition - Zip64EndRecordSize;
            found = ReadAt(record, sizeof record, recordPosition) &&
                    Load32(record) == Zip64EndRecordSignature;
        }
        if (!found)
            return ZipError::Damaged;
        zip64 = true;
        zip64RecordSize = AddFits(Load64(record + 4), 12, locatorPosition)
                              ? Load64(record + 4) + 12
                              : locatorPosition + 1; // runs past the locator
        diskNumber = Load32(record + 16);
        centralDisk = Load32(record + 20);
        count = Load64(record + 32);
        centralSize = Load64(record + 40);
        centralOffset = Load64(record + 48);
        centralLimit = recordPosition;
    }
    if (diskNumber != 0 || centralDisk != 0)
        return ZipError::MultiVolume;
    if (centralSize > centralLimit)
        return ZipError::Damaged;

    std::int64_t shift = 0;
    std::uint64_t start = centralOffset;
    if (allowShift) {
        start = centralLimit - centralSize;
        shift = static_cast<std::int64_t>(start - centralOffset);
        if (shift == 0)
            return ZipError::Damaged; // already tried as it stands
    } else if (!AddFits(centralOffset, centralSize, centralLimit)) {
        return ZipError::Damaged;
    }
    const ZipError read = ReadCentralDirectory(start, centralSize, count, zip64, shift);
    if (read == ZipError::None) {
        centralSize_ = centralSize;
        centralEnd_ = centralLimit;
        offsetBase_ = shift > 0 ? static_cast<std::uint64_t>(shift) : 0;
        zip64RecordEnd_ = zip64 ? position - Zip64LocatorSize : 0;
        zip64RecordSize_ = zip64 ? zip64RecordSize : 0;
    }
    return read;
}

namespace {

// Every extra record must lie within the block; a few bytes too short to be
// a record at its end are tolerated, as most readers do.
bool ExtraBlockWellFormed(std::string_view extra) {
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const std::size_t length =
            Load16(reinterpret_cast<const unsigned char*>(extra.data()) + at + 2);
        if (extra.size() - at - 4 < length)
            return false;
        at += 4 + length;
    }
    return true;
}

// Replaces the 32-bit values that say "see ZIP64" by those of the extra field.
bool ApplyZip64Extra(EntryHeader& entry, bool needUncompressed, bool needCompressed,
                     bool needOffset, bool needDisk) {
    if (!needUncompressed && !needCompressed && !needOffset && !needDisk)
        return true;
    const auto* extra = reinterpret_cast<const unsigned char*>(entry.extra.data());
    std::size_t at = 0;
    while (at + 4 <= entry.extra.size()) {
        const std::uint16_t id = Load16(extra + at);
        const std::size_t length = Load16(extra + at + 2);
        if (at + 4 + length > entry.extra.size())
            break;
        if (id == Zip64ExtraId) {
            const unsigned char* field = extra + at + 4;
            std::size_t left = length;
            auto take64 = [&](std::uint64_t& value) {
                if (left < 8)
                    return false;
                value = Load64(field);
                field += 8;
                left -= 8;
                return true;
            };
            if (needUncompressed && !take64(entry.uncompressedSize))
                return false;
            if (needCompressed && !take64(entry.compressedSize))
                return false;
            if (needOffset && !take64(entry.localHeaderOffset))
                return false;
            if (needDisk) {
                if (left < 4)
                    return false;
                entry.diskNumberStart = Load32(field);
            }
            return true;
        }
        at += 4 + length;
    }
    return false;
}

} // namespace

ZipError ZipReader::ReadCentralDirectory(std::uint64_t start, std::uint64_t size,
                                         std::uint64_t declaredCount, bool zip64,
                                         std::int64_t shift) {
    std::vector<unsigned char> directory(static_cast<std::size_t>(size));
    if (!ReadAt(directory.data(), directory.size(), start))
        return ZipError::Damaged;
    EntryList entries;
    // Never trust the declared count for the allocation; the size bounds it.
    entries.reserve(std::min<std::uint64_t>(declaredCount, size / CentralHeaderSize));
    std::size_t at = 0;
    while (at < directory.size()) {
        if (directory.size() - at < CentralHeaderSize)
            return ZipError::Damaged;
        const unsigned char* record = directory.data() + at;
        if (Load32(record) != CentralHeaderSignature)
            return ZipError::Damaged;
        const std::size_t nameLength = Load16(record + 28);
        const std::size_t extraLength = Load16(record + 30);
        const std::size_t commentLength = Load16(record + 32);
        const std::size_t total = CentralHeaderSize + nameLength + extraLength + commentLength;
        if (directory.size() - at < total)
            return ZipError::Damaged;
        EntryHeader entry;
        entry.versionMadeBy = Load16(record + 4);
        entry.versionNeeded = Load16(record + 6);
        entry.flags = Load16(record + 8);
        entry.method = Load16(record + 10);
        entry.modTime = Load16(record + 12);
        entry.modDate = Load16(record + 14);
        entry.crc32 = Load32(record + 16);
        entry.compressedSize = Load32(record + 20);
        entry.uncompressedSize = Load32(record + 24);
        entry.diskNumberStart = Load16(record + 34);
        entry.internalAttributes = Load16(record + 36);
        entry.externalAttributes = Load32(record + 38);
        entry.localHeaderOffset = Load32(record + 42);
        const char* variable = reinterpret_cast<const char*>(record + CentralHeaderSize);
        entry.name.assign(variable, nameLength);
        entry.extra.assign(variable + nameLength, extraLength);
        entry.comment.assign(variable + nameLength + extraLength, commentLength);
        if (!ExtraBlockWellFormed(entry.extra))
            return ZipError::Damaged;
        if (!ApplyZip64Extra(entry, entry.uncompressedSize == Zip64Marker32,
                             entry.compressedSize == Zip64Marker32,
                             entry.localHeaderOffset == Zip64Marker32,
                             entry.diskNumberStart == Zip64Marker16))
            return ZipError::Damaged;
        if (entry.diskNumberStart != 0)
            return ZipError::MultiVolume;
        // The shift moves every offset by what lies before the archive, either
        // way; an offset it would carry below 0 or past 2^64 is damage.
        const std::uint64_t distance =
            shift >= 0 ? static_cast<std::uint64_t>(shift) : 0 - static_cast<std::uint64_t>(shift);
        const std::optional<std::uint64_t> offset =
            shift >= 0 ? CheckedAdd(entry.localHeaderOffset, distance)
            : entry.localHeaderOffset >= distance
                ? std::optional<std::uint64_t>(entry.localHeaderOffset - distance)
                : std::nullopt;
        if (!offset || !AddFits(*offset, LocalHeaderSize, start))
            return ZipError::Damaged;
        entry.localHeaderOffset = *offset;
        entries.push_back(std::move(entry));
        at += total;
    }
    // An end record without ZIP64 holds the count modulo 65536.
    const std::uint64_t found = zip64 ? entries.size() : entries.size() % 0x10000;
    if (found != declaredCount)
        return ZipError::Damaged;
    centralStart_ = start;
    entries_ = std::move(entries);
    return ZipError::None;
}

const ZipReader::LocalRecord* ZipReader::Local(const EntryHeader& entry) const {
    std::call_once(locals_->filled, [this] {
        std::vector<LocalRecord>& records = locals_->records;
        records.reserve(entries_.size());
        for (const EntryHeader& listed : entries_) {
            LocalRecord record;
            record.offset = listed.localHeaderOffset;
            unsigned char header[LocalHeaderSize];
            if (ReadAt(header, sizeof header, record.offset) &&
                Load32(header) == LocalHeaderSignature) {
                record.flags = Load16(header + 6);
                record.method = Load16(header + 8);
                record.modTime = Load16(header + 10);
                record.modDate = Load16(header + 12);
                record.crc32 = Load32(header + 14);
                record.compressedSize = Load32(header + 18);
                record.uncompressedSize = Load32(header + 22);
                const std::size_t nameLength = Load16(header + 26);
                std::string both(nameLength + Load16(header + 28), '\0');
                if (ReadAt(both.data(), both.size(), record.offset + LocalHeaderSize)) {
                    record.name = both.substr(0, nameLength);
                    record.extra = both.substr(nameLength);
                    record.read = true;
                }
            }
            records.push_back(std::move(record));
        }
        std::stable_sort(
            records.begin(), records.end(),
            [](const LocalRecord& a, const LocalRecord& b) { return a.offset < b.offset; });
    });
    // An entry of this archive, whichever list holds its copy: by where its
    // local header lies.
    const std::vector<LocalRecord>& records = locals_->records;
    const auto found = std::lower_bound(
        records.begin(), records.end(), entry.localHeaderOffset,
        [](const LocalRecord& record, std::uint64_t offset) { return record.offset < offset; });
    if (found == records.end() || found->offset != entry.localHeaderOffset || !found->read)
        return nullptr;
    return &*found;
}

std::optional<std::uint64_t> ZipReader::DataOffset(const EntryHeader& entry) const {
    const LocalRecord* local = Local(entry);
    if (local == nullptr || local->name.size() != entry.name.size() ||
        !SameStoredName(local->name, entry.name))
        return std::nullopt;
    const std::uint64_t dataStart =
        entry.localHeaderOffset + LocalHeaderSize + local->name.size() + local->extra.size();
    if (!AddFits(dataStart, entry.compressedSize, centralStart_))
        return std::nullopt;
    return dataStart;
}

std::optional<std::string> ZipReader::LocalExtra(const EntryHeader& entry) const {
    const LocalRecord* local = Local(entry);
    if (local == nullptr)
        return std::nullopt;
    return local->extra;
}

bool ZipReader::LocalHeaderAgrees(const EntryHeader& entry) const {
    const LocalRecord* local = Local(entry);
    if (local == nullptr || local->method != entry.method)
        return false;
    // The flags (encryption, the UTF-8 name, the data descriptor ...) and
    // the time are written anew from the central record: a reader of the
    // local headers must see them already. Only the compression bits, which
    // tell nothing about the content, may differ.
    if ((local->flags & ~FlagCompressionBits) != (entry.flags & ~FlagCompressionBits) ||
        local->modTime != entry.modTime || local->modDate != entry.modDate)
        return false;
    if ((local->flags & FlagDataDescriptor) != 0)
        return true; // the descriptor after the data is checked against the record
    EntryHeader fields;
    fields.extra = local->extra;
    fields.crc32 = local->crc32;
    fields.compressedSize = local->compressedSize;
    fields.uncompressedSize = local->uncompressedSize;
    if (!ApplyZip64Extra(fields, fields.uncompressedSize == Zip64Marker32,
                         fields.compressedSize == Zip64Marker32, false, false))
        return false;
    return fields.crc32 == entry.crc32 && fields.compressedSize == entry.compressedSize &&
           fields.uncompressedSize == entry.uncompressedSize;
}

std::uint64_t ZipReader::PrefixSize() const {
    std::uint64_t first = centralStart_;
    for (const EntryHeader& entry : entries_)
        first = std::min(first, entry.localHeaderOffset);
    return first;
}

namespace {

struct EntrySpan {
    std::uint64_t begin;      // the local header
    std::uint64_t end;        // after the data
    const EntryHeader* entry; // for the data descriptor that may follow
};

// The length of the data descriptor of `entry` at `bytes` (as many as lie
// before the next record), in any of its four forms: with or without its
// signature, with 32- or 64-bit sizes. It must repeat the entry's CRC-32 and
// sizes and fill the room exactly; 0 when it does not.
std::size_t DescriptorLength(const EntryHeader& entry, const unsigned char* bytes,
                             std::size_t room) {
    constexpr std::uint32_t DescriptorSignature = 0x08074B50;
    for (const bool signature : {true, false})
        for (const bool wide : {false, true}) {
            const std::size_t length = (signature ? 4 : 0) + 4 + (wide ? 16 : 8);
            if (length != room)
                continue;
            const unsigned char* field = bytes;
            if (signature && Load32(field) != DescriptorSignature)
                continue;
            field += signature ? 4 : 0;
            const std::uint64_t compressed = wide ? Load64(field + 4) : Load32(field + 4);
            const std::uint64_t uncompressed = wide ? Load64(field + 12) : Load32(field + 8);
            if (Load32(field) == entry.crc32 && compressed == entry.compressedSize &&
                uncompressed == entry.uncompressedSize)
                return length;
        }
    return 0;
}

} // namespace

bool ZipReader::OnlyListedBytes() const {
    std::vector<EntrySpan> spans;
    spans.reserve(entries_.size());
    for (const EntryHeader& entry : entries_) {
        const auto dataStart = DataOffset(entry);
        if (!dataStart || !LocalHeaderAgrees(entry))
            return false;
        spans.push_back({entry.localHeaderOffset, *dataStart + entry.compressedSize, &entry});
    }
    std::sort(spans.begin(), spans.end(),
              [](const EntrySpan& a, const EntrySpan& b) { return a.begin < b.begin; });
    const std::uint64_t prefix = PrefixSize();
    unsigned char start[4];
    if (prefix >= sizeof start && ReadAt(start, sizeof start, 0) &&
        Load32(start) == LocalHeaderSignature)
        return false; // an entry before the first listed one
    std::uint64_t position = prefix;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].begin != position)
            return false;
        position = spans[i].end;
        const std::uint64_t next = i + 1 < spans.size() ? spans[i + 1].begin : centralStart_;
        if (next == position || (spans[i].entry->flags & FlagDataDescriptor) == 0)
            continue;
        unsigned char descriptor[24];
        const std::uint64_t room = next - position;
        if (room > sizeof descriptor || !ReadAt(descriptor, room, position) ||
            DescriptorLength(*spans[i].entry, descriptor, room) == 0)
            return false;
        position = next;
    }
    if (position != centralStart_ || !AddFits(centralStart_, centralSize_, centralEnd_) ||
        centralStart_ + centralSize_ != centralEnd_)
        return false;
    // A ZIP64 end record reaches to its locator (its extensible data included).
    return zip64RecordEnd_ == 0 || centralEnd_ + zip64RecordSize_ == zip64RecordEnd_;
}

bool ZipReader::CheckLayout(LayoutProblem* problem) const {
    struct Span {
        std::uint64_t begin;
        std::uint64_t end;
        const EntryHeader* entry;
    };
    std::vector<Span> spans;
    spans.reserve(entries_.size());
    for (const EntryHeader& entry : entries_) {
        const auto dataStart = DataOffset(entry);
        if (!dataStart) {
            if (problem)
                *problem = {entry.name, false};
            return false;
        }
        spans.push_back({entry.localHeaderOffset, *dataStart + entry.compressedSize, &entry});
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) {
            if (problem)
                *problem = {spans[i].entry->name, true};
            return false;
        }
    return true;
}

} // namespace tarvex
