/*
 * Opens a folder by path and passes each name except the dot entries to a callback, closing the
 * stream on every return.
 */
#include "foundation/folder_entries.h"

#include <dirent.h>
#include <memory>

namespace tarvex {

bool ForEachFolderEntry(const std::string& folder,
                        const std::function<void(std::string_view name)>& visit) {
    struct Closer {
        void operator()(DIR* dir) const { closedir(dir); }
    };
    std::unique_ptr<DIR, Closer> dir(opendir(folder.c_str()));
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir.get())) {
        // The view points into readdir's buffer, so it is valid only until the next readdir.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            visit(name);
    }
    return true;
}

} // namespace tarvex
