// The settings of one program run, read once at start-up and only read after.
#pragma once

#include "config/archive_types.h"
#include "config/settings_file.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvex {

inline constexpr std::size_t MaxPackers = 999;
inline constexpr std::string_view SettingsSection = "[TARVEX]";

// One external program: the file to start and its argument template.
struct PackerSpec {
    std::string executable;
    std::string commandTemplate;
};

struct AppSettings {
    std::string programFolder; // absolute, ends with '/'
    std::string workFolder;    // scratch folders; the program folder when empty
    std::string logFolder;     // tarvex.log; the program folder when empty
    // Not a key of the file: when set (absolute, ending with '/'), each
    // smaller archive is written there under its own name and the original
    // is left as it is.
    std::string outputFolder;
    // With an output folder: archives found below a folder named, by their
    // path, with their path below that folder ("lib/a.jar"); the others go
    // under their own name.
    std::map<std::string, std::string> outputNames;
    std::vector<PackerSpec> packers; // packerCount entries, in key-number order
    PackerSpec finalStep;
    std::string threadPriority = "NORMAL";
    bool sectionFound = false;
    bool workRecursive = false;
    bool skipInternZip = false;
    bool logFile = false;
    bool noBeep = false;
    bool setCurrentTime = false;
    bool showPackerWindow = false;
    bool skipReadOnly = false;
    bool skipArchive = false;
    bool setCurrentReadOnly = false;
    // The archive mark also on archives that are not replaced (no smaller
    // archive came out), so that SKIPARCHIVE passes them over next time;
    // off, such an archive is left exactly as it was.
    bool markUnchanged = false;
    // Every extra field and entry comment of an archive's entries kept (what
    // extractors read: times, owners, markers); off, only the Unicode Path
    // field stays.
    bool keepExtra = true;
    // The new archive keeps the original's entry order instead of sorting.
    bool keepOrder = false;
    // Built-in candidates beyond the zlib one; off unless switched on.
    bool internLibdeflate = false;
    bool internZopfli = false;
    int zopfliIterations = 15;
    // The iterations the settings file gives when a preset asks for more:
    // Zopfli runs them too and keeps, piece by piece, the smaller result, so
    // that the stronger settings are never worse; 0: none.
    int zopfliBaseIterations = 0;
    std::uint64_t zopfliMaxSize = 16u << 20;
    // Zopfli leaves a file to the others when libdeflate's fastest level
    // saves fewer than this many parts in a thousand of it; 0 tries all.
    unsigned zopfliSkipGain = 10;
    // Our own optimal parser (log mark OPT): rounds per block, at most, and
    // the largest file it packs. It leaves files to the others by
    // zopfliSkipGain as Zopfli does.
    bool internOptimal = false;
    int optimalIterations = 15;
    std::uint64_t optimalMaxSize = 16u << 20;
    unsigned engineThreads = 0; // 0: one per processor
    // MiB of memory the whole run may hold for decoded contents and the
    // engines' work; 0: half the machine's memory, at most 4 GiB.
    std::uint64_t memoryBudget = 0;
    // Seconds one candidate may take for one archive (a packer with its final
    // command, or a built-in engine); 0: no limit.
    std::uint64_t packerTimeout = 0;
    // A packer program (with the final command) may also take no more than
    // this many times what the internal zlib candidate took on the same
    // archive, and never less than packerTimeFloor seconds; 0: no such bound.
    std::uint64_t packerTimeFactor = 50;
    std::uint64_t packerTimeFloor = 120;
    // The file name endings taken as archives (ARCHIVE-TYPES).
    ArchiveTypes archiveTypes = DefaultArchiveTypes();
    // A last candidate made of the others' Deflate blocks (log mark BLK).
    bool internBlocks = false;
    // The deep mode: what entries hold (nested archives, gzip, PNG, JPEG)
    // made smaller too, checked by its decoded content (log mark DEP).
    bool deep = false;
    // How a PNG's rows are filtered (PNG-FILTERS): "KEEP" the file's own
    // filters, "FEW", "CHOOSE" (without the key) or "ALL" ways of filtering
    // them anew tried. Upper case.
    std::string pngFilters = "CHOOSE";
    // Lossless reductions of a PNG's pixel format (PNG-REDUCE).
    bool pngReduce = false;

    bool AnyEngine() const { return internLibdeflate || internZopfli || internOptimal; }
    const std::string& WorkFolder() const {
        return workFolder.empty() ? programFolder : workFolder;
    }
    const std::string& LogFolder() const { return logFolder.empty() ? programFolder : logFolder; }

    std::size_t PackerCount() const { return packers.size(); }
};

// The PNG-FILTERS values, the default first.
inline constexpr std::string_view PngFilterNames[] = {"CHOOSE", "KEEP", "FEW", "ALL"};
// The value named (letter case ignored), upper case; the default for any other.
std::string PngFiltersFromName(std::string_view name);

// A switch is on when its value is exactly "1".
bool DecodeSwitch(std::string_view value);

// A decimal number in [low, high]; `fallback` for anything else.
std::uint64_t DecodeNumber(std::string_view value, std::uint64_t fallback, std::uint64_t low,
                           std::uint64_t high);

// Fills every settings field from the table, in the documented order.
void ReadAppSettings(SettingsLines& lines, AppSettings& settings);
// The same, loading the table from the file at `settingsPath`.
AppSettings ReadAppSettings(const std::string& settingsPath, const std::string& programFolder);

// The priority value of a THREAD-PRIORITY name (case ignored); 0 when unknown.
int ThreadPriorityFromName(std::string_view name);

} // namespace tarvex
