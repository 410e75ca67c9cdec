/*
 * Answers questions about a ZIP entry header: its name with backslashes turned into slashes,
 * whether it names a folder, and its Unix mode, taken from the upper 16 bits of the external
 * attributes.
 */
#include "archive/entry_header.h"

#include <sys/stat.h>

namespace tarvex {

std::string EntryHeader::NameText() const {
    std::string text = name;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

bool EntryHeader::IsDirectory() const {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::uint32_t EntryHeader::UnixMode() const {
    return externalAttributes >> 16;
}

bool EntryHeader::IsSymbolicLink() const {
    return (UnixMode() & S_IFMT) == S_IFLNK;
}

} // namespace tarvex
