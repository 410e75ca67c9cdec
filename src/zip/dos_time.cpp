/*
 * Converts between time_t and the packed 16-bit DOS time and date fields in local time, clamping
 * to the range those fields can hold.
 */
#include "zip/dos_time.h"

namespace tarvex {

DosDateTime ToDosDateTime(std::time_t when) {
    std::tm local{};
    if (!localtime_r(&when, &local) || local.tm_year < 80)
        return {0, static_cast<std::uint16_t>((1 << 5) | 1)}; // 1980-01-01 00:00:00
    // The year is a 7-bit offset from 1980, so tm_year 207 is the last year it holds; any later
    // time becomes that year's final second.
    if (local.tm_year > 207)
        local = std::tm{59, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr};
    DosDateTime result;
    // Seconds are halved: 59 is stored as 29 and reads back as 58.
    result.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                             (local.tm_sec / 2));
    result.date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) |
                                             ((local.tm_mon + 1) << 5) | local.tm_mday);
    return result;
}

std::time_t FromDosDateTime(std::uint16_t time, std::uint16_t date) {
    std::tm local{};
    local.tm_year = ((date >> 9) & 0x7F) + 80;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = (time >> 11) & 0x1F;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    // A zero month or day would make mktime step back into the previous year or month, so both are
    // raised to the first; tm_isdst -1 lets mktime choose daylight time.
    if (local.tm_mon < 0)
        local.tm_mon = 0;
    if (local.tm_mday == 0)
        local.tm_mday = 1;
    const std::time_t result = std::mktime(&local);
    return result == static_cast<std::time_t>(-1) ? 0 : result;
}

} // namespace tarvex
