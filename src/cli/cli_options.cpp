#include "cli/cli_options.h"

namespace tarvex {

CliOptions ParseCliOptions(const std::vector<std::string>& arguments) {
    CliOptions options;
    bool onlyPaths = false;
    for (const std::string& argument : arguments) {
        if (onlyPaths || argument.empty() || argument[0] != '-' || argument == "-") {
            options.paths.push_back(argument);
        } else if (argument == "--") {
            onlyPaths = true;
        } else if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "-V" || argument == "--version") {
            options.version = true;
        } else if (argument == "-q" || argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--stats") {
            options.stats = true;
        } else {
            options.error = "unknown option: " + argument;
            return options;
        }
    }
    return options;
}

std::string CliUsage() {
    return "Usage: tarvex-cli [options] [--] ARCHIVE.zip|FOLDER...\n"
           "Makes ZIP archives smaller without changing what they hold.\n"
           "\n"
           "Each archive is unpacked, packed again by the internal packer and by every\n"
           "packer named in tarvex.ini beside the program, and rebuilt from the smallest\n"
           "stored form of each file. The rebuilt archive is tested before it replaces\n"
           "the original. Folders are searched when WORK-RECURSIVE is on.\n"
           "\n"
           "Options:\n"
           "  -q, --quiet    no progress on standard error\n"
           "      --stats    end with what each candidate won and the time it took\n"
           "  -h, --help     show this text\n"
           "  -V, --version  show the version\n"
           "\n"
           "Standard output: one line per archive (status, saved bytes, path), then the\n"
           "total. Ctrl-C stops after the current step.\n"
           "Exit status: 0 all archives went well, 1 an archive failed, 2 start-up refused.\n";
}

} // namespace tarvex
