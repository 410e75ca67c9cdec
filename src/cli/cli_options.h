// The command line of tarvex-cli, parsed into a plain record.
#pragma once

#include <string>
#include <vector>

namespace tarvex {

struct CliOptions {
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool stats = false;
    bool json = false;
    bool dryRun = false;
    unsigned jobs = 0;      // archives at once; 0: one per processor
    std::string configFile; // --config, as given
    std::string workFolder; // --work-dir, as given
    std::string filesFrom;  // --files-from, "-" for standard input
    std::vector<std::string> paths;
    std::string error; // a usage error, when not empty
};

CliOptions ParseCliOptions(const std::vector<std::string>& arguments);

std::string CliUsage();

} // namespace tarvex
