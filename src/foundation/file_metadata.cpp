#include "foundation/file_metadata.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tarvex {

namespace {

constexpr const char* ArchiveMark = "user.tarvex.archive";

std::vector<std::string> AttributeNames(int fd) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t got = flistxattr(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == ERANGE)
            continue; // an attribute came meanwhile
        if (got < 0)
            return {};
        std::vector<std::string> names;
        std::string_view list(buffer.data(), static_cast<std::size_t>(got));
        while (!list.empty()) {
            const std::size_t end = list.find('\0');
            names.emplace_back(list.substr(0, end));
            list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        }
        return names;
    }
    return {};
}

void CopyAttribute(int sourceFd, int targetFd, const std::string& name) {
    const ssize_t size = fgetxattr(sourceFd, name.c_str(), nullptr, 0);
    if (size < 0)
        return;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = fgetxattr(sourceFd, name.c_str(), value.data(), value.size());
    if (got >= 0)
        fsetxattr(targetFd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0);
}

} // namespace

bool CopyFileMetadata(int sourceFd, const FileIdentity& source, int targetFd,
                      const MetadataChoice& choice) {
    // The owner first: changing it clears set-user-ID bits and capabilities,
    // which the steps after it put back.
    if (fchown(targetFd, source.owner, source.group) != 0)
        fchown(targetFd, static_cast<uid_t>(-1), source.group);
    const std::vector<std::string> names = AttributeNames(sourceFd);
    for (const std::string& name : names)
        if (name != ArchiveMark)
            CopyAttribute(sourceFd, targetFd, name);
    // What the new file got without asking goes: above all the access ACL
    // that a folder's default ACL gives every new file in it. Security
    // labels are the system's to give.
    for (const std::string& name : AttributeNames(targetFd))
        if (name != ArchiveMark && !name.starts_with("security.") &&
            std::find(names.begin(), names.end(), name) == names.end())
            fremovexattr(targetFd, name.c_str());
    if (choice.archiveMark)
        fsetxattr(targetFd, ArchiveMark, "1", 1, 0); // no user attributes: nothing to mark
    // After the ACL: setting the mode updates the ACL's mask and owner entries
    // to what the original's mode says, which is what the original's ACL held.
    bool ok = fchmod(targetFd, static_cast<mode_t>(source.mode & 07777)) == 0;
    timespec times[2] = {source.accessTime, source.modificationTime};
    if (choice.currentTime)
        times[0].tv_nsec = times[1].tv_nsec = UTIME_NOW;
    ok = futimens(targetFd, times) == 0 && ok;
    return ok;
}

} // namespace tarvex
