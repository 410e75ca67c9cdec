#include "cli/cli_options.h"

#include "string_table.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <initializer_list>
#include <string_view>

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
    Reduce,
};

constexpr char ShortOptions[] = ":hVqvnrj:o:";

constexpr option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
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
    {"reduce", no_argument, nullptr, Reduce},
    {nullptr, 0, nullptr, 0},
};

bool ParseJobs(const std::string& text, unsigned& jobs) {
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, jobs);
    return failure == std::errc() && stop == end && jobs >= 1 && jobs <= MaxJobs;
}

// The option as the user wrote it, for a message: "-j" or "--jobs".
std::string OptionName(int code, const char* written) {
    if (written && std::string_view(written).starts_with("--")) {
        const std::string name = written;
        return name.substr(0, name.find('='));
    }
    for (const option& known : LongOptions)
        if (known.name && known.val == code && code >= Stats)
            return std::string("--") + known.name;
    if (code > 0 && code < Stats)
        return std::string("-") + static_cast<char>(code);
    std::string name = written ? written : "";
    return name.substr(0, name.find('='));
}

// A text of the table with its %s conversions filled in, in order.
std::string Filled(int id, std::initializer_list<std::string> values) {
    std::string text = Shown(id);
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

// "--keep", "-k" and their beginnings: a gzip or zstd user means "keep the
// original", which -o gives; never taken as --keep-order.
bool MeansKeep(std::string_view name) {
    return !name.empty() && std::string_view("keep").starts_with(name);
}

// The long option getopt_long took, as the user wrote it ("--keep" for
// --keep-order); `valueApart` when its value came as the next argument.
std::string_view WrittenLongName(char* const* argv, int optind, bool valueApart) {
    std::string_view written = argv[std::max(1, optind - (valueApart ? 2 : 1))];
    written.remove_prefix(std::min<std::size_t>(2, written.size()));
    return written.substr(0, written.find('='));
}

void SetPreset(CliOptions& options, CliPreset preset) {
    if (options.preset != CliPreset::None && options.preset != preset)
        options.error = Shown(IDS_CLI_PRESETS_EXCLUDE);
    options.preset = preset;
}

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
    case 'v':
        options.verbose = true;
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
    case Reduce:
        options.reduce = true;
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
        if (value.empty())
            options.error = Shown(IDS_CLI_OUTPUT_NEEDS_FOLDER);
        options.outputFolder = value;
        break;
    case 'j':
        if (!ParseJobs(value, options.jobs))
            options.error = Filled(IDS_CLI_BAD_JOBS, {std::to_string(MaxJobs), value});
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
    texts.emplace_back("tarvex-cli");
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());

    opterr = 0; // the messages are ours, one line each
    optind = 0; // a fresh scan, also when called more than once
    int code = 0;
    int found = -1;
    while (options.error.empty() &&
           (code = getopt_long(argc, argv.data(), ShortOptions, LongOptions, &found)) != -1) {
        // The argument the option stood in, for the messages.
        const char* written = argv[static_cast<std::size_t>(std::max(1, optind - 1))];
        const bool valueApart = optarg && optind >= 2 && optarg == argv[std::size_t(optind - 1)];
        const std::string_view longName =
            found >= 0 ? WrittenLongName(argv.data(), optind, valueApart) : std::string_view{};
        if (code == '?' && optopt == 'k') {
            options.error = Filled(IDS_CLI_NO_KEEP, {"-k"});
        } else if (code == '?') {
            std::string_view name = written;
            name.remove_prefix(std::min<std::size_t>(2, name.size()));
            options.error = optopt > 0 && optopt < Stats
                                ? Shown(IDS_CLI_UNKNOWN_OPTION) + "-" + static_cast<char>(optopt)
                            : MeansKeep(name.substr(0, name.find('=')))
                                ? Filled(IDS_CLI_NO_KEEP, {"--keep"})
                                : Shown(IDS_CLI_UNKNOWN_OPTION) + written;
        } else if (found >= 0 && longName != LongOptions[found].name) {
            // getopt_long takes any beginning of a name that fits one option
            // only; here only whole names count.
            options.error =
                MeansKeep(longName)
                    ? Filled(IDS_CLI_NO_KEEP, {"--keep"})
                    : Filled(IDS_CLI_WRITE_WHOLE, {"--" + std::string(longName),
                                                   std::string("--") + LongOptions[found].name});
        } else if (code == ':') {
            options.error = Filled(IDS_CLI_NEEDS_VALUE, {OptionName(optopt, written)});
        } else {
            TakeOption(options, code, optarg ? std::string(optarg) : std::string());
        }
        found = -1;
    }
    if (options.error.empty())
        for (int i = optind; i < argc; ++i)
            options.paths.emplace_back(argv[static_cast<std::size_t>(i)]);
    return options;
}

std::string CliUsageHint() {
    return Shown(IDS_CLI_TRY_HELP);
}

std::string CliUsageLine() {
    return Shown(IDS_CLI_USAGE_LINE);
}

std::string CliUsage() {
    return CliUsageLine() + "\n" + Shown(IDS_CLI_HELP);
}

} // namespace tarvex
