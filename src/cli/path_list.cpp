/*
 * Splits a list of archive paths, read whole from a file or standard input, into its separate
 * paths.
 */
#include "cli/path_list.h"

#include "foundation/fd_io.h"
#include "foundation/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

namespace tarvex {

std::vector<std::string> SplitPathList(std::string_view text) {
    // A single NUL anywhere switches the whole text to NUL separation, so line feeds then stay
    // inside the paths.
    const char separator = text.find('\0') != std::string_view::npos ? '\0' : '\n';
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        // A list written on another system ends its lines with CR LF.
        if (separator == '\n' && item.ends_with('\r'))
            item.remove_suffix(1);
        if (!item.empty())
            paths.emplace_back(item);
        // Past a trailing separator, start equals the size and the loop ends, so no empty item is
        // added.
        start = end + 1;
    }
    return paths;
}

bool ReadPathList(const std::string& path, std::vector<std::string>& paths) {
    UniqueFd opened;
    // With "-", opened stays empty, so standard input is read but never closed.
    int fd = STDIN_FILENO;
    if (path != "-") {
        opened.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!opened)
            return false;
        fd = opened.Get();
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ReadSome(fd, buffer, sizeof buffer);
        // On a read error nothing is appended, because paths only grow after the whole text has
        // been read.
        if (got < 0)
            return false;
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    for (std::string& item : SplitPathList(text))
        paths.push_back(std::move(item));
    return true;
}

} // namespace tarvex
