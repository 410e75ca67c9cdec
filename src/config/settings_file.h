// The settings file parser: an INI-like format with "//" comments that may
// stand inside quoted text, sections and keys matched without regard to
// letter case, and a fixed table of at most 32768 cleaned lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

inline constexpr std::size_t MaxSettingsLines = 32768;

// Gives 1 when a line was delivered, 0 at the end of the file, -1 on a read
// error. The line has its line end removed, its comment removed when
// `stripComments` is set, and is trimmed.
int ReadSettingsLine(std::FILE* file, std::string& line, bool stripComments);

// Removes a "//" comment from one line, respecting quoted text.
std::string StripSettingsComment(std::string_view line);

// The cleaned, non-empty lines of one settings file. Values keep their letter
// case; sections and keys compare without regard to it.
class SettingsLines {
  public:
    // Loads once; later calls do nothing. A limit of 0 or above 32768 means
    // 32768. A file that cannot be opened leaves the table empty.
    void Load(const std::string& path, std::size_t lineLimit = 0);
    // Loads from text (for tests and the fuzz target) the same way.
    void LoadFromText(std::string_view text, std::size_t lineLimit = 0);

    bool Loaded() const { return loaded_; }
    std::size_t Count() const { return lines_.size(); }
    const std::string& Line(std::size_t index) const { return lines_[index]; }
    // Where line `index` stood in the file, counted from 1; 0 for a line
    // put in by Override.
    std::size_t LineNumber(std::size_t index) const { return numbers_[index]; }

    // Puts `keyValue` ("KEY = VALUE") in `section` in place of the key's
    // line there, or first in the section when the key has none; a missing
    // section is added. Only lines of that form are taken.
    void Override(std::string_view section, std::string_view keyValue);

    // The value of `key` in `section` ("[NAME]"), or empty. `sectionFound`
    // tells whether the section exists, whether or not the key does.
    std::string Value(std::string_view section, std::string_view key,
                      bool* sectionFound = nullptr) const;

  private:
    void LoadFrom(std::FILE* file, std::size_t lineLimit);

    // The index of the first line of `key` in the section that starts at
    // line `sectionIndex`, or Count().
    std::size_t KeyLine(std::size_t sectionIndex, std::string_view key) const;

    std::vector<std::string> lines_;   // at most MaxSettingsLines
    std::vector<std::size_t> numbers_; // each line's number in the file
    bool loaded_ = false;
};

// Loads the table from `path` on its first use, then looks the key up.
std::string GetSettingValue(SettingsLines& lines, const std::string& path, std::string_view section,
                            std::string_view key, bool* sectionFound = nullptr,
                            std::size_t lineLimit = 0);

// The key of a "KEY = VALUE" line (blanks around '=' optional), trimmed;
// empty when the line holds no '=' or nothing before it.
std::string_view SettingsKeyOf(std::string_view line);

// Whitespace as the parser knows it: blank, tab, CR, LF, VT, FF.
bool IsSettingsSpace(char c);
std::string_view TrimSettingsSpace(std::string_view text);
// ASCII-only case folding comparisons; other bytes compare unsigned.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace tarvex
