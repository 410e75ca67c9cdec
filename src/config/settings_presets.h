// Bundled variants of the settings, kept as comment lines of the settings
// file: "// FAST: KEY = VALUE" replaces KEY when the fast set is asked for.
// Readers of the file see comments; the measured values stay beside the
// settings they vary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The "KEY = VALUE" lines of the preset `name` ("FAST", "MAXIMUM": letter
// case ignored) in the file at `path`, in file order; empty when the file
// holds none or cannot be read.
std::vector<std::string> ReadPresetLines(const std::string& path, std::string_view name);

} // namespace tarvex
