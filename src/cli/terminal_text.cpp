/*
 * Measures and shortens UTF-8 text by terminal columns. Glyphs decodes the text once into a list
 * of characters, each with its byte offset, byte length and column width, using DecodeAt and
 * CodePointWidth. Each public function then walks that list: DisplayWidth sums the widths,
 * CutToWidth keeps the longest prefix that fits, and ElideToWidth keeps a head and a tail around
 * "..." after an optional label. Because cuts are made only at glyph offsets, no character is
 * split. TerminalColumns is separate and asks the terminal itself for its width; nothing is shared
 * between calls.
 */
#include "cli/terminal_text.h"

#include <sys/ioctl.h>
#include <vector>

namespace tarvex {

namespace {

// Offset and length together give the byte range to keep or drop, so callers cut text only at
// character boundaries.
struct Glyph {
    std::size_t offset; // in the text
    std::size_t length; // bytes
    std::size_t width;  // columns
};

// The code point at `at` and its length; a lone byte where no valid
// sequence starts.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    // The lead byte gives the sequence length. Continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and
    // 0xF5 to 0xFF give 0 and fall back to a lone byte. For example, 0xE4 gives 3.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // A sequence cut off by the end of the text is also taken as one lone byte.
    if (length == 0 || at + length > text.size())
        return {lead, 1};
    // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07 for 4. Bytes
    // E4 B8 AD go 0x04, then 0x138, then 0x4E2D.
    char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        // Only the lead byte is consumed here, so the next byte is decoded afresh on the following
        // call.
        if ((byte(at + i) & 0xC0) != 0x80)
            return {lead, 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length};
}

std::size_t CodePointWidth(char32_t c) {
    // Zero-width ranges are tested before the wide ones.
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
        (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x20D0 && c <= 0x20FF))
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    // Everything else takes one column, including control characters and the lone bytes, whose
    // values all lie below 0x100.
    return wide ? 2 : 1;
}

std::vector<Glyph> Glyphs(std::string_view text) {
    std::vector<Glyph> glyphs;
    // DecodeAt returns a length of at least 1, so the loop always advances and ends.
    for (std::size_t at = 0; at < text.size();) {
        const auto [value, length] = DecodeAt(text, at);
        glyphs.push_back({at, length, CodePointWidth(value)});
        at += length;
    }
    return glyphs;
}

} // namespace

std::size_t DisplayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const Glyph& glyph : Glyphs(text))
        width += glyph.width;
    return width;
}

std::string CutToWidth(std::string_view text, std::size_t columns) {
    std::size_t width = 0;
    std::size_t end = 0;
    for (const Glyph& glyph : Glyphs(text)) {
        // The first glyph that would overflow stops the walk, so a wide character is left out
        // rather than split. With 2 columns, "a" followed by a wide character gives "a" and leaves
        // one column unused. Zero-width glyphs after a kept character still fit and are kept.
        if (width + glyph.width > columns)
            break;
        width += glyph.width;
        end = glyph.offset + glyph.length;
    }
    // Here end is 0 when nothing fits, which gives an empty string.
    return std::string(text.substr(0, end));
}

std::string ElideToWidth(std::string_view text, std::size_t columns) {
    if (DisplayWidth(text) <= columns)
        return std::string(text);
    constexpr std::string_view Dots = "...";
    // The label is everything up to and including the first ": "; labelEnd is its byte length, or
    // 0 when there is none. A label is kept only if at least 8 columns remain beyond it and the
    // dots.
    std::size_t labelEnd = text.find(": ");
    labelEnd = labelEnd == std::string_view::npos ? 0 : labelEnd + 2;
    std::string label = std::string(text.substr(0, labelEnd));
    // A label that leaves too little room for the rest goes as well.
    if (DisplayWidth(label) + Dots.size() + 8 > columns)
        label.clear(), labelEnd = 0;
    // Below 5 columns there is no room for dots plus text on both sides, so the front is simply
    // cut.
    if (columns < Dots.size() + 2)
        return CutToWidth(text, columns);
    // Glyph offsets here are relative to the body after the label, which is the same base that
    // head and tail use.
    const std::vector<Glyph> rest = Glyphs(text.substr(labelEnd));
    // This cannot underflow: a kept label passed the test above, and without a label columns is at
    // least 5.
    const std::size_t room = columns - DisplayWidth(label) - Dots.size();
    // The end (the file's name) gets the larger half.
    const std::size_t headRoom = room / 2 - (room % 2 == 0 && room > 0 ? 1 : 0);
    std::size_t tailRoom = room - headRoom;
    std::size_t head = 0;
    std::size_t headWidth = 0;
    for (const Glyph& glyph : rest) {
        if (headWidth + glyph.width > headRoom)
            break;
        headWidth += glyph.width;
        head = glyph.offset + glyph.length;
    }
    // Columns the head could not use, such as when a wide character did not fit at its edge, go to
    // the tail.
    tailRoom += headRoom - headWidth;
    std::size_t tail = text.size() - labelEnd;
    std::size_t tailWidth = 0;
    for (auto glyph = rest.rbegin(); glyph != rest.rend(); ++glyph) {
        // The tail grows backwards by whole glyphs and stops before reaching glyphs the head
        // already took, so no byte appears twice.
        if (tailWidth + glyph->width > tailRoom || glyph->offset < head)
            break;
        tailWidth += glyph->width;
        tail = glyph->offset;
    }
    const std::string_view body = text.substr(labelEnd);
    // The result takes at most label width plus headWidth plus 3 plus tailWidth columns, which is
    // no more than columns.
    return label + std::string(body.substr(0, head)) + std::string(Dots) +
           std::string(body.substr(tail));
}

std::size_t TerminalColumns(int fd) {
    winsize size{};
    // The call fails, for example, when the descriptor is not a terminal.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

} // namespace tarvex
