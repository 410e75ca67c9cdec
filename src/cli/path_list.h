// Archive paths read from a file or standard input (--files-from).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The paths in `text`: separated by NUL characters when it holds one (as from
// find -print0), otherwise one per line, a CR before the line feed (or at the
// end) taken as part of the line end. Empty items are dropped.
std::vector<std::string> SplitPathList(std::string_view text);

// Reads all of `path` ("-": standard input). False when it cannot be read.
bool ReadPathList(const std::string& path, std::vector<std::string>& paths);

} // namespace tarvex
