/*
 * Checks that every stored entry's data, located through the reader's local headers, already
 * starts on the mapping boundary, and computes the zero padding that moves a data start onto one.
 */
#include "zip/stored_alignment.h"

#include "zip/zip_reader.h"

namespace tarvex {

bool StoredDataAligned(const ZipReader& reader) {
    bool anyStored = false;
    for (const EntryHeader& entry : reader.Entries()) {
        if (entry.method != MethodStored)
            continue;
        const auto dataStart = reader.DataOffset(entry);
        // An entry whose local header fails the reader's checks has no offset and counts as
        // unaligned.
        if (!dataStart || *dataStart % MappingAlignment != 0)
            return false;
        anyStored = true;
    }
    return anyStored;
}

std::size_t AlignmentPadding(std::uint64_t dataStart, std::uint64_t alignment) {
    if (alignment <= 1)
        return 0;
    // With dataStart 10 and alignment 4: (4 - 2) % 4 = 2; the outer modulo turns an aligned
    // start's 4 into 0.
    return static_cast<std::size_t>((alignment - dataStart % alignment) % alignment);
}

} // namespace tarvex
