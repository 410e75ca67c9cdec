/*
 * Picks an archive's relative name below the output folder (an explicit mapping in the settings
 * wins over the bare file name) and builds that name's folders one component at a time, each
 * opened through the one before without following links.
 */
#include "worker/output_name.h"

#include "foundation/path_utils.h"
#include "foundation/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tarvex {

std::string OutputName(const AppSettings& settings, const std::string& archivePath) {
    const auto found = settings.outputNames.find(archivePath);
    return found != settings.outputNames.end() ? found->second : FileNamePart(archivePath);
}

bool MakeOutputFolders(const std::string& outputFolder, const std::string& name) {
    UniqueFd folder(open(outputFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 0;
    // The part after the last slash, the file name itself, is never made; a failed open ends the
    // loop and the result is false.
    for (std::size_t slash; folder && (slash = name.find('/', start)) != std::string::npos;
         start = slash + 1) {
        const std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (mkdirat(folder.Get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        folder.Reset(
            openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return static_cast<bool>(folder);
}

} // namespace tarvex
