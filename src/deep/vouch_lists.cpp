/*
 * Reads two kinds of list held in an archive that name entries together with their digests: a
 * manifest of name-value sections, and comma-separated rows whose second field holds a hash. Each
 * returns nothing rather than a partial list when any part fails to parse, so a caller can tell an
 * unread list from an empty one.
 */
#include "deep/vouch_lists.h"

#include <algorithm>
#include <cctype>

namespace tarvex {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           EqualsIgnoringCase(text.substr(text.size() - end.size()), end);
}

// The manifest's lines without their line ends (CRLF, LF or CR); the last
// one counts even without a line end.
std::vector<std::string_view> ManifestLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CRLF counts as one line end and a lone CR or LF as one each, so LF followed by CR leaves
        // an empty line between them, which ends a section.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

struct ManifestAttribute {
    std::string name;
    std::string value;
};

// One section's attributes: its lines with the continuations joined.
bool ReadAttributes(const std::vector<std::string_view>& lines,
                    std::vector<ManifestAttribute>& attributes) {
    for (const std::string_view line : lines) {
        // Lines here are never empty, because empty lines split the sections before this runs. A
        // leading space continues the last value with that one space dropped; a continuation
        // before any attribute fails the section.
        if (line.front() == ' ') {
            if (attributes.empty())
                return false;
            attributes.back().value.append(line.substr(1));
            continue;
        }
        const std::size_t colon = line.find(':');
        // Example: "Name: a/B.class" gives the name "Name" and the value "a/B.class"; a line with
        // no colon, or one that starts with a colon, fails.
        if (colon == std::string_view::npos || colon == 0)
            return false;
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        attributes.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return true;
}

// Adds the section's name when it carries a digest; false when the section
// is not understood.
bool NoteSection(const std::vector<std::string_view>& lines, bool mainSection,
                 std::vector<std::string>& names) {
    std::vector<ManifestAttribute> attributes;
    if (!ReadAttributes(lines, attributes))
        return false;
    std::vector<std::string> sectionNames; // more than one: each of them
    bool digest = false;
    for (ManifestAttribute& attribute : attributes) {
        // Attribute names match in any case, so "SHA-256-Digest" and "sha1-digest" both count.
        if (EqualsIgnoringCase(attribute.name, "Name"))
            sectionNames.push_back(std::move(attribute.value));
        else if (EndsWithIgnoringCase(attribute.name, "-Digest"))
            digest = true;
    }
    // The main section's digests are of other files; a later section with
    // a digest but no name vouches for something not known.
    if (!digest || (mainSection && sectionNames.empty()))
        return true;
    if (sectionNames.empty())
        return false;
    for (std::string& name : sectionNames)
        names.push_back(std::move(name));
    return true;
}

} // namespace

std::optional<std::vector<std::string>> ManifestDigestNames(std::string_view manifest) {
    std::vector<std::string> names;
    std::vector<std::string_view> section;
    bool mainSection = true;
    // Every section after the first is not main, whatever it holds; a run of blank lines calls
    // this on an empty section, which changes nothing.
    const auto endSection = [&] {
        if (section.empty())
            return true;
        const bool understood = NoteSection(section, mainSection, names);
        section.clear();
        mainSection = false;
        return understood;
    };
    for (const std::string_view line : ManifestLines(manifest)) {
        if (line.empty()) {
            if (!endSection())
                return std::nullopt;
            continue;
        }
        section.push_back(line);
    }
    // Closes the last section, which need not end with a blank line.
    if (!endSection())
        return std::nullopt;
    return names;
}

std::optional<std::vector<std::vector<std::string>>> CsvRows(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;     // inside a quoted part of the field
    bool fieldBegun = false; // the row has a field, even an empty one
    // A quote opens a quoted part only at a field's start; inside it a doubled quote stands for
    // one quote, and commas and line ends are kept. Example: a,"b,c" followed by CRLF gives the
    // row a | b,c.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                field.push_back(c);
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field.push_back(text[++i]);
            else
                quoted = false;
        } else if (c == '"' && field.empty()) {
            quoted = true;
            fieldBegun = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            fieldBegun = true;
        } else if (c == '\r' || c == '\n') {
            // A blank line gives no row, but a line holding only a comma gives two empty fields.
            if (fieldBegun || !field.empty()) {
                row.push_back(std::move(field));
                rows.push_back(std::move(row));
            }
            field.clear();
            row.clear();
            fieldBegun = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            field.push_back(c);
        }
    }
    // An unclosed quote makes the whole text unread.
    if (quoted)
        return std::nullopt;
    if (fieldBegun || !field.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::vector<std::string>> RecordHashedPaths(std::string_view record) {
    auto rows = CsvRows(record);
    if (!rows)
        return std::nullopt;
    std::vector<std::string> paths;
    // Example: "a.py,h,12" adds "a.py"; "RECORD,," has an empty second field and is skipped; a row
    // of one field makes the whole record unread.
    for (std::vector<std::string>& row : *rows) {
        if (row.size() < 2)
            return std::nullopt;
        if (!row[1].empty())
            paths.push_back(std::move(row[0]));
    }
    return paths;
}

} // namespace tarvex
