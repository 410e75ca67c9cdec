/*
 * Builds the argument vectors of packer processes without any shell: the template is split into
 * words first, then a word that is exactly "%2" becomes the sorted items of the working folder and
 * any other word has its "%1" and "%2" filled. ExpandCommandInRuns shares those items over several
 * vectors so that each stays within a byte budget. ArgumentSpace derives that budget from the
 * system's argument limit, less what the environment takes.
 */
#include "candidates/expand_command.h"

#include "foundation/folder_entries.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

// POSIX's array of the process environment; ArgumentSpace walks it because the environment uses up
// part of the same limit as the arguments.
extern char** environ;

namespace tarvex {

std::vector<std::string> SplitCommandTemplate(std::string_view commandTemplate) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : commandTemplate) {
        // A quote toggles grouping and marks an argument as begun even when nothing is in it, so
        // "" yields an empty argument and x"y z" yields xy z; an unclosed quote keeps the blanks
        // up to the end.
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // Only a begun argument is kept, so leading, trailing and repeated blanks add nothing.
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

std::vector<std::string> FolderItemsAsArguments(const std::string& folder) {
    std::vector<std::string> items;
    ForEachFolderEntry(
        folder, [&items](std::string_view name) { items.push_back("./" + std::string(name)); });
    std::sort(items.begin(), items.end()); // std::string compares bytes unsigned
    return items;
}

namespace {

// One pass, so that a "%2" inside the archive path stays as it is.
std::string FillPlaceholders(std::string_view argument, std::string_view archivePath) {
    std::string filled;
    // Example: "%%1" gives "%" followed by the archive path, because the first '%' is copied and
    // the second one starts the placeholder; "%3" and a trailing '%' stay as written.
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] == '%' && i + 1 < argument.size() &&
            (argument[i + 1] == '1' || argument[i + 1] == '2')) {
            filled += argument[i + 1] == '1' ? archivePath : std::string_view("*");
            ++i;
        } else {
            filled.push_back(argument[i]);
        }
    }
    return filled;
}

} // namespace

std::vector<std::string> ExpandCommand(const std::string& program, std::string_view commandTemplate,
                                       const std::string& archivePath,
                                       const std::string& workingFolder) {
    std::vector<std::string> arguments{program};
    for (std::string argument : SplitCommandTemplate(commandTemplate)) {
        if (argument == "%2") {
            // Each "%2" lists the folder again, so two of them give every item twice.
            for (std::string& item : FolderItemsAsArguments(workingFolder))
                arguments.push_back(std::move(item));
            continue;
        }
        arguments.push_back(FillPlaceholders(argument, archivePath));
    }
    return arguments;
}

namespace {

std::size_t ArgumentCost(const std::string& argument) {
    // Example on a 64-bit system: "./a.txt" costs 7 + 1 + 8 = 16 bytes.
    return argument.size() + 1 + sizeof(char*);
}

} // namespace

std::size_t ArgumentSpace() {
    const long limit = sysconf(_SC_ARG_MAX);
    std::size_t space = limit > 0 ? static_cast<std::size_t>(limit) : 131072;
    std::size_t environment = 0;
    for (char** variable = environ; variable && *variable; ++variable)
        environment += std::strlen(*variable) + 1 + sizeof(char*);
    // Example: a 2097152-byte limit and an environment costing 4000 bytes leave 2097152 - 65536 -
    // 4000 = 2027616; a margin larger than the limit gives 0, which is raised to the 32 KiB floor.
    const std::size_t margin = 64 * 1024 + environment;
    space = space > margin ? space - margin : 0;
    return std::max<std::size_t>(space, 32 * 1024);
}

std::vector<std::vector<std::string>> ExpandCommandInRuns(const std::string& program,
                                                          std::string_view commandTemplate,
                                                          const std::string& archivePath,
                                                          const std::string& workingFolder,
                                                          std::size_t space) {
    std::vector<std::string> before{program};
    std::vector<std::string> after;
    bool itemsFound = false;
    for (std::string argument : SplitCommandTemplate(commandTemplate)) {
        // Only the first "%2" splits the template into the words before it and the words after it;
        // the folder items go between them in every run.
        if (argument == "%2" && !itemsFound) {
            itemsFound = true;
            continue;
        }
        std::vector<std::string>& side = itemsFound ? after : before;
        if (argument == "%2") { // a second "%2": every item again, as ExpandCommand does
            for (std::string& item : FolderItemsAsArguments(workingFolder))
                side.push_back(std::move(item));
            continue;
        }
        side.push_back(FillPlaceholders(argument, archivePath));
    }
    // Without "%2" there is nothing to share out, so the single vector is returned whatever its
    // length.
    if (!itemsFound)
        return {ExpandCommand(program, commandTemplate, archivePath, workingFolder)};

    // Every run repeats the words before and after, so their cost is charged to each run up front.
    std::size_t fixed = sizeof(char*); // the closing null pointer
    for (const std::string& argument : before)
        fixed += ArgumentCost(argument);
    for (const std::string& argument : after)
        fixed += ArgumentCost(argument);
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> current = before;
    std::size_t used = fixed;
    bool holdsItems = false;
    auto finish = [&] {
        current.insert(current.end(), after.begin(), after.end());
        runs.push_back(std::move(current));
        current = before;
        used = fixed;
        holdsItems = false;
    };
    for (std::string& item : FolderItemsAsArguments(workingFolder)) {
        // A run is closed only once it holds an item, so an item too large even for an empty run
        // still gets a run of its own. Example: space 100, fixed 60 and items costing 16 give two
        // items a run, since a third would make 108.
        if (holdsItems && used + ArgumentCost(item) > space)
            finish();
        used += ArgumentCost(item);
        current.push_back(std::move(item));
        holdsItems = true;
    }
    // An empty folder still yields one run with no items, so the packer is started once.
    if (holdsItems || runs.empty())
        finish();
    return runs;
}

} // namespace tarvex
