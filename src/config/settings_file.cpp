#include "config/settings_file.h"

#include <memory>

namespace tarvex {

namespace {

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
    std::string line;
    // Lines come trimmed; empty ones are not kept, and those past the limit
    // are never read.
    while (lines_.size() < lineLimit && ReadSettingsLine(file, line, true) == 1)
        if (!line.empty())
            lines_.push_back(std::move(line));
}

void SettingsLines::Load(const std::string& path, std::size_t lineLimit) {
    if (loaded_)
        return;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (file)
        LoadFrom(file.get(), lineLimit);
    loaded_ = true;
}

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
    for (++index; index < lines_.size(); ++index) {
        const std::string_view line = lines_[index];
        if (line.starts_with('['))
            return {};
        if (!StartsWithNoCase(line, key))
            continue;
        const std::string_view rest = line.substr(key.size());
        if (!rest.empty() && !IsSettingsSpace(rest.front()))
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return {};
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && IsSettingsSpace(value.front()))
            value.remove_prefix(1);
        return std::string(value);
    }
    return {};
}

std::string GetSettingValue(SettingsLines& lines, const std::string& path, std::string_view section,
                            std::string_view key, bool* sectionFound, std::size_t lineLimit) {
    lines.Load(path, lineLimit);
    return lines.Value(section, key, sectionFound);
}

} // namespace tarvex
