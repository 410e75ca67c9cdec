// The result log: one entry per finished archive and the run's total,
// appended in UTF-8 with LF line ends, every line after the time it was
// written. Several runs may share one log (one per work folder, or several
// archives at once): each entry is written whole under an exclusive lock, so
// entries never mix. A log that would grow past its cap is kept compressed
// as NAME.1.gz (the older ones moving on to NAME.2.gz ... up to the number
// kept, the oldest then dropped) and a new log starts. When the log cannot be
// opened the run goes on without it.
#pragma once

#include "foundation/unique_fd.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvex {

class ResultLog {
  public:
    // One archive of 40,000 files writes about 4 MB (a line per file).
    static constexpr std::uint64_t DefaultSizeCap = std::uint64_t{16} << 20;
    static constexpr int DefaultKept = 5;

    // Opens (creating) folder + "tarvex.log" for appending; neither it nor
    // the rotated names are followed when they are symbolic links.
    bool Open(const std::string& folder, std::uint64_t sizeCap = DefaultSizeCap,
              int kept = DefaultKept);
    bool IsOpen() const { return fd_.Valid(); }
    // Writes the text and a line feed, each line that is not empty after
    // the local time ("2026-12-16 01:40:00 "); failures are swallowed.
    void WriteEntry(const std::string& text);
    // The text with `stamp` before each line that is not empty.
    static std::string Stamped(std::string_view text, std::string_view stamp);
    void Close();

    // A path or entry name as the log shows it: control characters and the
    // backslash escaped ("\n", "\x07", "\\"), so that no name can start a
    // line of its own.
    static std::string Escape(std::string_view text);

    // The texts of the four entries.
    static std::string SkipEntry(const std::string& status, const std::string& archivePath,
                                 const std::string& message);
    static std::string ErrorEntry(const std::string& archivePath, const std::string& message);
    static std::string DoneEntry(const std::string& archivePath, const std::string& savedText,
                                 const std::string& report);
    static std::string TotalEntry(const std::string& totalText);

  private:
    // Keeps the full log compressed as NAME.1.gz, the older ones moved on;
    // false (nothing changed) when that cannot be done. Under the log's lock.
    bool Rotate();
    // (Re)opens the log by its name in the folder; false when it cannot.
    bool OpenByName();
    // With the log locked: true while its name still holds the open file
    // (another run may have rotated it meanwhile).
    bool StillNamed() const;

    UniqueFd folder_;
    UniqueFd fd_;
    int kept_ = DefaultKept;
    std::uint64_t sizeCap_ = DefaultSizeCap;
};

} // namespace tarvex
