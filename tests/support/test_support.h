// Small helpers for tests: a scratch folder, files, and running commands.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvex::test {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
// Raw Deflate of `content` at zlib `level`: the zlib wrapping taken off.
std::string RawDeflate(const std::string& content, int level);
// A log's text without the time before each line.
std::string WithoutTimes(const std::string& log);
bool Exists(const std::string& path);
// Runs a shell command and gives its exit status (-1 when it did not end).
int Shell(const std::string& command);
// Runs a shell command and gives its standard output.
std::string ShellOutput(const std::string& command);
// Quotes a text for a shell command line.
std::string Quote(const std::string& text);
// Runs the independent checker: "same A B" compares names, CRCs and bytes of
// two archives; gives its exit status.
int ZipCheck(const std::string& arguments);
// An archive of the odd corpus (tests/data/odd, sources in its MANIFEST.tsv).
std::string OddArchive(const std::string& name);
// A text made fit to name a parameterised case: each run of bytes other than
// ASCII letters and digits becomes one underscore, none at either end
// ("/home/u/a.zip" gives "home_u_a_zip", "" gives "empty").
std::string CaseName(const std::string& text);
// unzip -t, 7zz t and Python's zipfile accept `archive`, and what unzip
// unpacks into `out` equals `tree`.
void ExpectEveryToolReadsBack(const std::string& archive, const std::string& tree,
                              const std::string& out);

// A second user, tarvex-other, for what another user of the machine can do
// (made as a system user when missing); empty unless this runs as root.
struct OtherUser {
    uid_t uid;
    gid_t gid;
    // The command line prefix that runs a command as that user alone.
    std::string Prefix() const;
};
std::optional<OtherUser> MakeOtherUser();

} // namespace tarvex::test
