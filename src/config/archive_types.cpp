/*
 * Parses the ARCHIVE-TYPES value into normalized endings and matches paths against them.
 * ParseArchiveTypes splits the value on settings blanks, adds a missing leading dot, lowers ASCII
 * letters and drops repeats, keeping first-seen order. MatchArchiveType then picks the longest
 * listed ending that ends a path.
 */
#include "config/archive_types.h"

#include "config/settings_file.h"

#include <algorithm>

namespace tarvex {

ArchiveTypes DefaultArchiveTypes() {
    return {".zip"};
}

ArchiveTypes ParseArchiveTypes(std::string_view value) {
    ArchiveTypes types;
    std::size_t position = 0;
    while (position < value.size()) {
        if (IsSettingsSpace(value[position])) {
            ++position;
            continue;
        }
        std::size_t end = position;
        while (end < value.size() && !IsSettingsSpace(value[end]))
            ++end;
        std::string ending(value.substr(position, end - position));
        position = end;
        // A bare "." stays as it is and is dropped by the size check that follows.
        if (ending.front() != '.')
            ending.insert(ending.begin(), '.');
        if (ending.size() < 2)
            continue; // a lone dot names nothing
        // Only ASCII letters are lowered, which matches the dedup here and the case-ignoring match
        // later.
        for (char& c : ending)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (std::find(types.begin(), types.end(), ending) == types.end())
            types.push_back(std::move(ending));
    }
    // Both a blank value and one made only of lone dots give the default.
    return types.empty() ? DefaultArchiveTypes() : types;
}

std::string_view MatchArchiveType(std::string_view path, const ArchiveTypes& types) {
    std::string_view best;
    for (const std::string& ending : types) {
        // Endings no longer than the current best are skipped, so the longest one wins whatever
        // the list order, and of equal lengths the first wins.
        if (ending.size() <= best.size() || path.size() < ending.size())
            continue;
        if (EqualsNoCase(path.substr(path.size() - ending.size()), ending))
            best = ending;
    }
    return best;
}

} // namespace tarvex
