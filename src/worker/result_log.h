// The result log: one entry per finished archive and the run's total,
// appended in UTF-8 with LF line ends. Several runs may share one log (one
// per work folder, or several archives at once): each entry is written whole
// under an exclusive lock, so entries never mix. When the log cannot be
// opened the run goes on without it.
#pragma once

#include "foundation/unique_fd.h"

#include <string>
#include <string_view>

namespace tarvex {

class ResultLog {
  public:
    // Opens (creating) folder + "tarvex.log" for appending.
    bool Open(const std::string& folder);
    bool IsOpen() const { return fd_.Valid(); }
    // Writes the text and a line feed; failures are swallowed.
    void WriteEntry(const std::string& text);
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
    UniqueFd fd_;
};

} // namespace tarvex
