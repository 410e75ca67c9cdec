// MS-DOS date and time fields, read and written in local time.
#pragma once

#include <cstdint>
#include <ctime>

namespace tarvex {

struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// Seconds are kept in two-second steps; years before 1980 become 1980.
DosDateTime ToDosDateTime(std::time_t when);
std::time_t FromDosDateTime(std::uint16_t time, std::uint16_t date);

} // namespace tarvex
