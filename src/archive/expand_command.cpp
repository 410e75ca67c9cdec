/*
 * Turns a packer's command template into an argument vector for running a program. The template is
 * split on spaces and tabs outside double quotes. An argument that is exactly %2 becomes the
 * sorted list of the working folder's items, each written as ./name. Anywhere else, %1 becomes the
 * archive path and %2 a literal asterisk.
 */
#include "archive/expand_command.h"

#include "foundation/folder_entries.h"

#include <algorithm>

namespace tarvex {

std::vector<std::string> SplitCommandTemplate(std::string_view commandTemplate) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : commandTemplate) {
        // Quotes toggle quoting and are dropped, but they still start an argument, so "" yields an
        // empty argument. Example: a "b c" "" gives a, b c and an empty string.
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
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
    // Sorting gives the items a fixed order, whatever order the folder listing returns.
    std::sort(items.begin(), items.end()); // std::string compares bytes unsigned
    return items;
}

namespace {

// One pass, so that a "%2" inside the archive path stays as it is.
std::string FillPlaceholders(std::string_view argument, std::string_view archivePath) {
    std::string filled;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] == '%' && i + 1 < argument.size() &&
            (argument[i + 1] == '1' || argument[i + 1] == '2')) {
            // A %2 embedded in a longer argument becomes an asterisk: -x%2 gives -x*.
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
    // The resolved program comes first, as the first argument of the vector.
    std::vector<std::string> arguments{program};
    for (std::string argument : SplitCommandTemplate(commandTemplate)) {
        // Only an argument that is exactly %2 expands to the folder's items.
        if (argument == "%2") {
            for (std::string& item : FolderItemsAsArguments(workingFolder))
                arguments.push_back(std::move(item));
            continue;
        }
        arguments.push_back(FillPlaceholders(argument, archivePath));
    }
    return arguments;
}

} // namespace tarvex
