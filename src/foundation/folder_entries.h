// Walking the names in one folder, "." and ".." left out, in the order the
// file system lists them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarvex {

// Calls `visit` with each name; false when the folder cannot be read.
bool ForEachFolderEntry(const std::string& folder,
                        const std::function<void(std::string_view name)>& visit);

} // namespace tarvex
