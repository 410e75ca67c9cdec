#include "cli/cli_options.h"

#include <charconv>

namespace tarvex {

namespace {

constexpr unsigned MaxJobs = 1024;

// The value of "--name=value", or of "--name value" (taking the next
// argument); false when the argument is not this option.
bool OptionValue(const std::vector<std::string>& arguments, std::size_t& i, const std::string& name,
                 const std::string& shortName, std::string& value, std::string& error) {
    const std::string& argument = arguments[i];
    if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
        argument[name.size()] == '=') {
        value = argument.substr(name.size() + 1);
        return true;
    }
    if (argument != name && (shortName.empty() || argument != shortName))
        return false;
    if (i + 1 >= arguments.size()) {
        error = "option " + argument + " needs a value";
        return true;
    }
    value = arguments[++i];
    return true;
}

bool ParseJobs(const std::string& text, unsigned& jobs) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, jobs);
    return failure == std::errc() && stop == end && jobs >= 1 && jobs <= MaxJobs;
}

} // namespace

CliOptions ParseCliOptions(const std::vector<std::string>& arguments) {
    CliOptions options;
    bool onlyPaths = false;
    for (std::size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        std::string jobs;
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
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "-n" || argument == "--dry-run") {
            options.dryRun = true;
        } else if (OptionValue(arguments, i, "--config", "", options.configFile, options.error) ||
                   OptionValue(arguments, i, "--work-dir", "", options.workFolder, options.error) ||
                   OptionValue(arguments, i, "--files-from", "", options.filesFrom,
                               options.error)) {
        } else if (OptionValue(arguments, i, "--jobs", "-j", jobs, options.error)) {
            if (options.error.empty() && !ParseJobs(jobs, options.jobs))
                options.error = "--jobs needs a number from 1 to " + std::to_string(MaxJobs);
        } else {
            options.error = "unknown option: " + argument;
        }
    }
    return options;
}

std::string CliUsage() {
    return "Usage: tarvex-cli [options] [--] ARCHIVE.zip|FOLDER...\n"
           "Makes ZIP archives smaller without changing what they hold.\n"
           "\n"
           "Each archive is unpacked, packed again by the built-in packers and by every\n"
           "packer named in tarvex.ini, and rebuilt from the smallest stored form of each\n"
           "file. The rebuilt archive is tested before it replaces the original. Folders\n"
           "are searched when WORK-RECURSIVE is on. gzip and PNG files (with their endings\n"
           "in ARCHIVE-TYPES) get each Deflate stream re-packed by the built-in packers.\n"
           "\n"
           "Options:\n"
           "  -j, --jobs N          process N archives at once (default: one per processor)\n"
           "      --files-from FILE read more archive paths from FILE (- for standard input),\n"
           "                        one per line or separated by NUL characters\n"
           "  -n, --dry-run         build and test every new archive, report what would be\n"
           "                        saved, replace nothing\n"
           "      --json            one JSON object per archive on standard output\n"
           "      --config FILE     read the settings from FILE\n"
           "      --work-dir DIR    keep the scratch folders and the instance lock in DIR\n"
           "  -q, --quiet           no progress on standard error\n"
           "      --stats           end with what each candidate won and the time it took\n"
           "  -h, --help            show this text\n"
           "  -V, --version         show the version\n"
           "\n"
           "Settings: tarvex.ini beside the program when it is there (portable), otherwise\n"
           "$XDG_CONFIG_HOME/tarvex/tarvex.ini, made on the first start from the packaged\n"
           "default; the log goes to $XDG_STATE_HOME/tarvex/, the scratch folders to\n"
           "$XDG_CACHE_HOME/tarvex/. Instances with different work folders run side by side.\n"
           "\n"
           "Standard output: one line per archive (status, saved bytes, path), and one per\n"
           "path named that is not processed, then the total. Ctrl-C stops after the\n"
           "current step, a second Ctrl-C at once.\n"
           "Exit status: 0 all archives went well, 1 an archive failed or a path named is\n"
           "missing or cannot be read, 2 start-up refused.\n";
}

} // namespace tarvex
