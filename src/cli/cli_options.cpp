/*
 * Turns the argument list into a CliOptions record through getopt_long. ParseCliOptions builds an
 * argv of its own, reads one option at a time and hands each to TakeOption, which sets a flag or
 * field or records a one-line error. The loop stops at the first error, and the remaining
 * arguments become paths only when none was recorded. Long options without a letter are numbered
 * from 256 up, so a code alone tells a letter from a long name.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>

namespace tarvex {

namespace {

constexpr unsigned MaxJobs = 1024;

// Long options without a short form get numbers above any character.
enum LongOnly : int {
    Stats = 256,
    Json,
    Config,
    WorkDir,
    FilesFrom,
    Fast,
    Maximum,
    KeepOrder,
    Deep,
};

// The leading ':' makes getopt_long return ':' instead of '?' for a missing value, so the two
// errors get different messages; only j and o take a value.
constexpr char ShortOptions[] = ":hVqnrj:o:";

// Each entry maps a long name to the code TakeOption switches on: the letter where a short form
// exists, a LongOnly number otherwise. The all-null entry ends the table, which is why OptionName
// checks known.name.
constexpr option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"recursive", no_argument, nullptr, 'r'},
    {"jobs", required_argument, nullptr, 'j'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"stats", no_argument, nullptr, Stats},
    {"json", no_argument, nullptr, Json},
    {"config", required_argument, nullptr, Config},
    {"work-dir", required_argument, nullptr, WorkDir},
    {"files-from", required_argument, nullptr, FilesFrom},
    {"fast", no_argument, nullptr, Fast},
    {"max", no_argument, nullptr, Maximum},
    {"keep-order", no_argument, nullptr, KeepOrder},
    {"deep", no_argument, nullptr, Deep},
    {nullptr, 0, nullptr, 0},
};

// Accepts only a whole decimal number in [1, MaxJobs]: "8" passes, "8x" stops before the end, "0"
// and "2000" fail the range. jobs can be left changed on a false return (after "8x" it holds 8).
bool ParseJobs(const std::string& text, unsigned& jobs) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, jobs);
    return failure == std::errc() && stop == end && jobs >= 1 && jobs <= MaxJobs;
}

// The option as the user wrote it, for a message: "-j" or "--jobs".
std::string OptionName(int code, const char* written) {
    // A long-only code is named from the table with "--", a letter code with "-", so a missing
    // value for --jobs is reported as -j. Any other code falls back to the argument as written,
    // cut at '=' so "--x=1" shows as "--x".
    for (const option& known : LongOptions)
        if (known.name && known.val == code && code >= Stats)
            return std::string("--") + known.name;
    if (code > 0 && code < Stats)
        return std::string("-") + static_cast<char>(code);
    std::string name = written ? written : "";
    return name.substr(0, name.find('='));
}

// A repeated preset is accepted: --fast --fast is fine, while --fast --max records the error. The
// latest preset is stored either way.
void SetPreset(CliOptions& options, CliPreset preset) {
    if (options.preset != CliPreset::None && options.preset != preset)
        options.error = "--fast and --max exclude each other";
    options.preset = preset;
}

// Flags only ever turn on, so repeating one changes nothing; a repeated value option keeps its
// last value.
void TakeOption(CliOptions& options, int code, const std::string& value) {
    switch (code) {
    case 'h':
        options.help = true;
        break;
    case 'V':
        options.version = true;
        break;
    case 'q':
        options.quiet = true;
        break;
    case 'n':
        options.dryRun = true;
        break;
    case 'r':
        options.recursive = true;
        break;
    case Stats:
        options.stats = true;
        break;
    case Json:
        options.json = true;
        break;
    case KeepOrder:
        options.keepOrder = true;
        break;
    case Deep:
        options.deep = true;
        break;
    case Fast:
        SetPreset(options, CliPreset::Fast);
        break;
    case Maximum:
        SetPreset(options, CliPreset::Maximum);
        break;
    case Config:
        options.configFile = value;
        break;
    case WorkDir:
        options.workFolder = value;
        break;
    case FilesFrom:
        options.filesFrom = value;
        break;
    case 'o':
        // An empty value ("--output-dir=") is refused, since an empty outputFolder means archives
        // replaced in place.
        if (value.empty())
            options.error = "--output-dir needs a folder";
        options.outputFolder = value;
        break;
    case 'j':
        if (!ParseJobs(value, options.jobs))
            options.error = "--jobs needs a number from 1 to " + std::to_string(MaxJobs) +
                            ", not '" + value + "'";
        break;
    default:
        break;
    }
}

} // namespace

CliOptions ParseCliOptions(const std::vector<std::string>& arguments) {
    CliOptions options;
    // getopt_long reorders the pointers, never the texts.
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    // getopt_long starts at index 1, so a program name goes in front of the user's arguments.
    texts.emplace_back("tarvex-cli");
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // argv points into texts, which is not resized after this, so the pointers stay valid through
    // the loop.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());

    opterr = 0; // the messages are ours, one line each
    optind = 0; // a fresh scan, also when called more than once
    int code = 0;
    // The error check comes first, so after an error getopt_long is not called again.
    while (options.error.empty() &&
           (code = getopt_long(argc, argv.data(), ShortOptions, LongOptions, nullptr)) != -1) {
        // The argument the option stood in, for the messages.
        const char* written = argv[static_cast<std::size_t>(std::max(1, optind - 1))];
        if (code == '?') {
            // An optopt in the letter range names an unknown short letter; anything else is shown
            // as written, e.g. "unknown option: --colour".
            options.error = optopt > 0 && optopt < Stats
                                ? std::string("unknown option: -") + static_cast<char>(optopt)
                                : std::string("unknown option: ") + written;
        } else if (code == ':') {
            options.error = "option " + OptionName(optopt, written) + " needs a value";
        } else {
            TakeOption(options, code, optarg ? std::string(optarg) : std::string());
        }
    }
    // Whatever getopt_long left from optind on is a path: arguments it moved behind the options
    // and everything after "--". After an error paths stays empty.
    if (options.error.empty())
        for (int i = optind; i < argc; ++i)
            options.paths.emplace_back(argv[static_cast<std::size_t>(i)]);
    return options;
}

std::string CliUsageHint() {
    return "Try 'tarvex-cli --help'.";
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
           "  -o, --output-dir DIR  write each smaller archive into DIR under its own name\n"
           "                        and leave the original as it is; a name DIR holds\n"
           "                        already is not overwritten (that archive fails)\n"
           "  -r, --recursive       search folders named, whatever WORK-RECURSIVE says\n"
           "      --keep-order      keep the entries' order (KEEP-ORDER = 1)\n"
           "      --deep            make what the entries hold smaller too (DEEP = 1):\n"
           "                        nested archives, gzip, PNG, JPEG, each checked by its\n"
           "                        decoded content; entries a signature or hash list\n"
           "                        vouches for stay as they are\n"
           "      --fast            the settings' FAST: lines over the settings (about a\n"
           "                        third of the time, a little larger)\n"
           "      --max             the settings' MAXIMUM: lines over the settings (the\n"
           "                        smallest archives, never larger, about 2.6 times the\n"
           "                        processor time)\n"
           "      --json            one JSON object per archive on standard output\n"
           "      --config FILE     read the settings from FILE\n"
           "      --work-dir DIR    keep the scratch folders in DIR\n"
           "  -q, --quiet           no progress on standard error\n"
           "      --stats           end with what each candidate won and the time it took\n"
           "  -h, --help            show this text\n"
           "  -V, --version         show the version\n"
           "\n"
           "Settings: tarvex.ini beside the program when it is there (portable), otherwise\n"
           "$XDG_CONFIG_HOME/tarvex/tarvex.ini, made on the first start from the packaged\n"
           "default; the log goes to $XDG_STATE_HOME/tarvex/, the scratch folders to\n"
           "$XDG_CACHE_HOME/tarvex/. Several tarvex-cli, and a window, run side by side; each\n"
           "archive is worked on by one of them at a time.\n"
           "\n"
           "Standard output: one line per archive (status, saved bytes, path), and one per\n"
           "path named that is not processed, then the total. Ctrl-C stops after the\n"
           "current step, a second Ctrl-C at once.\n"
           "Exit status: 0 all archives went well, 1 an archive failed or a path named is\n"
           "missing or cannot be read, 2 start-up refused or a usage error.\n";
}

} // namespace tarvex
