// The records Tarvex writes: local headers, central records and end records.
// ZIP64 fields are added exactly where a value does not fit its 32- or 16-bit
// field; a value is never wrapped. Other extra records and comments are
// written as given, after the ZIP64 record.
#pragma once

#include "zip/entry_header.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

// True when the entry's sizes need a ZIP64 extra field in its local header.
bool LocalNeedsZip64(const EntryHeader& entry);

// The longest extra block a record can carry beside its ZIP64 record.
inline constexpr std::size_t MaxKeptExtraSize = 0xFFFF - 28;

// Local header for `entry` (flag bit 3 cleared) with the given name bytes.
std::string BuildLocalHeader(const EntryHeader& entry, std::string_view name, bool zip64,
                             std::string_view extra = {});

// Central record for `entry` (flag bit 3 cleared, disk 0) whose local header
// is at `localOffset`.
std::string BuildCentralRecord(const EntryHeader& entry, std::string_view name,
                               std::uint64_t localOffset, std::string_view extra = {},
                               std::string_view comment = {});

// End record with the archive comment, preceded by the ZIP64 end record and
// locator when needed.
std::string BuildEndRecords(std::uint64_t entryCount, std::uint64_t centralStart,
                            std::uint64_t centralSize, std::string_view comment = {});

} // namespace tarvex
