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
    std::vector<std::string> paths;
    std::string error; // a usage error, when not empty
};

CliOptions ParseCliOptions(const std::vector<std::string>& arguments);

std::string CliUsage();

} // namespace tarvex
