#include "foundation/process_tree_time.h"

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvex {

namespace {

// A process with more descendants is not one a packer starts.
constexpr std::size_t MostProcesses = 4096;

// utime + stime + cutime + cstime of `pid`, in clock ticks; 0 when gone.
unsigned long long ProcessTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return 0;
    // The name in parentheses may hold anything, spaces too.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long total = 0;
    // Fields 3 to 13 come first: state, ids, flags and fault counts.
    for (int number = 3; number <= 17 && fields >> field; ++number)
        if (number >= 14)
            total += std::strtoull(field.c_str(), nullptr, 10);
    return total;
}

// The children of every thread of `pid`.
void AddChildren(pid_t pid, std::vector<pid_t>& found) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr)
        return;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream children(tasks + "/" + entry->d_name + "/children");
        for (long child = 0; children >> child && found.size() < MostProcesses;)
            found.push_back(static_cast<pid_t>(child));
    }
    closedir(folder);
}

} // namespace

std::chrono::milliseconds TreeProcessorTime(pid_t root) {
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (root <= 0 || ticksPerSecond <= 0)
        return std::chrono::milliseconds{0};
    std::vector<pid_t> tree{root};
    unsigned long long ticks = 0;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        ticks += ProcessTicks(tree[i]);
        AddChildren(tree[i], tree);
    }
    return std::chrono::milliseconds(ticks * 1000 /
                                     static_cast<unsigned long long>(ticksPerSecond));
}

} // namespace tarvex
