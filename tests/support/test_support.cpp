/*
 * Gives the tests a scratch folder, whole-file reads and writes, raw Deflate data, log text
 * without time stamps, and ways to run shell commands for their exit status or their output. The
 * scratch folder comes from mkdtemp and is removed through Shell. Every path these helpers put on
 * a command line passes through Quote first, so it reaches sh as one literal word. ZipCheck,
 * OddArchive and ExpectEveryToolReadsBack combine these with outside tools: unzip, 7zz and a
 * Python checker. MakeOtherUser finds or creates a second account, but only when the process runs
 * as root.
 */
#include "support/test_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace tarvex::test {

// mkdtemp replaces the six X's in place, which is why the pattern is a writable array and not a
// string literal; path_ takes the resulting folder name.
TempFolder::TempFolder() {
    char pattern[] = "/tmp/tarvex-test-XXXXXX";
    path_ = mkdtemp(pattern);
}

// Owner permissions are restored first so that folders a test made unreadable or unwritable can
// still be emptied; chmod's errors are discarded and the ';' lets rm run whatever chmod returned.
TempFolder::~TempFolder() {
    Shell("chmod -R u+rwx " + Quote(path_) + " 2>/dev/null; rm -rf " + Quote(path_));
}

void WriteFile(const std::string& path, const std::string& content) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement;
    // binary mode writes the bytes unchanged.
    std::ofstream(path, std::ios::binary) << content;
}

std::string RawDeflate(const std::string& content, int level) {
    // compressBound is the largest zlib stream compress2 can produce for this input; compress2
    // then lowers size to the real length.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
              level);
    // A zlib stream is a 2-byte header, the Deflate data and a 4-byte Adler-32 trailer, so
    // starting at 2 and taking size - 6 bytes keeps only the Deflate data: a 20-byte stream yields
    // its bytes 2 to 15.
    return packed.substr(2, size - 6);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string WithoutTimes(const std::string& log) {
    // The pattern takes a stamp of the form "YYYY-MM-DD hh:mm:ss " at a line start; multiline lets
    // ^ match after every newline, so every line loses its stamp, not just the first. Being
    // static, it is compiled once.
    static const std::regex time("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ",
                                 std::regex::multiline);
    return std::regex_replace(log, time, "");
}

bool Exists(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling symbolic link still counts as existing;
    // the error_code overload turns a failed lookup into false instead of an exception.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // A command ended by a signal has no exit status, so it gives -1, which can never equal the 0
    // of a success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellOutput(const std::string& command) {
    struct Closer {
        // pclose waits for the command to finish, so ShellOutput returns only after the command
        // has ended.
        void operator()(FILE* file) const { pclose(file); }
    };
    std::unique_ptr<FILE, Closer> pipe(popen(command.c_str(), "r"));
    std::string output;
    char buffer[4096];
    std::size_t got;
    // If popen failed, the null pipe ends the loop at once and the output is empty; otherwise
    // reading goes on until fread returns 0 at the end of the output.
    while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, got);
    return output;
}

std::string Quote(const std::string& text) {
    // Inside single quotes sh takes every byte literally; an embedded quote is closed, escaped and
    // reopened, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int ZipCheck(const std::string& arguments) {
    // Only the script path is quoted here; arguments go through unchanged, so callers must quote
    // the paths in them.
    return Shell("python3 " + Quote(TARVEX_ZIPCHECK) + " " + arguments);
}

std::string OddArchive(const std::string& name) {
    return std::string(TARVEX_ODD_ARCHIVES) + "/" + name;
}

std::string CaseName(const std::string& text) {
    std::string name;
    // gap is set only when a dropped byte follows a kept one, and an underscore is added only
    // before the next kept byte: leading and trailing runs add nothing, and "a..b" gives "a_b".
    bool gap = false;
    for (const char c : text) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!kept) {
            gap = !name.empty();
            continue;
        }
        if (gap)
            name += '_';
        gap = false;
        name += c;
    }
    return name.empty() ? "empty" : name;
}

void ExpectEveryToolReadsBack(const std::string& archive, const std::string& tree,
                              const std::string& out) {
    // The three checks use EXPECT so each tool's verdict is reported even if another fails;
    // unpacking uses ASSERT because diff has nothing to compare without it.
    EXPECT_EQ(Shell("unzip -tq " + Quote(archive) + " >/dev/null"), 0);
    EXPECT_EQ(Shell("7zz t " + Quote(archive) + " >/dev/null"), 0);
    EXPECT_EQ(ZipCheck("test " + Quote(archive)), 0);
    // mkdir fails if out already exists, so every call needs a new folder name.
    ASSERT_EQ(
        Shell("mkdir " + Quote(out) + " && cd " + Quote(out) + " && unzip -q " + Quote(archive)),
        0);
    EXPECT_EQ(Shell("diff -r " + Quote(tree) + " " + Quote(out)), 0);
}

std::string OtherUser::Prefix() const {
    // --clear-groups drops root's supplementary groups, so the command runs with only that user's
    // uid and gid.
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) +
           " --clear-groups ";
}

std::optional<OtherUser> MakeOtherUser() {
    // Only root can add an account and switch to it with setpriv; for anyone else there is no
    // second user.
    if (geteuid() != 0)
        return std::nullopt;
    const char* name = "tarvex-other";
    // useradd runs only when the name is missing; its output is discarded, and the second getpwnam
    // decides whether it worked.
    if (!getpwnam(name))
        Shell(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + name +
              " >/dev/null 2>&1");
    const passwd* user = getpwnam(name);
    if (!user)
        return std::nullopt;
    return OtherUser{user->pw_uid, user->pw_gid};
}

} // namespace tarvex::test
