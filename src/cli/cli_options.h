// The command line of tarvex-cli, parsed into a plain record.
#pragma once

#include <string>
#include <vector>

namespace tarvex {

// A bundled set of settings named on the command line.
enum class CliPreset { None, Fast, Maximum };

struct CliOptions {
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool verbose = false; // per archive: sizes, time, the candidate that saved most
    bool stats = false;
    bool json = false;
    bool dryRun = false;
    bool recursive = false; // folders searched whatever WORK-RECURSIVE says
    bool keepOrder = false; // KEEP-ORDER on whatever the settings say
    bool deep = false;      // DEEP on whatever the settings say
    bool reduce = false;    // PNG-REDUCE on whatever the settings say
    CliPreset preset = CliPreset::None;
    unsigned jobs = 0;        // archives at once; 0: one per processor
    std::string configFile;   // --config, as given
    std::string workFolder;   // --work-dir, as given
    std::string filesFrom;    // --files-from, "-" for standard input
    std::string outputFolder; // --output-dir, as given; empty: archives replaced in place
    std::vector<std::string> paths;
    std::string error; // a usage error (one line), when not empty
};

// Options as getopt_long takes them: short ones bundled (-qn) or with their
// value joined (-j2), long ones with "=value" or the value apart, "--" ending
// the options; options and paths may come in any order. Long options are
// written whole ("--keep" is no --keep-order); --keep and -k, which mean
// "keep the original" to a gzip user, are usage errors pointing to -o.
// Errors are in the shown language.
CliOptions ParseCliOptions(const std::vector<std::string>& arguments);

// The help text (--help) and its first line alone, in the shown language.
std::string CliUsage();
std::string CliUsageLine();

// The line that follows a usage error.
std::string CliUsageHint();

} // namespace tarvex
