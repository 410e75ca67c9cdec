/*
 * Builds the JSON text for an archive's report. JsonString turns any byte string into a JSON
 * literal, using Utf8SequenceLength so that valid UTF-8 passes unchanged. JsonRow assembles the
 * object field by field in a fixed order, quoting each string through JsonString; the PNG and deep
 * fields are added only when their lists are filled or deep mode is on.
 */
#include "cli/json_row.h"

#include <cstdio>

namespace tarvex {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The lead byte sets the length and the allowed range of the second byte; later bytes need
    // only be 10xxxxxx. For E0 80 80 the second byte fails, since after E0 it must be A0 to BF;
    // C0, C1 and F5 upward are never leads.
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut short by the end of the input is invalid, so its bytes are escaped one by
    // one.
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

void AppendEscape(std::string& out, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", value);
    out += text;
}

} // namespace

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8SequenceLength(bytes, i);
            if (length == 0) {
                AppendEscape(out, 0xDC00 + c);
                ++i;
            } else {
                out.append(bytes.substr(i, length));
                i += length;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

namespace {

// A deep PNG entry's filter strategies (one per stream) and reduction.
std::string PngEntryFields(const ArchiveReport& report, std::size_t i) {
    // No fields when the entry has no filter list, which also covers an index past the end. A
    // filled list reads deepPngReductions at the same index, so that list must reach it.
    if (i >= report.deepPngFilters.size() || report.deepPngFilters[i].empty())
        return {};
    std::string fields = ",\"png_filters\":[";
    for (std::size_t s = 0; s < report.deepPngFilters[i].size(); ++s)
        fields += std::string(s == 0 ? "" : ",") + JsonString(report.deepPngFilters[i][s]);
    fields += "],\"png_reduction\":" + JsonString(report.deepPngReductions[i]);
    return fields;
}

} // namespace

std::string JsonRow(const ArchiveReport& report, bool dryRun) {
    // Indexed by the numeric value of report.state, so the words must stay in the enum's order.
    static constexpr const char* States[] = {"done", "error", "skipped"};
    std::string row = "{\"path\":" + JsonString(report.path);
    if (report.queued)
        row += ",\"queue_index\":" + std::to_string(report.index);
    row += ",\"status\":\"" + std::string(States[static_cast<int>(report.state)]) + "\"";
    row += ",\"bytes_before\":" + std::to_string(report.bytesBefore);
    row += ",\"bytes_after\":" + std::to_string(report.bytesAfter);
    // Signed: an archive that grew gives a negative number, e.g. 1000 before and 1010 after gives
    // -10.
    row += ",\"saved\":" + std::to_string(static_cast<std::int64_t>(report.bytesBefore) -
                                          static_cast<std::int64_t>(report.bytesAfter));
    row += ",\"winners\":{";
    for (std::size_t i = 0; i < report.winners.size(); ++i) {
        if (i != 0)
            row += ',';
        row += JsonString(report.winners[i].first) + ":" + std::to_string(report.winners[i].second);
    }
    row += '}';
    if (!report.pngFilters.empty()) {
        row += ",\"png_filters\":[";
        for (std::size_t i = 0; i < report.pngFilters.size(); ++i)
            row += std::string(i == 0 ? "" : ",") +
                   "{\"stream\":" + JsonString(report.pngFilters[i].first) +
                   ",\"filters\":" + JsonString(report.pngFilters[i].second) + "}";
        row += "]";
        if (!report.pngReduction.empty())
            row += ",\"png_reduction\":" + JsonString(report.pngReduction);
    }
    if (report.deep) {
        row += ",\"deep_saved\":" + std::to_string(report.deepSaved);
        row += ",\"deep_entries\":[";
        for (std::size_t i = 0; i < report.deepEntries.size(); ++i)
            row += std::string(i != 0 ? "," : "") +
                   "{\"name\":" + JsonString(report.deepEntries[i].first) +
                   ",\"kind\":" + JsonString(report.deepEntries[i].second) +
                   PngEntryFields(report, i) + "}";
        row += ']';
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", report.seconds);
    row += std::string(",\"seconds\":") + seconds;
    row += std::string(",\"dry_run\":") + (dryRun ? "true" : "false");
    // A failure always carries its message, even an empty one; a skip only when it has a reason.
    if (report.state == ArchiveState::Failed ||
        (report.state == ArchiveState::Skipped && !report.message.empty()))
        row += ",\"message\":" + JsonString(report.message);
    row += '}';
    return row;
}

} // namespace tarvex
