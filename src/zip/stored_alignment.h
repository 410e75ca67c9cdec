// Stored entries whose data sit on a fixed boundary in the file, so that
// a reader can map them into memory in place (as zipalign leaves them). An
// archive that has them keeps them in its new form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvex {

class ZipReader;

// The boundary zipalign uses for every stored entry.
inline constexpr std::uint64_t MappingAlignment = 4;

// The data of every stored entry (folders and empty files included, as
// zipalign checks them) starts on a MappingAlignment boundary of the file,
// and there is at least one stored entry.
bool StoredDataAligned(const ZipReader& reader);

// The zero bytes that, added to a local extra field, move data that would
// start at `dataStart` onto the next `alignment` boundary.
std::size_t AlignmentPadding(std::uint64_t dataStart, std::uint64_t alignment);

} // namespace tarvex
