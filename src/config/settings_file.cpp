/*
 * Turns a settings file into a table of cleaned, non-empty lines and answers lookups against it.
 * ReadSettingsLine reads one line byte by byte, drops the line end and any comment, and trims it.
 * LoadFrom keeps the lines that are left, together with their 1-based numbers in the file, in two
 * parallel vectors. Load and LoadFromText fill the table only once. Value and Override find the
 * first line that starts with the section text, then search for the key only up to the next line
 * that starts with '['. Lines put in by Override carry number 0, which lets the checker tell them
 * from file lines.
 */
#include "config/settings_file.h"

#include <memory>

namespace tarvex {

namespace {

// Lowers ASCII letters only, so bytes above 0x7F compare exactly.
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A quote counts unless the byte before it is a backslash; a quote at the
// start of the scanned text always counts. In UTF-8 the bytes '"', '/' and
// '\\' never occur inside a multibyte sequence, so a byte scan can never
// start a match in the middle of a character.
bool IsCountedQuote(std::string_view scan, std::size_t at) {
    return scan[at] == '"' && (at == 0 || scan[at - 1] != '\\');
}

// Used with unique_ptr so that the file is closed on every way out of a function; a null handle is
// never passed to fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool IsSettingsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimSettingsSpace(std::string_view text) {
    while (!text.empty() && IsSettingsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSettingsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// An empty prefix matches any text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (FoldAscii(text[i]) != FoldAscii(prefix[i]))
            return false;
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

// A "//" counts as quoted only when exactly one counted quote lies between the scan start and the
// "//"; any other count cuts the line there. For KEY = "a//b" // c, the first "//" has one quote
// before it, so the scan moves past the closing quote. The next "//" has none before it, so the
// result is KEY = "a//b" followed by a blank, which the caller trims. With an unclosed quote, the
// next round finds the same "//" at offset 0 and cuts the line there.
std::string StripSettingsComment(std::string_view line) {
    std::size_t scanStart = 0; // the scan text is line.substr(scanStart)
    for (;;) {
        const std::string_view scan = line.substr(scanStart);
        const std::size_t comment = scan.find("//");
        if (comment == std::string_view::npos)
            return std::string(line);
        unsigned quotes = 0;
        for (std::size_t i = 0; i < comment; ++i)
            if (IsCountedQuote(scan, i))
                ++quotes;
        scanStart += comment;
        if (quotes != 1)
            return std::string(line.substr(0, scanStart));
        // Inside a quoted text: look for the closing quote, stepping over
        // escaped ones.
        for (;;) {
            const std::string_view rest = line.substr(scanStart);
            const std::size_t quote = rest.find('"');
            if (quote == std::string_view::npos)
                break; // out of quotes: the scan text stays where it is
            if (quote > 0 && rest[quote - 1] == '\\') {
                scanStart += quote + 1; // escaped: move past it, keep looking
                continue;
            }
            scanStart += quote + 1; // closing quote: go on after it
            break;
        }
    }
}

// A last line without '\n' is still delivered, and end of file right after a '\n' gives 0. A read
// error gives -1 even when part of a line has been read, and that partial line is lost.
int ReadSettingsLine(std::FILE* file, std::string& line, bool stripComments) {
    line.clear();
    bool gotAny = false;
    for (;;) {
        const int c = std::getc(file);
        if (c == EOF) {
            if (std::ferror(file))
                return -1;
            if (!gotAny)
                return 0;
            break;
        }
        gotAny = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (stripComments)
        line = StripSettingsComment(line);
    line = std::string(TrimSettingsSpace(line));
    return 1;
}

void SettingsLines::LoadFrom(std::FILE* file, std::size_t lineLimit) {
    if (lineLimit == 0 || lineLimit > MaxSettingsLines)
        lineLimit = MaxSettingsLines;
    lines_.clear();
    numbers_.clear();
    std::string line;
    std::size_t number = 0;
    // Lines come trimmed; empty ones are not kept, and those past the limit
    // are never read.
    while (lines_.size() < lineLimit && ReadSettingsLine(file, line, true) == 1) {
        ++number;
        if (!line.empty()) {
            lines_.push_back(std::move(line));
            numbers_.push_back(number);
        }
    }
}

// loaded_ is set even when fopen fails, so a missing file stays an empty table and is not tried
// again. The "e" mode flag is the glibc close-on-exec extension.
void SettingsLines::Load(const std::string& path, std::size_t lineLimit) {
    if (loaded_)
        return;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (file)
        LoadFrom(file.get(), lineLimit);
    loaded_ = true;
}

// fmemopen needs a buffer of its own. The copy is declared before the file, so the file is closed
// before the copy is freed. Empty text is never opened and leaves the table empty but marked as
// loaded.
void SettingsLines::LoadFromText(std::string_view text, std::size_t lineLimit) {
    if (loaded_)
        return;
    std::string copy(text);
    std::unique_ptr<std::FILE, FileCloser> file(
        copy.empty() ? nullptr : fmemopen(copy.data(), copy.size(), "rb"));
    if (file)
        LoadFrom(file.get(), lineLimit);
    loaded_ = true;
}

// A line such as "= x" gives an empty key, so callers treat it as not KEY = VALUE.
std::string_view SettingsKeyOf(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {};
    return TrimSettingsSpace(line.substr(0, equals));
}

namespace {

// The line starts with `key`, followed by a blank or '=' (so that
// "PACKER-EXE" does not take "PACKER-EXE-1 = ...").
bool LineHasKey(std::string_view line, std::string_view key) {
    if (!StartsWithNoCase(line, key))
        return false;
    const std::string_view rest = line.substr(key.size());
    return rest.empty() || IsSettingsSpace(rest.front()) || rest.front() == '=';
}

} // namespace

// Starts on the line after the section header and stops at the next header. The first matching
// line wins, so a later duplicate is never seen by Value or Override.
std::size_t SettingsLines::KeyLine(std::size_t sectionIndex, std::string_view key) const {
    for (std::size_t index = sectionIndex + 1; index < lines_.size(); ++index) {
        if (lines_[index].starts_with('['))
            break;
        if (LineHasKey(lines_[index], key))
            return index;
    }
    return lines_.size();
}

// The first line that starts with `section` is the one used. Table lines are already trimmed, so
// only the blanks after '=' need removing. A bare "KEY" line matches the key but gives empty
// because it holds no '='.
std::string SettingsLines::Value(std::string_view section, std::string_view key,
                                 bool* sectionFound) const {
    if (sectionFound)
        *sectionFound = false;
    std::size_t index = 0;
    while (index < lines_.size() && !StartsWithNoCase(lines_[index], section))
        ++index;
    if (index == lines_.size())
        return {};
    if (sectionFound)
        *sectionFound = true;
    const std::size_t at = KeyLine(index, key);
    if (at == lines_.size())
        return {};
    const std::string_view line = lines_[at];
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {};
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && IsSettingsSpace(value.front()))
        value.remove_prefix(1);
    return std::string(value);
}

// When the section is missing, its header is appended with number 0; KeyLine then finds nothing,
// and the line goes right after the header at the end of the table. A replaced line also gets
// number 0, so SettingsWarnings no longer checks it. A new line goes first in its section, so
// KeyLine will find it before any other line of that key.
void SettingsLines::Override(std::string_view section, std::string_view keyValue) {
    const std::string_view key = SettingsKeyOf(keyValue);
    if (key.empty())
        return;
    std::size_t index = 0;
    while (index < lines_.size() && !StartsWithNoCase(lines_[index], section))
        ++index;
    if (index == lines_.size()) {
        lines_.emplace_back(section);
        numbers_.push_back(0);
    }
    const std::size_t at = KeyLine(index, key);
    const std::string line(TrimSettingsSpace(keyValue));
    if (at < lines_.size()) {
        lines_[at] = line;
        numbers_[at] = 0;
        return;
    }
    const auto offset = static_cast<std::ptrdiff_t>(index + 1);
    lines_.insert(lines_.begin() + offset, line);
    numbers_.insert(numbers_.begin() + offset, 0);
}

// The table loads only on the first call, so a different `path` on a later call is ignored.
std::string GetSettingValue(SettingsLines& lines, const std::string& path, std::string_view section,
                            std::string_view key, bool* sectionFound, std::size_t lineLimit) {
    lines.Load(path, lineLimit);
    return lines.Value(section, key, sectionFound);
}

} // namespace tarvex
