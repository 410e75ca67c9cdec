// Turns a packer's command template into the argument vector of its process.
// No shell ever sees the result: the template is split into arguments first,
// and only then are the placeholders filled, so a file name always travels as
// one argument of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// Splits at blanks and tabs; double quotes group and are removed.
std::vector<std::string> SplitCommandTemplate(std::string_view commandTemplate);

// The names in `folder`, dot files included, sorted by their bytes, each as
// "./name" so that none can be taken for an option.
std::vector<std::string> FolderItemsAsArguments(const std::string& folder);

// arguments[0] is `program`. An argument that is exactly "%2" becomes the
// items of `workingFolder`; elsewhere "%1" becomes `archivePath` and "%2"
// becomes "*".
std::vector<std::string> ExpandCommand(const std::string& program, std::string_view commandTemplate,
                                       const std::string& archivePath,
                                       const std::string& workingFolder);

// Bytes the arguments of one program start may take: the system's limit less
// what the environment takes and a margin.
std::size_t ArgumentSpace();

// ExpandCommand split into several runs when its arguments would outgrow
// `space` bytes (each argument counted as the kernel counts it: its bytes,
// its NUL and its pointer): the items of "%2" are shared out over the runs,
// each adding to the same candidate archive (as `zip` and `7zz a` do), so the
// packer gets every item however many there are. One run when all fit.
std::vector<std::vector<std::string>> ExpandCommandInRuns(const std::string& program,
                                                          std::string_view commandTemplate,
                                                          const std::string& archivePath,
                                                          const std::string& workingFolder,
                                                          std::size_t space);

} // namespace tarvex
