#include "foundation/stray_children.h"

#include "foundation/folder_entries.h"
#include "foundation/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvex {

OwnChildren& KeptChildren() {
    static OwnChildren kept;
    return kept;
}

void BecomeSubreaper() {
    static std::once_flag once;
    std::call_once(once, [] { prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

namespace {

// The parent's id and the process group of a process from its
// /proc/<pid>/stat; zeros when it cannot be read.
struct Lineage {
    pid_t parent = 0;
    pid_t group = 0;
};

Lineage LineageOf(std::string_view pid) {
    Lineage lineage;
    const UniqueFd fd(open(("/proc/" + std::string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return lineage;
    char text[512];
    const ssize_t got = read(fd.Get(), text, sizeof text - 1);
    if (got <= 0)
        return lineage;
    // "pid (name) state parent group ...": the name may hold anything, so
    // the fields are counted from its last ')'.
    const std::string_view stat(text, static_cast<std::size_t>(got));
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 4 >= stat.size())
        return lineage;
    std::size_t at = close + 4;
    for (pid_t* field : {&lineage.parent, &lineage.group}) {
        for (; at < stat.size() && stat[at] >= '0' && stat[at] <= '9'; ++at)
            *field = *field * 10 + (stat[at] - '0');
        ++at; // the space
    }
    return lineage;
}

// The children of this process that escaped a guardian: not one this
// process keeps and not in its own process group (where programs it starts
// otherwise, through system() say, stay).
std::vector<pid_t> StrayChildren(const OwnChildren& kept) {
    const pid_t self = getpid();
    const pid_t ownGroup = getpgrp();
    std::vector<pid_t> strays;
    ForEachFolderEntry("/proc", [&](std::string_view name) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos)
            return;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(name)));
        const Lineage lineage = LineageOf(name);
        if (lineage.parent == self && lineage.group != ownGroup &&
            std::find(kept.pids.begin(), kept.pids.end(), pid) == kept.pids.end())
            strays.push_back(pid);
    });
    return strays;
}

} // namespace

void EndStrayChildren() {
    OwnChildren& kept = KeptChildren();
    std::lock_guard lock(kept.mutex);
    // A stray's own children become this process's (a subreaper's) when it
    // ends: sweep again until a sweep finds none. The bound only keeps a
    // descendant that forks without end from holding the run here.
    for (int round = 0; round < 1000; ++round) {
        const std::vector<pid_t> strays = StrayChildren(kept);
        if (strays.empty())
            return;
        for (const pid_t pid : strays) {
            kill(pid, SIGKILL); // ours and unreaped: the id cannot be another's
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

} // namespace tarvex
