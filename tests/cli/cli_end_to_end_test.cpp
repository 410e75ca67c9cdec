// tarvex-cli as a real process, with real and fake packers, on real archives.
#include "config/settings_check.h"
#include "config/settings_presets.h"
#include "support/test_support.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;
using test::WriteFile;

std::string ShellOutputTime(const std::string& path) {
    std::string text = test::ShellOutput("date -r " + Quote(path) + " '+%Y-%m-%d %H:%M:%S'");
    if (!text.empty())
        text.pop_back();
    return text;
}

// A private installation: the program, its settings and a folder of archives.
class CliRun : public testing::Test {
  protected:
    void SetUp() override {
        // The program's own language unless a test says otherwise.
        unsetenv("LC_ALL");
        setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
        ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program_ / "tarvex-cli")), 0);
        Shell("mkdir -p " + Quote(data_ / "src/sub") + " " + Quote(data_ / "src/empty"));
        WriteFile(data_ / "src/a.txt", std::string(20000, 'a') + "end\n");
        WriteFile(data_ / "src/sub/b.txt", "b b b b b b b b b b b b b b b b b b\n");
        WriteFile(data_ / "src/c.bin", "tiny");
    }

    std::string Archive(const std::string& name) {
        const std::string path = data_ / name;
        Shell("cd " + Quote(data_ / "src") + " && zip -q -r -1 " + Quote(path) + " .");
        Shell("cp " + Quote(path) + " " + Quote(path + ".orig"));
        return path;
    }

    std::string FakePacker(const std::string& name, const std::string& body) {
        const std::string path = program_ / name;
        WriteFile(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    void Settings(const std::string& packers, const std::string& extra = "") {
        WriteFile(program_ / "tarvex.ini", "[TARVEX]\n" + packers + "LOGFILE = 1\n" + extra);
    }

    // Runs the program with a home of its own and no XDG folders set.
    int RunCli(const std::string& arguments, const std::string& program = "", bool quiet = true) {
        const int status = Shell(
            "env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME=" +
            Quote(home_.Path()) + " " + Quote(program.empty() ? program_ / "tarvex-cli" : program) +
            (quiet ? " -q " : " ") + arguments + " > " + Quote(program_ / "out.txt") + " 2> " +
            Quote(program_ / "err.txt"));
        output_ = ReadFile(program_ / "out.txt");
        errors_ = ReadFile(program_ / "err.txt");
        return status;
    }

    // Starts the program on one archive in the background, its rows going
    // to out.txt, so that a test can signal it.
    pid_t StartCli(const std::string& archive) { return StartCli(std::vector{archive}); }
    pid_t StartCli(const std::vector<std::string>& arguments) {
        std::vector<std::string> words{"tarvex-cli", "-q"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string program = program_ / "tarvex-cli";
        const std::string out = program_ / "out.txt";
        const pid_t child = fork();
        if (child == 0) {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return child;
    }

    std::string Log() { return test::WithoutTimes(ReadFile(program_ / "tarvex.log")); }
    // Scratch folders a run left under `folder`.
    std::string ScratchLeft(const std::string& folder) {
        return test::ShellOutput("ls -A " + Quote(folder) + " | grep tarvex-scratch-");
    }
    bool Unchanged(const std::string& path) { return ReadFile(path) == ReadFile(path + ".orig"); }
    bool SameContent(const std::string& path) {
        return test::ZipCheck("same " + Quote(path) + " " + Quote(path + ".orig")) == 0;
    }

    test::TempFolder program_;
    test::TempFolder data_;
    test::TempFolder home_;
    std::string output_;
    std::string errors_;
};

const std::string RealPackers = "PACKER-EXE-1 = 7zz\nPACKER-CMD-1 = a -tzip -mx=9 -bd %1 %2\n"
                                "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -9 -X -r -q %1 %2\n";

TEST_F(CliRun, RealPackersShrinkAndKeepEveryFile) {
    Settings(RealPackers, "THREAD-PRIORITY = IDLE\n");
    const std::string first = Archive("first.zip");
    const std::string second = Archive("Second.ZIP");
    ASSERT_EQ(RunCli(Quote(first) + " " + Quote(second) + " --stats --jobs 1"), 0) << errors_;
    EXPECT_NE(output_.find("done\t"), std::string::npos) << output_;
    EXPECT_NE(output_.find("\t" + second + "\n"), std::string::npos);
    EXPECT_NE(output_.find("candidate"), std::string::npos);
    for (const std::string& path : {first, second}) {
        EXPECT_TRUE(SameContent(path)) << path;
        EXPECT_LT(ReadFile(path).size(), ReadFile(path + ".orig").size());
        EXPECT_FALSE(test::Exists(path + ".cm_t"));
        EXPECT_EQ(Shell("unzip -tq " + Quote(path) + " >/dev/null"), 0);
    }
    const std::string log = Log();
    EXPECT_EQ(log.rfind(first + " (", 0), 0u) << log;
    EXPECT_NE(log.find("\n    a.txt  --> "), std::string::npos);
    EXPECT_NE(log.find("\n\n你总共节约了 "), std::string::npos);
    EXPECT_TRUE(log.ends_with(" 字节.\n--------\n"));
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
    EXPECT_EQ(test::ShellOutput("ls -A " + Quote(data_.Path()) + " | grep cm_t"), "");
}

// Standard error that is no terminal gets no progress, with one slot or
// several; the rows still reach standard output.
TEST_F(CliRun, NoProgressLinesWithoutATerminal) {
    Settings("PACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n");
    const std::string first = Archive("first.zip");
    const std::string second = Archive("second.zip");
    for (const char* jobs : {"1", "2"}) {
        ASSERT_EQ(Shell("env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME=" +
                        Quote(home_.Path()) + " " + Quote(program_ / "tarvex-cli") + " --jobs " +
                        jobs + " " + Quote(first) + " " + Quote(second) + " > " +
                        Quote(program_ / "out.txt") + " 2> " + Quote(program_ / "err.txt")),
                  0);
        EXPECT_EQ(ReadFile(program_ / "err.txt"), "") << jobs;
        const std::string rows = ReadFile(program_ / "out.txt");
        EXPECT_NE(rows.find("\t" + second + "\n"), std::string::npos) << rows;
    }
}

// Files named whose type is not among the ARCHIVE-TYPES get a row and a
// message; the others are processed.
TEST_F(CliRun, NamedFilesOfOtherTypesAreReported) {
    Settings(RealPackers, "ARCHIVE-TYPES = zip jar\n");
    const std::string archive = Archive("a.jar");
    WriteFile(data_ / "notes.txt", "text");
    WriteFile(data_ / "b.epub", "not taken here");
    ASSERT_EQ(
        RunCli(Quote(data_ / "notes.txt") + " " + Quote(archive) + " " + Quote(data_ / "b.epub")),
        0)
        << errors_;
    EXPECT_EQ(output_.rfind("skipped-type\t0\t" + (data_ / "notes.txt") + "\nskipped-type\t0\t" +
                                (data_ / "b.epub") + "\ndone\t",
                            0),
              0u)
        << output_;
    EXPECT_NE(errors_.find((data_ / "notes.txt") + ": 文件已跳过. 它的类型不在 ARCHIVE-TYPES 中."),
              std::string::npos)
        << errors_;
    EXPECT_TRUE(SameContent(archive));
    EXPECT_LT(ReadFile(archive).size(), ReadFile(archive + ".orig").size());
}

// One row a named path is expected to get, in text and in JSON. Paths are
// relative to the data folder; `shown` is the path as the text row shows it
// when it differs.
struct NamedRow {
    const char* status;
    const char* json;
    const char* path;
    const char* shown = nullptr;
};

struct NamedInputCase {
    const char* name;
    const char* setup;     // run in the data folder, which holds a.zip
    const char* arguments; // run in the data folder
    const char* settings;
    std::vector<NamedRow> rows;
    int exitStatus;
};

// Every row on standard output as "status<TAB>path", the saved bytes left out.
std::string TextRows(const std::string& output) {
    std::string rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        if (first != std::string::npos && second != std::string::npos)
            rows += line.substr(0, first) + line.substr(second) + "\n";
    }
    return rows;
}

// A text as a JSON string holds it.
std::string JsonQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
    // The escaped NUL of a printed name is a NUL in JSON.
    for (std::size_t at; (at = quoted.find("\\\\x00")) != std::string::npos;)
        quoted.replace(at, 5, "\\u0000");
    return quoted + "\"";
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    char digits[3];
    for (const char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        hex += digits;
    }
    return hex;
}

class NamedInputTest : public CliRun, public testing::WithParamInterface<NamedInputCase> {
  protected:
    // Runs in the data folder; as root, as nobody, to whom a folder without
    // permissions is as unreadable as to any user.
    int RunInData(const std::string& arguments, bool quiet) {
        std::string as;
        if (geteuid() == 0) {
            Shell("chown -R 65534:65534 " + Quote(program_.Path()) + " " + Quote(data_.Path()) +
                  " " + Quote(home_.Path()));
            as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        const int status = Shell(
            "cd " + Quote(data_.Path()) + " && " + as +
            "env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME=" +
            Quote(home_.Path()) + " " + Quote(program_ / "tarvex-cli") + (quiet ? " -q " : " ") +
            arguments + " > " + Quote(program_ / "out.txt") + " 2> " + Quote(program_ / "err.txt"));
        output_ = ReadFile(program_ / "out.txt");
        errors_ = ReadFile(program_ / "err.txt");
        return status;
    }
};

// Every path named that is not processed gets a row and its reason, in text
// and in JSON; a missing or unreadable one fails the run. No name can forge
// a row or reach the terminal unescaped.
TEST_P(NamedInputTest, EveryNamedPathGetsARow) {
    const NamedInputCase& c = GetParam();
    Settings("PACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n", c.settings);
    Archive("a.zip");
    ASSERT_EQ(Shell("cd " + Quote(data_.Path()) + " && " + c.setup), 0);
    std::string expectedText;
    std::string expectedJson;
    for (const NamedRow& row : c.rows) {
        expectedText += std::string(row.status) + "\t" + data_.Path() + "/" +
                        (row.shown ? row.shown : row.path) + "\n";
        expectedJson += std::string(row.json) + " " + Hex(data_ / row.path) + "\n";
    }

    // Not quiet: the action lines name the archives as well.
    EXPECT_EQ(RunInData(c.arguments, false), c.exitStatus) << errors_;
    EXPECT_EQ(TextRows(output_), expectedText) << output_;
    EXPECT_EQ(errors_.find('\x1b'), std::string::npos) << errors_;
    EXPECT_EQ(errors_.find("\nforged"), std::string::npos) << errors_;

    // Again with JSON rows: an archive done the first time is done again.
    EXPECT_EQ(RunInData("--json " + std::string(c.arguments), true), c.exitStatus) << errors_;
    WriteFile(program_ / "rows.py", R"(import json, os, sys
for line in open(sys.argv[1], encoding="utf-8", errors="surrogateescape"):
    row = json.loads(line)
    assert row["status"] == "done" or row["message"], row
    print(row["status"], os.fsencode(row["path"]).hex())
)");
    EXPECT_EQ(test::ShellOutput("python3 " + Quote(program_ / "rows.py") + " " +
                                Quote(program_ / "out.txt")),
              expectedJson)
        << output_;
}

const NamedInputCase NamedInputCases[] = {
    {"typo_and_missing",
     "true",
     "typo.zp nothere.txt gone.zip",
     "",
     {{"error", "error", "typo.zp"},
      {"error", "error", "nothere.txt"},
      {"error", "error", "gone.zip"}},
     1},
    {"other_type",
     "echo text > notes.txt",
     "notes.txt a.zip",
     "",
     {{"skipped-type", "skipped", "notes.txt"}, {"done", "done", "a.zip"}},
     0},
    {"folder_not_searched",
     "mkdir d && cp a.zip d/",
     "d a.zip",
     "WORK-RECURSIVE = 0\n",
     {{"skipped-type", "skipped", "d"}, {"done", "done", "a.zip"}},
     0},
    {"unreadable_folder",
     "mkdir -p locked shut/in && cp a.zip locked/ && chmod 000 locked shut",
     "locked shut/in/x.txt a.zip",
     "WORK-RECURSIVE = 1\n",
     {{"error", "error", "locked"}, {"error", "error", "shut/in/x.txt"}, {"done", "done", "a.zip"}},
     1},
    {"unreadable_folder_inside",
     "mkdir -p tree/open tree/locked && mv a.zip tree/open/ && chmod 000 tree/locked",
     "tree",
     "WORK-RECURSIVE = 1\n",
     {{"error", "error", "tree/locked"}, {"done", "done", "tree/open/a.zip"}},
     1},
    {"crlf_list",
     "printf '%s\\r\\n' \"$PWD/a.zip\" \"$PWD/gone.txt\" > list && printf 'notes\\r\\n' > "
     "notes.txt",
     "--files-from list notes.txt",
     "",
     {{"skipped-type", "skipped", "notes.txt"},
      {"error", "error", "gone.txt"},
      {"done", "done", "a.zip"}},
     1},
    {"forging_names",
     "touch \"$(printf 'x\\nforged\\t0\\tx\\033[2J.txt')\" && "
     "cp a.zip \"$(printf 'y\\nforged\\t0\\ty\\033[2J.zip')\"",
     "x*.txt y*.zip",
     "",
     {{"skipped-type", "skipped", "x\nforged\t0\tx\x1b[2J.txt", "x\\nforged\\t0\\tx\\x1b[2J.txt"},
      {"done", "done", "y\nforged\t0\ty\x1b[2J.zip", "y\\nforged\\t0\\ty\\x1b[2J.zip"}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, NamedInputTest, testing::ValuesIn(NamedInputCases),
                         [](const auto& row) { return std::string(row.param.name); });

// What is wrong with an archive that is not processed: the cause, in rows,
// on standard error and in JSON, in each language; never only "Extracting
// failed". Run as nobody, to whom a file without permissions is unreadable.
struct ReasonCase {
    const char* file; // in the folder refusal_archives.py writes, or made by `setup`
    const char* english;
    const char* chinese;
};

const ReasonCase ReasonCases[] = {
    {"not-zip.zip", "No end of central directory record: not a ZIP archive, or one cut short",
     "没有 ZIP 结尾记录 (end of central directory record): 不是 ZIP 压缩包, 或文件被截断"},
    {"cut-short.zip", "No end of central directory record: not a ZIP archive, or one cut short",
     "没有 ZIP 结尾记录 (end of central directory record): 不是 ZIP 压缩包, 或文件被截断"},
    {"truncated-entry.zip", "An entry's data ends early (the file is cut short): a.txt",
     "条目数据提前结束 (文件被截断): a.txt"},
    {"bad-crc.zip", "An entry's CRC-32 does not match its content: a.txt",
     "条目的 CRC-32 与内容不符: a.txt"},
    {"unreadable.zip", "Cannot be opened: Permission denied", "不能打开: 权限不够"},
    {"dangling.zip", "A symbolic link to a file that does not exist", "指向不存在的文件的符号链接"},
    {"parent.zip", "An entry name with '..', leading out of the folder: ../evil.txt",
     "条目名含有 '..', 会指向文件夹之外: ../evil.txt"},
    {"absolute.zip", "An absolute entry name: /etc/evil.txt", "条目名为绝对路径: /etc/evil.txt"},
    {"nul-name.zip", "An entry name with a NUL character: a\\x00b.txt",
     "条目名含有 NUL 字符: a\\x00b.txt"},
    {"link.zip", "A symbolic link entry, which is not unpacked: link",
     "符号链接条目, 不解压: link"},
    {"overlap.zip", "Two entries share bytes (overlapping entries): b.txt",
     "两个条目共用同一段数据 (条目重叠): b.txt"},
    {"deflate64.zip",
     "An entry packed with Deflate64 (only stored and Deflate entries are taken): a.txt",
     "条目使用 Deflate64 压缩方式 (只能处理存储和 Deflate): a.txt"},
    {"bzip2.zip", "An entry packed with BZip2 (only stored and Deflate entries are taken): a.txt",
     "条目使用 BZip2 压缩方式 (只能处理存储和 Deflate): a.txt"},
    {"lzma.zip", "An entry packed with LZMA (only stored and Deflate entries are taken): a.txt",
     "条目使用 LZMA 压缩方式 (只能处理存储和 Deflate): a.txt"},
    {"encrypted.zip", "An encrypted entry: a.txt", "加密的条目: a.txt"},
};

class ReasonTest : public NamedInputTest {};

TEST_F(ReasonTest, EachRefusalSaysWhy) {
    Settings("PACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n", "WORK-RECURSIVE = 1\n");
    ASSERT_EQ(Shell("python3 " + Quote(TARVEX_REFUSAL_ARCHIVES) + " " + Quote(data_.Path())), 0);
    ASSERT_EQ(Shell("cd " + Quote(data_.Path()) +
                    " && cp not-zip.zip unreadable.zip && chmod 000 unreadable.zip && "
                    "ln -s nowhere.zip dangling.zip && mkdir empty"),
              0);
    std::string arguments;
    for (const ReasonCase& c : ReasonCases)
        arguments += std::string(" ") + c.file;
    for (const bool chinese : {false, true}) {
        setenv("LC_ALL", chinese ? "zh_CN.UTF-8" : "C.UTF-8", 1);
        SCOPED_TRACE(chinese ? "Chinese" : "English");
        EXPECT_EQ(RunInData(arguments + " empty", true), 1) << errors_;
        std::string rows;
        for (const ReasonCase& c : ReasonCases) {
            const std::string path = data_ / c.file;
            const std::string reason = chinese ? c.chinese : c.english;
            rows += "error\t0\t" + path + "\n";
            EXPECT_NE(errors_.find("tarvex-cli: " + path + ": " + reason + "\n"), std::string::npos)
                << errors_;
        }
        // A named folder that holds nothing to work on gets a row too.
        EXPECT_EQ("skipped-type\t0\t" + (data_ / "empty") + "\n" + rows,
                  output_.substr(0, output_.find(chinese ? "你" : "You")));
        EXPECT_NE(errors_.find((data_ / "empty") + ": " +
                               (chinese ? "文件夹中没有 ARCHIVE-TYPES 类型的文件"
                                        : "The folder holds no file of the ARCHIVE-TYPES")),
                  std::string::npos)
            << errors_;
        EXPECT_EQ(errors_.find(chinese ? "解压缩文件失败" : "Extracting failed"),
                  std::string::npos);

        EXPECT_EQ(RunInData("--json" + arguments, true), 1) << errors_;
        for (const ReasonCase& c : ReasonCases) {
            std::string reason = chinese ? c.chinese : c.english;
            EXPECT_NE(output_.find(JsonQuoted(reason)), std::string::npos) << reason << output_;
        }
    }
    unsetenv("LC_ALL");
}

// What one language run shows: the locale (LC_ALL), LANGUAGE (null: unset)
// and the reason of a damaged archive in the language chosen.
// A file cut short loses its end records: said so in each language.
constexpr const char* NoEndRecordEnglish =
    "No end of central directory record: not a ZIP archive, or one cut short";
constexpr const char* NoEndRecordChinese =
    "没有 ZIP 结尾记录 (end of central directory record): 不是 ZIP 压缩包, 或文件被截断";

struct LanguageCase {
    const char* locale;
    const char* languageList;
    const char* reason;
    const char* total; // how the total line starts
};

const LanguageCase LanguageCases[] = {
    {"C", nullptr, NoEndRecordEnglish, "You saved "},
    {"en_US.UTF-8", nullptr, NoEndRecordEnglish, "You saved "},
    {"de_DE.UTF-8", nullptr, NoEndRecordEnglish, "You saved "},
    {"zh_CN.UTF-8", nullptr, NoEndRecordChinese, "你总共节约了 "},
    // LANGUAGE comes first, its first language with texts here counting...
    {"de_DE.UTF-8", "fr:zh_CN", NoEndRecordChinese, "你总共节约了 "},
    {"zh_CN.UTF-8", "en_GB:zh_CN", NoEndRecordEnglish, "You saved "},
    // ...but not under the C locale, as gettext reads it.
    {"C", "zh_CN", NoEndRecordEnglish, "You saved "},
};

// The rows for scripts are the same bytes in every locale (no thousands
// separator, ASCII status words); the reason of a failure reaches standard
// error (with -q too), the JSON "message" and the log in the user's language.
TEST_F(CliRun, RowsAreTheSameInEveryLocaleAndReasonsInTheUsersLanguage) {
    ASSERT_EQ(Shell("locale -a | grep -qx de_DE.utf8 && locale -a | grep -qx zh_CN.utf8"), 0)
        << "the locales of this test are missing (locales-all)";
    Settings("PACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n");
    std::string numbers;
    for (int i = 0; i < 30000; ++i)
        numbers += std::to_string(i * 7919 % 100003) + "\n";
    WriteFile(data_ / "src/numbers.txt", numbers);
    const std::string good = Archive("good.zip");
    const std::string broken = data_ / "broken.zip";
    WriteFile(broken, ReadFile(good).substr(0, 300));
    const std::string missing = data_ / "missing.zip";
    const std::string arguments = Quote(broken) + " " + Quote(good) + " " + Quote(missing);
    std::string firstRows;
    unsetenv("LC_MESSAGES");
    for (const LanguageCase& c : LanguageCases) {
        SCOPED_TRACE(std::string(c.locale) + " " + (c.languageList ? c.languageList : "-"));
        setenv("LC_ALL", c.locale, 1);
        if (c.languageList)
            setenv("LANGUAGE", c.languageList, 1);
        else
            unsetenv("LANGUAGE");
        Shell("cp " + Quote(good + ".orig") + " " + Quote(good) + " && rm -f " +
              Quote(program_ / "tarvex.log"));
        ASSERT_EQ(RunCli(arguments), 1) << errors_;
        const std::size_t total = output_.find(c.total);
        ASSERT_NE(total, std::string::npos) << output_;
        const std::string rows = output_.substr(0, total);
        if (firstRows.empty()) {
            EXPECT_TRUE(std::regex_match(rows, std::regex("error\t0\t" + broken +
                                                          "\ndone\t[1-9][0-9]{3,}\t" + good +
                                                          "\nerror\t0\t" + missing + "\n")))
                << rows;
            firstRows = rows;
        }
        EXPECT_EQ(rows, firstRows);
        EXPECT_NE(errors_.find("tarvex-cli: " + broken + ": " + c.reason + "\n"), std::string::npos)
            << errors_;
        EXPECT_NE(Log().find(broken + " -> " + c.reason + "\n"), std::string::npos) << Log();

        ASSERT_EQ(RunCli("--json --dry-run " + arguments), 1) << errors_;
        EXPECT_NE(output_.find("\"message\":\"" + std::string(c.reason) + "\""), std::string::npos)
            << output_;
        EXPECT_NE(errors_.find("tarvex-cli: " + broken + ": " + c.reason + "\n"), std::string::npos)
            << errors_;
    }
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
}

// Without -q and with standard error not a terminal, the total still comes
// once, on standard output.
TEST_F(CliRun, TheTotalComesOnce) {
    Settings("PACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n");
    const std::string archive = Archive("a.zip");
    for (const char* jobs : {"--jobs 1 ", "--jobs 2 "}) {
        ASSERT_EQ(RunCli(jobs + Quote(archive) + " " + Quote(Archive("b.zip")), "", false), 0);
        EXPECT_EQ(errors_.find("你总共节约了"), std::string::npos) << errors_;
        const std::size_t total = output_.find("你总共节约了");
        ASSERT_NE(total, std::string::npos) << output_;
        EXPECT_EQ(output_.find("你总共节约了", total + 1), std::string::npos) << output_;
    }
}

// Start-up refusals say why, in the user's language.
TEST_F(CliRun, StartUpRefusalsSayWhy) {
    setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
    const std::string archive = Archive("a.zip");
    Settings("");
    ASSERT_EQ(RunCli(Quote(archive)), 2);
    EXPECT_EQ(
        errors_.rfind("tarvex-cli: no packer program and no built-in packer switched on: ", 0), 0u)
        << errors_;
    WriteFile(program_ / "tarvex.ini", "");
    ASSERT_EQ(RunCli(Quote(archive)), 2);
    EXPECT_EQ(errors_.rfind("tarvex-cli: Missing or wrong: ", 0), 0u) << errors_;
    unsetenv("LC_MESSAGES");
}

struct FaultCase {
    const char* name;
    const char* packerBody;
    const char* reason; // in the log
};

class CliPackerFaultTest : public CliRun, public testing::WithParamInterface<FaultCase> {};

// A packer that fails costs its own candidate only: the log says why, the
// archive is done with the others.
TEST_P(CliPackerFaultTest, PackerIsLeftOutAndTheOthersGoOn) {
    FakePacker("fake", GetParam().packerBody);
    Settings("PACKER-EXE-1 = fake\nPACKER-CMD-1 = %1 %2\n"
             "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -9 -X -r -q %1 %2\n");
    const std::string archive = Archive("a.zip");
    ASSERT_EQ(RunCli(Quote(archive)), 0) << errors_;
    EXPECT_EQ(output_.rfind("done\t", 0), 0u) << output_;
    EXPECT_TRUE(SameContent(archive));
    EXPECT_LT(ReadFile(archive).size(), ReadFile(archive + ".orig").size());
    const std::string log = Log();
    EXPECT_NE(log.find("排除: " + archive + " -> 001 失败 (" + GetParam().reason),
              std::string::npos)
        << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("  --> ") != std::string::npos) { // never among the winners
            EXPECT_EQ(line.find("001"), std::string::npos) << line;
        }
    }
    EXPECT_FALSE(test::Exists(program_ / "_ext_001"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliPackerFaultTest,
    testing::Values(FaultCase{"ExitsNonZero", "exit 3", "退出码 3"},
                    FaultCase{"WritesNothing", "exit 0", "候选压缩包无法读取"},
                    FaultCase{"WritesNoZip", "echo junk > \"$1\"", "候选压缩包无法读取"},
                    FaultCase{"KilledBySignal", "kill -KILL $$", "退出码 137"},
                    // Bounded by a file size derived from the archive, not by time.
                    FaultCase{"WritesOnAndOn", "head -c 200000000 /dev/zero > \"$1\"",
                              "写出的文件超过大小限制"},
                    FaultCase{"DropsAnEntry",
                              "out=\"$1\"; shift; zip -q -r \"$out\" \"$@\" -x c.bin",
                              "缺少文件 c.bin"},
                    // Every name under a folder of its own.
                    FaultCase{"MangledNames",
                              "out=\"$1\"; shift; t=$(mktemp -d); cp -r \"$@\" \"$t\"; "
                              "cd \"$t\"/.. && zip -q -r \"$out\" \"${t##*/}\"; rm -rf \"$t\"",
                              "缺少文件 "}),
    [](const auto& row) { return std::string(row.param.name); });

// A packer that swaps a file it was given for a link loses its own
// candidate only: the files are unpacked anew for the packers and the
// built-in candidates after it, and the archive is done with them.
TEST_F(CliRun, APackerThatChangesItsInputLosesItsCandidateOnly) {
    FakePacker("swap", "rm -f a.txt && ln -s /etc/hostname a.txt && exec zip -9 -X -r -q \"$@\"");
    Settings("PACKER-EXE-1 = swap\nPACKER-CMD-1 = %1 %2\n"
             "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -9 -X -r -q %1 %2\n",
             "INTERN-LIBDEFLATE = 1\nINTERN-BLOCKS = 1\n");
    const std::string archive = Archive("a.zip");
    ASSERT_EQ(RunCli(Quote(archive)), 0) << errors_;
    EXPECT_EQ(output_.rfind("done\t", 0), 0u) << output_;
    EXPECT_TRUE(SameContent(archive));
    const std::string log = Log();
    EXPECT_NE(log.find("排除: " + archive + " -> 001 失败 (它改动了交给它的解压文件"),
              std::string::npos)
        << log;
    // The packer after it got the files as they were: nothing of it refused.
    EXPECT_EQ(log.find("refused 002"), std::string::npos) << log;
    EXPECT_EQ(log.find("拒绝 002"), std::string::npos) << log;
}

TEST_F(CliRun, DamagedArchivesFailAloneAndStayByteForByte) {
    Settings(RealPackers);
    const std::string broken = data_ / "broken.zip";
    const std::string good = Archive("good.zip");
    WriteFile(broken, ReadFile(good).substr(0, 300));
    Shell("cp " + Quote(broken) + " " + Quote(broken + ".orig"));
    ASSERT_EQ(RunCli(Quote(broken) + " " + Quote(good)), 1);
    EXPECT_EQ(output_.rfind("error\t0\t" + broken + "\ndone\t", 0), 0u) << output_;
    EXPECT_TRUE(Unchanged(broken));
    EXPECT_TRUE(SameContent(good));
    EXPECT_NE(Log().find("错误: " + broken + " -> " + NoEndRecordChinese + "\n\n"),
              std::string::npos)
        << Log();
}

TEST_F(CliRun, LeftoverBackupIsNeverTouched) {
    Settings(RealPackers);
    const std::string archive = Archive("a.zip");
    WriteFile(archive + ".cm_old", "an earlier run's only copy");
    ASSERT_EQ(RunCli(Quote(archive)), 1);
    EXPECT_TRUE(Unchanged(archive));
    EXPECT_EQ(ReadFile(archive + ".cm_old"), "an earlier run's only copy");
    EXPECT_NE(Log().find(" -> 不能替换旧的 ZIP 文件\n"), std::string::npos);
    EXPECT_EQ(test::ShellOutput("ls -A " + Quote(data_.Path()) + " | grep cm_t"), "");
}

TEST_F(CliRun, ReadOnlyArchivesAreSkippedWhenAsked) {
    Settings(RealPackers, "SKIPREADONLY = 1\nSETCURRENTREADONLY = 1\n");
    const std::string readOnly = Archive("ro.zip");
    const std::string writable = Archive("rw.zip");
    chmod(readOnly.c_str(), 0444);
    ASSERT_EQ(RunCli(Quote(readOnly) + " " + Quote(writable)), 0);
    EXPECT_EQ(output_.rfind("skipped-readonly\t0\t" + readOnly + "\ndone\t", 0), 0u) << output_;
    EXPECT_TRUE(Unchanged(readOnly));
    EXPECT_NE(Log().find("SKIPPED-R: " + readOnly + " -> 文件已跳过. 它是只读属性的.\n\n"),
              std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(writable.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u); // replaced: read-only again removed
}

TEST_F(CliRun, TimesOwnerAndPermissionsOfAReplacedArchiveStay) {
    Settings(RealPackers);
    const std::string archive = Archive("a.zip");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(archive.c_str(), 65534, 65534), 0);
    }
    chmod(archive.c_str(), 0600);
    Shell("touch -d '2011-02-03 04:05:06' " + Quote(archive));
    ASSERT_EQ(RunCli(Quote(archive)), 0);
    struct stat info {};
    ASSERT_EQ(stat(archive.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_FALSE(Unchanged(archive)); // it was replaced
    EXPECT_EQ(ShellOutputTime(archive), "2011-02-03 04:05:06");
}

// Stopped by SIGINT or SIGTERM, the run ends with 128 + the signal's number,
// as the shell shows a program that signal ended.
TEST_F(CliRun, StopDuringAPackerAbandonsTheArchive) {
    const std::string marker = program_ / "started";
    FakePacker("slow", "touch " + Quote(marker) + "; sleep 2; exit 0");
    Settings(
        "PACKER-EXE-1 = slow\nPACKER-CMD-1 = %1 %2\nPACKER-EXE-2 = slow\nPACKER-CMD-2 = %1 %2\n");
    const std::string archive = Archive("a.zip");
    for (const auto& [signal, exitStatus] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        Shell("rm -f " + Quote(marker) + " " + Quote(program_ / "tarvex.log"));
        const pid_t child = StartCli(archive);
        for (int i = 0; i < 500 && !test::Exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(test::Exists(marker));
        kill(child, signal); // the packer, in its own group, runs on to its end
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), exitStatus);
        EXPECT_EQ(ReadFile(program_ / "out.txt"), "你总共节约了 0 字节.\n"); // no row
        EXPECT_TRUE(Unchanged(archive));
        EXPECT_EQ(ScratchLeft(program_.Path()), "");
        EXPECT_EQ(Log(), "\n你总共节约了 0 字节.\n--------\n");
    }
}

// After a stop the archives no worker reached still get their rows: "not
// started", with the reason; the ones at work when it came get none.
TEST_F(CliRun, ArchivesAStopDidNotReachGetRows) {
    const std::string marker = program_ / "started";
    FakePacker("slow", "touch " + Quote(marker) + "; sleep 2; exit 0");
    Settings("PACKER-EXE-1 = slow\nPACKER-CMD-1 = %1 %2\n");
    std::vector<std::string> archives;
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        archives.push_back(Archive(name));
    for (const auto& [jobs, started] : {std::pair{"-j1", 1u}, std::pair{"-j2", 2u}}) {
        SCOPED_TRACE(jobs);
        Shell("rm -f " + Quote(marker));
        std::vector<std::string> arguments{jobs, "--json"};
        arguments.insert(arguments.end(), archives.begin(), archives.end());
        const pid_t child = StartCli(arguments);
        for (int i = 0; i < 500 && !test::Exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(test::Exists(marker));
        // The second slot has taken its archive before the first packer's second.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 143);
        std::string expected;
        for (std::size_t i = started; i < archives.size(); ++i)
            expected += "\\{\"path\":\"" + archives[i] +
                        "\",\"status\":\"skipped\",.*\"message\":\"未开始: 运行已被停止\"\\}\n";
        const std::string rows = ReadFile(program_ / "out.txt");
        EXPECT_TRUE(std::regex_match(rows, std::regex(expected))) << rows;
        for (const std::string& archive : archives)
            EXPECT_TRUE(Unchanged(archive));
    }
    Shell("rm -f " + Quote(marker));
    archives.insert(archives.begin(), "-j1");
    const pid_t child = StartCli(archives);
    for (int i = 0; i < 500 && !test::Exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(ReadFile(program_ / "out.txt"), "not-started\t0\t" + archives[2] +
                                                  "\nnot-started\t0\t" + archives[3] +
                                                  "\n你总共节约了 0 字节.\n");
}

// Gone, or a zombie no one has reaped yet: either way it runs no more.
bool Ended(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

bool AllEnded(const std::string& pidFile) {
    const std::string pids = ReadFile(pidFile);
    bool ended = true;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < pids.size();) {
        const std::size_t end = pids.find('\n', at);
        if (end == std::string::npos)
            break;
        const pid_t pid = static_cast<pid_t>(std::stoi(pids.substr(at, end - at)));
        for (int i = 0; i < 200 && !Ended(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = Ended(pid) && ended;
        ++lines;
        at = end + 1;
    }
    return ended && lines > 0;
}

// A packer that never ends, working all the while, with a child of its own;
// both ids go to `pids`.
std::string EndlessBody(const std::string& pids) {
    return "echo $$ >> " + Quote(pids) + "; sleep 1000 & echo $! >> " + Quote(pids) +
           "; while :; do :; done";
}

// An archive that would not get smaller but was touched while it was
// examined gets no mark that would pass it over next time: it is named as
// changed meanwhile.
TEST_F(CliRun, UnchangedArchiveTouchedMeanwhileIsNotMarked) {
    Settings(RealPackers, "");
    const std::string archive = Archive("a.zip");
    ASSERT_EQ(RunCli(Quote(archive)), 0) << errors_; // now as small as it gets
    const std::string packed = ReadFile(archive);
    FakePacker("toucher", "touch -r " + Quote(archive) + " " + Quote(archive) +
                              "; exec zip -9 -X -r -q \"$@\"");
    Settings("PACKER-EXE-1 = toucher\nPACKER-CMD-1 = %1 %2\n", "");
    EXPECT_EQ(RunCli(Quote(archive)), 1) << errors_;
    EXPECT_EQ(output_.rfind("error\t0\t" + archive, 0), 0u) << output_;
    EXPECT_NE(Log().find("被别的程序改动"), std::string::npos) << Log();
    EXPECT_EQ(ReadFile(archive), packed);
}

TEST_F(CliRun, CandidatesPastTheTimeLimitAreLeftOut) {
    const std::string pids = program_ / "pids";
    FakePacker("endless", EndlessBody(pids));
    // Zopfli with many iterations on many small files: far more than a second.
    for (int i = 0; i < 60; ++i)
        Shell("seq " + std::to_string(i) + " 1000 > " + Quote(data_ / "src/n" + std::to_string(i)));
    Settings("PACKER-EXE-1 = endless\nPACKER-CMD-1 = %1 %2\n"
             "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -9 -X -r -q %1 %2\n",
             "PACKER-TIMEOUT = 1\nINTERN-ZOPFLI = 1\nZOPFLI-ITERATIONS = 200\n");
    const std::string first = Archive("first.zip");
    const std::string second = Archive("second.zip");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli(Quote(first) + " " + Quote(second)), 0) << errors_;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(output_.rfind("done\t", 0), 0u) << output_;
    for (const std::string& path : {first, second}) {
        EXPECT_TRUE(SameContent(path)) << path;
        EXPECT_LT(ReadFile(path).size(), ReadFile(path + ".orig").size());
    }
    const std::string log = Log();
    for (const std::string& path : {first, second})
        for (const char* label : {"ZOP", "001"})
            EXPECT_NE(log.find("超时: " + path + " -> " + std::string(label) + " 用去 "),
                      std::string::npos)
                << label << "\n"
                << log;
    EXPECT_NE(log.find("秒处理器时间后被终止, 不参与选择\n"), std::string::npos);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("  --> ") != std::string::npos) { // never among the winners
            EXPECT_EQ(line.find("001"), std::string::npos) << line;
            EXPECT_EQ(line.find("ZOP"), std::string::npos) << line;
        }
    EXPECT_TRUE(AllEnded(pids));
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
}

// Beside the fixed limit, a packer may take a multiple of the internal
// candidate's time on the archive (at least the floor): here a second.
TEST_F(CliRun, PackerTimeIsBoundedRelativeToTheWork) {
    const std::string pids = program_ / "pids";
    FakePacker("endless", EndlessBody(pids));
    Settings("PACKER-EXE-1 = endless\nPACKER-CMD-1 = %1 %2\n",
             "PACKER-TIMEOUT = 600\nPACKER-TIME-FACTOR = 1\nPACKER-TIME-FLOOR = 1\n");
    const std::string archive = Archive("a.zip");
    ASSERT_EQ(RunCli(Quote(archive)), 0) << errors_;
    EXPECT_TRUE(SameContent(archive));
    const std::string log = Log();
    const std::string ended = "超时: " + archive + " -> 001 用去 ";
    const auto at = log.find(ended);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(std::stod(log.substr(at + ended.size())), 600.0) << log; // not the fixed limit
    EXPECT_TRUE(AllEnded(pids));
}

// The final command on the internal candidate keeps to the same limit: one
// that never ends is ended with what it started, and the archive goes on.
TEST_F(CliRun, FinalStepOnTheInternalCandidateKeepsToTheLimit) {
    const std::string pids = program_ / "pids";
    FakePacker("endless", EndlessBody(pids));
    Settings("", "PACKER-TIMEOUT = 1\nINTERN-LIBDEFLATE = 1\nFINALSTEP-EXE = endless\n"
                 "FINALSTEP-CMD = %1\n");
    const std::string archive = Archive("a.zip");
    ASSERT_EQ(RunCli(Quote(archive)), 0) << errors_;
    EXPECT_EQ(output_.rfind("done\t", 0), 0u) << output_;
    EXPECT_TRUE(SameContent(archive));
    EXPECT_NE(Log().find("排除: " + archive + " -> INT 失败"), std::string::npos) << Log();
    EXPECT_TRUE(AllEnded(pids));
}

TEST_F(CliRun, SecondInterruptStopsAtOnce) {
    const std::string pids = program_ / "pids";
    FakePacker("endless", EndlessBody(pids));
    Settings("PACKER-EXE-1 = endless\nPACKER-CMD-1 = %1 %2\n");
    const std::string archive = Archive("a.zip");
    const pid_t child = StartCli(archive);
    for (int i = 0; i < 1000 && ReadFile(pids).size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, SIGINT); // after the current step: the packer runs on
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(waitpid(child, nullptr, WNOHANG), 0);
    kill(child, SIGINT); // at once
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130); // stopped by SIGINT, as the shell shows it
    EXPECT_EQ(ReadFile(program_ / "out.txt"), "你总共节约了 0 字节.\n"); // no row
    EXPECT_TRUE(Unchanged(archive));
    EXPECT_TRUE(AllEnded(pids));
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
    EXPECT_EQ(Log(), "\n你总共节约了 0 字节.\n--------\n");
}

// The threads of a running process, by id, with their names as /proc shows them.
std::map<std::string, std::string> ThreadNames(pid_t pid) {
    std::map<std::string, std::string> threads;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name = ReadFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (!name.empty())
            threads[task.path().filename()] = name;
    }
    return threads;
}

TEST_F(CliRun, JobsBoundTheThreadsOfTheBuiltInWork) {
    for (int i = 0; i < 24; ++i)
        Shell("seq " + std::to_string(i) + " 3 20000 > " +
              Quote(data_ / "src/n" + std::to_string(i)));
    Shell("cd " + Quote(data_ / "src") + " && zip -q -1 inner.zip n1 n2 n3");
    Settings("", "INTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\nZOPFLI-ITERATIONS = 3\n"
                 "INTERN-BLOCKS = 1\nDEEP = 1\n");
    const std::vector<std::string> archives{Archive("a.zip"), Archive("b.zip"), Archive("c.zip")};
    std::vector<std::string> arguments{"--jobs", "2"};
    arguments.insert(arguments.end(), archives.begin(), archives.end());
    const pid_t child = StartCli(arguments);
    // A thread starts with the name of the thread that made it (a slot's
    // ticker or helper is "tarvex-slot" for a moment) and then names itself:
    // the slots are the first two threads seen by that name, which live for
    // the whole run, and the helpers are those named as helpers.
    std::set<std::string> slots;
    int mostBuiltIn = 0;
    int mostInAll = 0;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        const std::map<std::string, std::string> threads = ThreadNames(child);
        int builtIn = 0;
        for (const auto& [id, name] : threads) {
            if (name == "tarvex-slot" && slots.size() < 2)
                slots.insert(id);
            builtIn += (name == "tarvex-slot" && slots.count(id) != 0) || name == "tarvex-helper";
        }
        mostBuiltIn = std::max(mostBuiltIn, builtIn);
        mostInAll = std::max(mostInAll, static_cast<int>(threads.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(program_ / "out.txt");
    EXPECT_EQ(mostBuiltIn, 2); // both slots were seen at work, never a third thread
    // ThreadSanitizer's runtime keeps a thread of its own in the program.
#if defined(__SANITIZE_THREAD__)
    constexpr int RuntimeThreads = 1;
#else
    constexpr int RuntimeThreads = 0;
#endif
    EXPECT_LE(mostInAll, 2 + 1 + 2 + RuntimeThreads);
    for (const std::string& path : archives) // the nested archive the same by its kind
        EXPECT_EQ(Shell("python3 " + Quote(TARVEX_DEEPCHECK) + " same " + Quote(path) + " " +
                        Quote(path + ".orig")),
                  0)
            << path;
}

// A second interrupt while zlib packs a large file (the internal candidate)
// ends the run within moments, not once the file is packed.
TEST_F(CliRun, SecondInterruptEndsTheZlibCandidateAtOnce) {
    Shell("rm -r " + Quote(data_ / "src") + " && mkdir " + Quote(data_ / "big"));
    // About 97 MB that zlib takes seconds to pack.
    Shell("seq 1 12000000 > " + Quote(data_ / "big/numbers.txt"));
    const std::string archive = data_ / "big.zip";
    Shell("cd " + Quote(data_ / "big") + " && zip -q -0 " + Quote(archive) +
          " numbers.txt && rm numbers.txt");
    FakePacker("later", "exit 1"); // never reached
    Settings("PACKER-EXE-1 = later\nPACKER-CMD-1 = %1 %2\n");
    const pid_t child = StartCli(archive);
    // The internal candidate appears once zlib has started on it.
    const std::string candidates =
        "find " + Quote(program_.Path()) + " -path '*tarvex-scratch-*' -name big.zip -size +0";
    for (int i = 0; i < 3000 && test::ShellOutput(candidates).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(test::ShellOutput(candidates).empty());
    kill(child, SIGINT); // after the current step
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(waitpid(child, nullptr, WNOHANG), 0);
    const auto second = std::chrono::steady_clock::now();
    kill(child, SIGINT); // at once
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() - second < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto took = std::chrono::steady_clock::now() - second;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // A generous bound for a loaded machine; the packing alone takes longer.
    EXPECT_LT(took, std::chrono::seconds(3)) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
}

TEST_F(CliRun, StartUpRefusals) {
    // No tarvex.ini beside the program and no packaged default: the user's is missing.
    ASSERT_EQ(RunCli("x.zip"), 2);
    EXPECT_EQ(
        errors_.rfind("tarvex-cli: 无或错误 " + home_.Path() + "/.config/tarvex/tarvex.ini", 0), 0u)
        << errors_;
    Settings("PACKER-EXE-1 = no-such-packer\nPACKER-CMD-1 = %1 %2\n");
    ASSERT_EQ(RunCli("x.zip"), 2);
    EXPECT_EQ(errors_, "tarvex-cli: 没有发现: no-such-packer\n");
    Settings("PACKER-EXE-1 = zip\nPACKER-CMD-1 = %1 %2\nFINALSTEP-EXE = no-such-step\n");
    ASSERT_EQ(RunCli("x.zip"), 2);
    EXPECT_EQ(errors_, "tarvex-cli: 没有发现: no-such-step (FINALSTEP-EXE)\n");
    WriteFile(program_ / "tarvex.ini", "[TARVEX]\nLOGFILE = 1\n");
    ASSERT_EQ(RunCli("x.zip"), 2);
    EXPECT_EQ(errors_,
              "tarvex-cli: 没有压缩程序, 也没有打开内部压缩: " + (program_ / "tarvex.ini") + "\n");
    Settings(RealPackers);
    EXPECT_EQ(RunCli("--help"), 0);
    EXPECT_EQ(output_.rfind("用法: tarvex-cli [选项]", 0), 0u) << output_;
    // A usage error: one line and where to read more, not the whole help.
    EXPECT_EQ(RunCli("--bogus"), 2);
    EXPECT_EQ(errors_, "tarvex-cli: 未知的选项: --bogus\n请运行 'tarvex-cli --help' 查看说明.\n");
    EXPECT_EQ(RunCli("-j0 x.zip"), 2);
    EXPECT_EQ(errors_, "tarvex-cli: --jobs 需要 1 到 1024 之间的整数, 而不是 '0'\n"
                       "请运行 'tarvex-cli --help' 查看说明.\n");
    EXPECT_EQ(RunCli("-o " + Quote(program_ / "none") + " x.zip"), 2);
    EXPECT_EQ(errors_, "tarvex-cli: 输出文件夹不存在或不能写入: " + (program_ / "none") +
                           "\n请运行 'tarvex-cli --help' 查看说明.\n");
    EXPECT_EQ(output_, "");
}

// Options without traps: what a gzip, zstd or optipng user may type.
struct OptionRunCase {
    const char* name;
    const char* locale;
    const char* arguments; // ARCHIVE stands for the archive's path
    int exitStatus;
    const char* errors; // a regular expression for all of standard error
    bool replaced;      // the archive was made smaller in place
};

class CliOptionRunTest : public CliRun, public testing::WithParamInterface<OptionRunCase> {};

TEST_P(CliOptionRunTest, SaysWhatIsMeant) {
    const OptionRunCase& c = GetParam();
    setenv("LC_ALL", c.locale, 1);
    Settings("PACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n");
    const std::string archive = Archive("a.zip");
    std::string arguments = c.arguments;
    if (const std::size_t at = arguments.find("ARCHIVE"); at != std::string::npos)
        arguments.replace(at, 7, Quote(archive));
    EXPECT_EQ(RunCli(arguments, "", false), c.exitStatus) << errors_;
    std::string expected = c.errors;
    for (std::size_t at; (at = expected.find("ARCHIVE")) != std::string::npos;)
        expected.replace(at, 7, archive);
    EXPECT_TRUE(std::regex_match(errors_, std::regex(expected))) << errors_;
    EXPECT_EQ(!Unchanged(archive), c.replaced);
    EXPECT_TRUE(SameContent(archive));
    if (c.exitStatus == 2) {
        EXPECT_EQ(output_, "");
    }
    unsetenv("LC_ALL");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliOptionRunTest,
    testing::Values(
        OptionRunCase{"Keep", "C.UTF-8", "--keep ARCHIVE", 2,
                      "tarvex-cli: there is no --keep option: .* with -o DIR\nTry 'tarvex-cli "
                      "--help'.\n",
                      false},
        OptionRunCase{"KeepShort", "C.UTF-8", "-k ARCHIVE", 2,
                      "tarvex-cli: there is no -k option: .* with -o DIR\nTry.*\n", false},
        OptionRunCase{"KeepBundled", "C.UTF-8", "-qk ARCHIVE", 2,
                      "tarvex-cli: there is no -k option: .*\n.*\n", false},
        OptionRunCase{"KeepChinese", "zh_CN.UTF-8", "ARCHIVE --keep", 2,
                      "tarvex-cli: 没有 --keep 选项: .* -o DIR .*\n请运行 'tarvex-cli --help' "
                      "查看说明.\n",
                      false},
        OptionRunCase{"Abbreviation", "C.UTF-8", "--keep-ord ARCHIVE", 2,
                      "tarvex-cli: unknown option: --keep-ord \\(long options are written "
                      "whole: --keep-order\\)\nTry.*\n",
                      false},
        OptionRunCase{"AbbreviationWithValue", "C.UTF-8", "--job=2 ARCHIVE", 2,
                      "tarvex-cli: unknown option: --job .*--jobs\\)\nTry.*\n", false},
        OptionRunCase{"Ambiguous", "C.UTF-8", "--f ARCHIVE", 2,
                      "tarvex-cli: unknown option: --f\nTry.*\n", false},
        OptionRunCase{"NoArguments", "C.UTF-8", "", 2,
                      "tarvex-cli: no archive named\nUsage: tarvex-cli \\[options\\] "
                      "\\[--\\] [A]RCHIVE.zip\\|FOLDER...\nTry 'tarvex-cli --help'.\n",
                      false},
        OptionRunCase{"NoArgumentsChinese", "zh_CN.UTF-8", "-q", 2,
                      "tarvex-cli: 没有指定压缩包\n用法: tarvex-cli .*\n请运行.*\n", false},
        OptionRunCase{"Verbose", "C.UTF-8", "-q -v ARCHIVE", 0,
                      "tarvex-cli: ARCHIVE: [0-9,]+ bytes -> [0-9,]+ bytes in [0-9.]+ s, most "
                      "saved by (zip|zlib|libdeflate|zopfli)\n",
                      true},
        OptionRunCase{"VerboseChinese", "zh_CN.UTF-8", "-q --verbose ARCHIVE", 0,
                      "tarvex-cli: ARCHIVE: [0-9,]+ 字节 -> [0-9,]+ 字节, [0-9.]+ 秒, "
                      "节约最多: (zip|zlib|libdeflate|zopfli)\n",
                      true},
        OptionRunCase{"WholeNames", "C.UTF-8", "--quiet --keep-order --recursive ARCHIVE", 0, "",
                      true}),
    [](const auto& row) { return std::string(row.param.name); });

// Mistakes in the settings are said with the file and the line, and the run
// goes on with what was understood: KEY=VALUE without blanks counts.
TEST_F(CliRun, SettingsMistakesAreSaidWithFileAndLine) {
    Settings(RealPackers, "KEEP-ORDR = 1\nKEEP-ORDER=1\nNOBEEP = yes\n# not a comment\n");
    // Entries out of name order: sorting would change it.
    const std::string archive = data_ / "a.zip";
    Shell("cd " + Quote(data_ / "src") + " && zip -q -1 " + Quote(archive) +
          " c.bin sub/b.txt a.txt && cp " + Quote(archive) + " " + Quote(archive + ".orig"));
    ASSERT_EQ(RunCli(Quote(archive)), 0) << errors_;
    const std::string file = program_ / "tarvex.ini";
    EXPECT_EQ(
        errors_.rfind(
            "tarvex-cli: " + file + ":7: 未知的设置, 已忽略: KEEP-ORDR\ntarvex-cli: " + file +
                ":9: NOBEEP = yes: 开关只能是 1 (开) 或 0 (关), 按关处理\ntarvex-cli: " + file +
                ":10: 不是 KEY = VALUE 形式的行 (注释以 // 开头), 已忽略: # not a "
                "comment\n",
            0),
        0u)
        << errors_;
    EXPECT_TRUE(SameContent(archive));
    EXPECT_FALSE(Unchanged(archive));
    // KEEP-ORDER=1 was taken: the entries kept their order.
    EXPECT_EQ(test::ShellOutput("unzip -Z1 " + Quote(archive)), "c.bin\nsub/b.txt\na.txt\n");
}

// The single-instance lock is the window's: tarvex-cli runs beside a window
// and beside another tarvex-cli in the same work folder. Two runs meet only
// on one archive, which the later one leaves, naming it busy.
TEST_F(CliRun, RunsBesideAWindowAndAnotherRun) {
    const std::string started = program_ / "started";
    const std::string release = program_ / "release";
    // Holds the run on a.zip inside its packer until the test lets it go.
    FakePacker("gate", "case \"$1\" in */a.zip) touch " + Quote(started) + "; i=0; while [ ! -e " +
                           Quote(release) +
                           " ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done;; esac\n"
                           "exec zip -9 -X -r -q \"$@\"");
    Settings("PACKER-EXE-1 = gate\nPACKER-CMD-1 = %1 %2\n");
    const std::string a = Archive("a.zip");
    const std::string b = Archive("b.zip");
    const int window = open((program_ / "tarvex.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(flock(window, LOCK_EX), 0);
    const std::string status = program_ / "status";
    Shell("(" + Quote(program_ / "tarvex-cli") + " -q " + Quote(a) + " > " +
          Quote(program_ / "first.txt") + " 2>&1; echo $? > " + Quote(status) + ") &");
    for (int i = 0; i < 3000 && !test::Exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(test::Exists(started));
    // Another archive: done while the first run waits in its packer (its
    // scratch folder is not a leftover to this run).
    EXPECT_EQ(RunCli(Quote(b)), 0) << errors_;
    EXPECT_TRUE(SameContent(b));
    EXPECT_FALSE(Unchanged(b));
    // The same archive: left to the run that has it.
    EXPECT_EQ(RunCli("--json " + Quote(a)), 1) << errors_;
    EXPECT_NE(output_.find("\"status\":\"error\""), std::string::npos) << output_;
    EXPECT_NE(output_.find("另一个 Tarvex 正在处理这个压缩包"), std::string::npos) << output_;
    WriteFile(release, "");
    for (int i = 0; i < 6000 && !test::Exists(status); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(status), "0\n") << ReadFile(program_ / "first.txt");
    EXPECT_TRUE(SameContent(a));
    EXPECT_FALSE(Unchanged(a));
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
    close(window);
}

// Something in the window's instance lock's place that cannot be opened as
// the lock: the terminal program does not use it and leaves it as it is.
class CliLockTest : public CliRun, public testing::WithParamInterface<const char*> {};

TEST_P(CliLockTest, TheWindowsLockIsNoConcernOfTheTerminal) {
    Settings(RealPackers);
    const std::string archive = Archive("a.zip");
    const std::string lock = program_ / "tarvex.lock";
    ASSERT_EQ(Shell(std::string(GetParam()) + " " + Quote(lock)), 0);
    const std::string before = test::ShellOutput("ls -ld --time-style=full-iso " + Quote(lock));
    EXPECT_EQ(RunCli(Quote(archive)), 0) << errors_;
    EXPECT_TRUE(SameContent(archive));
    EXPECT_EQ(test::ShellOutput("ls -ld --time-style=full-iso " + Quote(lock)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliLockTest, testing::Values("ln -s /nonexistent/lock", "mkfifo", "mkdir"),
    [](const auto& row) {
        return std::string(row.index == 0 ? "DanglingLink" : row.index == 1 ? "Fifo" : "Folder");
    });

// A dry run writes nothing anywhere beside the archive, however the folder
// may be written to: the folder keeps its names and its time, and the total
// says what would be saved.
struct DryRunCase {
    const char* name;
    const char* arrange; // shell, in the archive's folder; non-zero: cannot be arranged here
    const char* undo;
    bool asRootOnly;
};

class CliDryRunTest : public CliRun, public testing::WithParamInterface<DryRunCase> {};

TEST_P(CliDryRunTest, WritesNothingBesideTheArchive) {
    const DryRunCase& c = GetParam();
    if (!c.asRootOnly && geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    Settings(RealPackers);
    Shell("mkdir " + Quote(data_ / "d"));
    const std::string archive = data_ / "d/a.zip";
    Shell("cd " + Quote(data_ / "src") + " && zip -q -r -1 " + Quote(archive) + " .");
    WriteFile(archive + ".cm_t", "the user's own file");
    Shell("touch -d '2001-01-01 00:00:00' " + Quote(data_ / "d"));
    const std::string listing =
        "ls -lA --time-style=full-iso " + Quote(data_ / "d") + "; stat -c %y " + Quote(data_ / "d");
    const std::string before = test::ShellOutput(listing);
    const std::string inFolder = "cd " + Quote(data_ / "d") + " && ";
    if (Shell(inFolder + c.arrange) != 0) {
        Shell(inFolder + c.undo);
        GTEST_SKIP() << "cannot arrange " << c.arrange;
    }
    const int status = RunCli("--dry-run " + Quote(archive));
    Shell(inFolder + c.undo);
    ASSERT_EQ(status, 0) << output_ << errors_ << Log();
    EXPECT_EQ(output_.rfind("done\t", 0), 0u) << output_;
    EXPECT_EQ(output_.find("\t0\t"), std::string::npos) << output_; // something would be saved
    EXPECT_NE(output_.find("\n你总共可以节约 "), std::string::npos) << output_;
    EXPECT_EQ(test::ShellOutput(listing), before);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliDryRunTest,
    testing::Values(DryRunCase{"WritableFolder", "true", "true", true},
                    DryRunCase{"ImmutableFolder", "chattr +i .", "chattr -i .", true},
                    DryRunCase{"ReadOnlyMount",
                               "mount --bind \"$PWD\" \"$PWD\" && "
                               "mount -o remount,bind,ro \"$PWD\"",
                               "umount -l \"$PWD\"", true},
                    DryRunCase{"ReadOnlyFolder", "chmod 0555 .", "chmod 0755 .", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CliRun, DryRunTotalSaysWouldSaveInEveryLanguage) {
    Settings(RealPackers);
    const std::string archive = Archive("a.zip");
    ASSERT_EQ(RunCli("--dry-run " + Quote(archive)), 0) << errors_;
    EXPECT_NE(output_.find("\n你总共可以节约 "), std::string::npos) << output_;
    setenv("LC_MESSAGES", "en_GB.UTF-8", 1);
    const std::string second = Archive("b.zip");
    ASSERT_EQ(RunCli("--dry-run --jobs 2 " + Quote(archive) + " " + Quote(second)), 0) << errors_;
    EXPECT_NE(output_.find("\nYou would save "), std::string::npos) << output_;
    EXPECT_TRUE(Unchanged(archive));
    EXPECT_TRUE(Unchanged(second));
}

// The replaced archive has the ACL the original had, and none when it had
// none, whatever default ACL its folder gives new files.
struct AclCase {
    const char* name;
    const char* ownAcl;   // setfacl -m argument for the archive, or empty
    const char* expected; // getfacl's entries of the replaced archive
};

class CliAclTest : public CliRun, public testing::WithParamInterface<AclCase> {};

TEST_P(CliAclTest, ReplacedArchiveKeepsExactlyItsOwnAcl) {
    const AclCase& c = GetParam();
    Settings(RealPackers);
    Shell("mkdir " + Quote(data_ / "d"));
    const std::string archive = data_ / "d/a.zip";
    Shell("cd " + Quote(data_ / "src") + " && zip -q -r -1 " + Quote(archive) + " . && cp " +
          Quote(archive) + " " + Quote(archive + ".orig"));
    chmod(archive.c_str(), 0640);
    if (Shell("setfacl -d -m u:nobody:rwx " + Quote(data_ / "d") + " 2>/dev/null") != 0)
        GTEST_SKIP() << "no setfacl or no ACLs here";
    if (*c.ownAcl != '\0') {
        ASSERT_EQ(Shell(std::string("setfacl -m ") + c.ownAcl + " " + Quote(archive)), 0);
    }
    ASSERT_EQ(RunCli(Quote(archive)), 0) << errors_;
    EXPECT_FALSE(Unchanged(archive));
    EXPECT_TRUE(SameContent(archive));
    EXPECT_EQ(test::ShellOutput("getfacl -cp " + Quote(archive) + " | grep -v '^$'"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliAclTest,
    testing::Values(AclCase{"NoAcl", "", "user::rw-\ngroup::r--\nother::---\n"},
                    AclCase{"OwnAcl", "u:daemon:r",
                            "user::rw-\nuser:daemon:r--\ngroup::r--\nmask::r--\nother::---\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CliRun, DryRunWithJsonRowsFromAListChangesNothing) {
    Settings(RealPackers);
    const std::string good = Archive("good one.zip");
    const std::string broken = data_ / "broken.zip";
    WriteFile(broken, "PK not really");
    WriteFile(program_ / "list", broken + std::string(1, '\0') + good + std::string(1, '\0'));
    ASSERT_EQ(RunCli("--dry-run --json --files-from - < " + Quote(program_ / "list")), 1)
        << errors_;
    EXPECT_TRUE(Unchanged(good));
    EXPECT_EQ(Log(), ""); // a dry run leaves no trace
    // Standard output holds one JSON object per archive, in queue order, and nothing else.
    WriteFile(program_ / "check.py", R"(import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert [r["path"] for r in rows] == sys.argv[2:4], rows
bad, good = rows
assert bad["status"] == "error" and bad["bytes_after"] == bad["bytes_before"] and bad["message"]
assert good["status"] == "done" and good["dry_run"] is True
assert 0 < good["bytes_after"] < good["bytes_before"] == good["saved"] + good["bytes_after"]
assert sum(good["winners"].values()) == 3 and set(good["winners"]) >= {"ORG", "INT", "001", "002"}
assert good["seconds"] >= 0
)");
    EXPECT_EQ(Shell("python3 " + Quote(program_ / "check.py") + " " + Quote(program_ / "out.txt") +
                    " " + Quote(broken) + " " + Quote(good)),
              0)
        << output_;
    EXPECT_EQ(RunCli("--files-from " + Quote(program_ / "no-list")), 2);
}

TEST_F(CliRun, SeveralArchivesAtOnceKeepTheQueueOrder) {
    Settings(RealPackers, "INTERN-LIBDEFLATE = 1\n");
    std::string arguments;
    std::vector<std::string> archives;
    for (const char* name : {"d.zip", "c.zip", "broken.zip", "b.zip", "a.zip"}) {
        archives.push_back(Archive(name));
        arguments += " " + Quote(archives.back());
    }
    WriteFile(archives[2], "PK broken");
    Shell("cp " + Quote(archives[2]) + " " + Quote(archives[2] + ".orig"));
    // Names that slots once had are the user's: a link stays a link,
    // nothing is written where it leads.
    Shell("mkdir " + Quote(data_ / "elsewhere") + " && ln -s " + Quote(data_ / "elsewhere") + " " +
          Quote(program_ / "slot1"));
    WriteFile(data_ / "elsewhere/keep.txt", "mine");
    // A folder of the user's own by the name of a slot keeps what it holds,
    // and its mode.
    Shell("mkdir -m 0755 " + Quote(program_ / "slot2"));
    WriteFile(program_ / "slot2/notes.txt", "mine too");
    ASSERT_EQ(RunCli("--jobs 3 --stats" + arguments), 1) << errors_;
    EXPECT_EQ(Shell("test \"$(ls -A " + Quote(data_ / "elsewhere") + ")\" = keep.txt"), 0);
    std::size_t at = 0;
    for (const std::string& archive : archives) {
        const std::size_t row = output_.find("\t" + archive + "\n", at);
        ASSERT_NE(row, std::string::npos) << output_;
        at = row;
        if (archive != archives[2]) {
            EXPECT_TRUE(SameContent(archive)) << archive;
            EXPECT_FALSE(Unchanged(archive)) << archive;
        }
    }
    EXPECT_TRUE(Unchanged(archives[2]));
    EXPECT_NE(output_.find("\nLDF "), std::string::npos) << output_; // statistics summed up
    const std::string log = Log();
    std::size_t totals = 0;
    for (std::size_t p = log.find("你总共节约了"); p != std::string::npos;
         p = log.find("你总共节约了", p + 1))
        ++totals;
    EXPECT_EQ(totals, 1u) << log;
    EXPECT_EQ(ReadFile(program_ / "slot2/notes.txt"), "mine too");
    struct stat info {};
    ASSERT_EQ(lstat((program_ / "slot2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(lstat((program_ / "slot1").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_FALSE(test::Exists(program_ / "slot3"));
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
}

// The chain of blocks comes after the candidates it is made of and holds the
// smallest form of every file: it is among the smallest of every entry,
// never left out for lacking one.
TEST_F(CliRun, TheChainOfBlocksTakesPartInEveryEntry) {
    Settings("", "INTERN-LIBDEFLATE = 1\nINTERN-BLOCKS = 1\n");
    const std::string archive = Archive("a.zip");
    ASSERT_EQ(RunCli(Quote(archive)), 0) << errors_;
    EXPECT_TRUE(SameContent(archive));
    const std::string log = Log();
    EXPECT_EQ(log.find("-> BLK"), std::string::npos) << log;
    std::istringstream lines(log);
    std::size_t entries = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("  --> ") != std::string::npos && line.back() != '/') {
            ++entries;
            EXPECT_NE(line.find(" BLK"), std::string::npos) << line;
        }
    EXPECT_EQ(entries, 3u) << log;
}

// With several slots a JSON object goes out as its archive ends, naming its
// place in the queue: here the first archive's packer waits until the
// second archive's object is written (and gives up after 30 s).
TEST_F(CliRun, JsonObjectsGoOutAsEachArchiveEnds) {
    const std::string out = program_ / "out.txt";
    FakePacker("waiter", "case \"$1\" in *slow.zip) for i in $(seq 300); do grep -q fast.zip " +
                             Quote(out) + " && exit 3; sleep 0.1; done;; esac; exit 3");
    Settings("PACKER-EXE-1 = waiter\nPACKER-CMD-1 = %1 %2\n");
    const std::string slow = Archive("slow.zip");
    const std::string fast = Archive("fast.zip");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli("--json --jobs 2 " + Quote(slow) + " " + Quote(fast)), 0) << errors_;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25)) << output_;
    const std::size_t fastAt = output_.find("{\"path\":\"" + fast + "\",\"queue_index\":1,");
    const std::size_t slowAt = output_.find("{\"path\":\"" + slow + "\",\"queue_index\":0,");
    ASSERT_NE(fastAt, std::string::npos) << output_;
    ASSERT_NE(slowAt, std::string::npos) << output_;
    EXPECT_LT(fastAt, slowAt) << output_;
    for (const std::string& archive : {slow, fast})
        EXPECT_TRUE(SameContent(archive)) << archive;
}

// However often an archive is named, by however many slots, it is processed
// once with one row; a closed standard output refuses the run before it
// starts, and no file of the run takes its place.
TEST_F(CliRun, ArchivesNamedTwiceAndClosedOutput) {
    Settings(RealPackers, "");
    const std::string archive = Archive("a.zip");
    Shell("mkdir " + Quote(data_ / "d") + " && ln -s " + Quote(archive) + " " +
          Quote(data_ / "d/link.zip"));
    // The same folder once more through a bind mount, where the system allows.
    Shell("mkdir " + Quote(data_ / "bound"));
    const bool bound = Shell("mount --bind " + Quote(data_.Path()) + " " + Quote(data_ / "bound") +
                             " 2>/dev/null") == 0;
    const std::shared_ptr<void> unmount(nullptr, [&](void*) {
        if (bound)
            Shell("umount -l " + Quote(data_ / "bound"));
    });
    for (const char* jobs : {"1", "2"}) {
        Shell("cp " + Quote(archive + ".orig") + " " + Quote(archive));
        const std::string twice = Quote(archive) + " " + Quote(data_ / "d/../a.zip") + " " +
                                  Quote(data_ / "d/link.zip") +
                                  (bound ? " " + Quote(data_ / "bound/a.zip") : "");
        ASSERT_EQ(RunCli(std::string("--jobs ") + jobs + " " + twice), 0) << jobs << errors_;
        EXPECT_EQ(output_.rfind("done\t", 0), 0u) << output_;
        EXPECT_EQ(output_.find("\t" + archive + "\n"), output_.rfind("\t" + archive + "\n"))
            << output_;
        EXPECT_EQ(output_.find("error\t"), std::string::npos) << output_;
        EXPECT_TRUE(SameContent(archive));
        EXPECT_EQ(std::count(output_.begin(), output_.end(), '\n'), 2)
            << output_; // a row, the total
    }
    Shell("cp " + Quote(archive + ".orig") + " " + Quote(archive));
    const int status = Shell(Quote(program_ / "tarvex-cli") + " -q " + Quote(archive) + " >&- 2> " +
                             Quote(program_ / "err.txt"));
    EXPECT_EQ(status, 2);
    EXPECT_NE(ReadFile(program_ / "err.txt").find("标准输出已关闭"), std::string::npos);
    EXPECT_FALSE(test::Exists(program_ / "tarvex.lock"));
    EXPECT_TRUE(Unchanged(archive));
}

TEST_F(CliRun, InstalledLayoutUsesTheUsersFolders) {
    Shell("mkdir -p " + Quote(program_ / "bin") + " " + Quote(program_ / "share/tarvex"));
    const std::string program = program_ / "bin/tarvex-cli";
    Shell("mv " + Quote(program_ / "tarvex-cli") + " " + Quote(program));
    WriteFile(program_ / "share/tarvex/tarvex.ini", "[TARVEX]\n" + RealPackers + "LOGFILE = 1\n");
    const std::string archive = Archive("a.zip");
    ASSERT_EQ(RunCli(Quote(archive), program), 0) << errors_;
    EXPECT_TRUE(SameContent(archive));
    EXPECT_FALSE(Unchanged(archive));
    EXPECT_EQ(ReadFile(home_ / ".config/tarvex/tarvex.ini"),
              ReadFile(program_ / "share/tarvex/tarvex.ini"));
    EXPECT_EQ(Log().size(), 0u); // nothing beside the program
    EXPECT_EQ(test::WithoutTimes(ReadFile(home_ / ".local/state/tarvex/tarvex.log"))
                  .rfind(archive + " (", 0),
              0u);
    EXPECT_TRUE(test::Exists(home_ / ".cache/tarvex"));
    EXPECT_EQ(ScratchLeft(home_ / ".cache/tarvex"), "");
    EXPECT_EQ(test::ShellOutput("ls -A " + Quote(program_ / "bin")), "tarvex-cli\n");
}

TEST_F(CliRun, WorkFolderAndConfigAreTaken) {
    WriteFile(program_ / "given.ini", "[TARVEX]\n" + RealPackers);
    const std::string archive = Archive("a.zip");
    const std::string config = "--config " + Quote(program_ / "given.ini");
    // The work folder is made when missing.
    ASSERT_EQ(
        RunCli(config + " --work-dir=" + Quote(program_ / "free/slot1") + " " + Quote(archive)), 0)
        << errors_;
    EXPECT_TRUE(SameContent(archive));
    EXPECT_FALSE(Unchanged(archive));
    EXPECT_TRUE(test::Exists(program_ / "free/slot1"));
    EXPECT_EQ(ScratchLeft(program_ / "free/slot1"), "");
    EXPECT_FALSE(test::Exists(program_ / "tarvex.ini")); // --config made nothing else
    EXPECT_FALSE(test::Exists(home_ / ".config"));
    EXPECT_EQ(RunCli("--config " + Quote(program_ / "none.ini") + " x.zip"), 2);
    EXPECT_EQ(errors_.rfind("tarvex-cli: 无或错误 " + program_.Path() + "/none.ini", 0), 0u)
        << errors_;
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

// --output-dir: each smaller archive goes into the folder under its own name;
// the original keeps every byte, its mode, times and status; nothing of the
// user's is overwritten.
struct OutputCase {
    const char* name;
    const char* setup;     // run in the data folder, which holds a.zip (zip) and b.zip (Python)
    const char* arguments; // run in the data folder
    int exitStatus;
    const char* written;  // what `ls -A out` lists afterwards
    const char* statuses; // the JSON rows' statuses, in order
};

class OutputFolderTest : public CliRun, public testing::WithParamInterface<OutputCase> {};

TEST_P(OutputFolderTest, OriginalsStayAsTheyAre) {
    const OutputCase& c = GetParam();
    Settings(RealPackers, "ARCHIVE-TYPES = zip jar\n");
    Archive("a.zip");
    ASSERT_EQ(Shell("cd " + Quote(data_.Path()) +
                    " && python3 -c 'import sys, zipfile\n"
                    "with zipfile.ZipFile(\"b.zip\", \"w\", zipfile.ZIP_DEFLATED, compresslevel=1) "
                    "as z:\n"
                    "    for n in (\"src/a.txt\", \"src/sub/b.txt\", \"src/c.bin\"): z.write(n)' "
                    "&& chmod 4751 b.zip && touch -d '2020-01-02 03:04:05' b.zip && "
                    "cp -p b.zip b.zip.orig && mkdir out && " +
                    c.setup),
              0);
    const std::string stamps = "stat -c '%n %a %Y %Z %i' a.zip b.zip";
    const std::string before = test::ShellOutput("cd " + Quote(data_.Path()) + " && " + stamps);
    const int status = Shell("cd " + Quote(data_.Path()) + " && " + Quote(program_ / "tarvex-cli") +
                             " -q --json " + c.arguments + " > " + Quote(program_ / "out.txt") +
                             " 2> " + Quote(program_ / "err.txt"));
    output_ = ReadFile(program_ / "out.txt");
    EXPECT_EQ(status, c.exitStatus) << ReadFile(program_ / "err.txt") << output_;
    // Not a byte, a mode, a time or an inode of the originals changed.
    EXPECT_EQ(test::ShellOutput("cd " + Quote(data_.Path()) + " && " + stamps), before);
    EXPECT_TRUE(Unchanged(data_ / "a.zip"));
    EXPECT_TRUE(Unchanged(data_ / "b.zip"));
    EXPECT_EQ(test::ShellOutput("ls -A " + Quote(data_ / "out")), c.written);
    if (std::string(c.name) == "TreeKept") {
        for (const auto& [made, original] :
             {std::pair{"out/a/lib.jar", "a.zip.orig"}, std::pair{"out/b/lib.jar", "b.zip.orig"}})
            EXPECT_EQ(test::ZipCheck("same " + Quote(data_ / made) + " " + Quote(data_ / original)),
                      0)
                << made;
        EXPECT_EQ(ReadFile(data_ / "x/a/lib.jar"), ReadFile(data_ / "a.zip.orig"));
        EXPECT_EQ(ReadFile(data_ / "x/b/lib.jar"), ReadFile(data_ / "b.zip.orig"));
    }
    if (std::string(c.name) == "NameTaken") {
        EXPECT_EQ(test::ShellOutput("cd " + Quote(data_ / "out") + " && cat a.zip; readlink b.zip"),
                  "mine\nnowhere\n");
    }
    // In queue order: the objects come as the archives end.
    std::map<int, std::string> byPlace;
    std::istringstream objects(output_);
    for (std::string line; std::getline(objects, line);) {
        const std::size_t place = line.find("\"queue_index\":");
        const std::size_t field = line.find("\"status\":\"");
        ASSERT_NE(place, std::string::npos) << line;
        ASSERT_NE(field, std::string::npos) << line;
        byPlace[std::stoi(line.substr(place + 14))] =
            line.substr(field + 10, line.find('"', field + 10) - field - 10);
    }
    std::string statuses;
    for (const auto& [place, rowStatus] : byPlace)
        statuses += rowStatus + " ";
    EXPECT_EQ(statuses, c.statuses) << output_;
    EXPECT_EQ(test::ShellOutput("ls -A " + Quote(data_.Path()) + " | grep -v '^a.zip\\|^b.zip\\|" +
                                "^src$\\|^out$\\|^x$\\|^y$'"),
              "");
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
    // What was written is each original's content, smaller, mode without
    // set-id bits, owned by this user.
    for (const std::string name : {"a.zip", "b.zip"}) {
        const std::string made = data_ / ("out/" + name);
        if (std::string(c.written).find(name + "\n") == std::string::npos ||
            std::string(c.setup).find("out/" + name) != std::string::npos)
            continue;
        EXPECT_EQ(test::ZipCheck("same " + Quote(made) + " " + Quote(data_ / name + ".orig")), 0);
        EXPECT_LT(ReadFile(made).size(), ReadFile(data_ / name).size()) << name;
        struct stat original {};
        struct stat copy {};
        ASSERT_EQ(stat((data_ / name).c_str(), &original), 0);
        ASSERT_EQ(stat(made.c_str(), &copy), 0);
        EXPECT_EQ(copy.st_mode & 07777, original.st_mode & 0777) << name;
        EXPECT_EQ(copy.st_uid, geteuid());
        EXPECT_EQ(copy.st_mtim.tv_sec, original.st_mtim.tv_sec);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFolderTest,
    testing::Values(
        OutputCase{"BothWritten", "true", "-j2 -o out a.zip b.zip", 0, "a.zip\nb.zip\n",
                   "done done "},
        // A name the folder holds, even as a dangling link, stays as it is.
        OutputCase{"NameTaken", "echo mine > out/a.zip && ln -s nowhere out/b.zip",
                   "--output-dir=out a.zip b.zip", 1, "a.zip\nb.zip\n", "error error "},
        // Of two archives of one name, the first in the order named goes in.
        OutputCase{"SameNameTwice", "mkdir x y && cp -p a.zip x/a.zip && cp -p b.zip y/a.zip",
                   "-j2 -o out x/a.zip y/a.zip", 1, "a.zip\n", "done error "},
        OutputCase{"OutputIsTheArchivesFolder", "true", "-o . a.zip", 1, "", "error "},
        OutputCase{"DryRunWritesNothing", "true", "-n -o out a.zip b.zip", 0, "", "done done "},
        // Below a folder named, the tree is kept: two lib.jar of two folders.
        OutputCase{"TreeKept",
                   "mkdir -p x/a x/b && cp -p a.zip x/a/lib.jar && cp -p b.zip x/b/lib.jar",
                   "-j2 -r -o out x", 0, "a\nb\n", "done done "}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

// Presets and switches of the command line over the settings file.
struct PresetCase {
    const char* name;
    const char* arguments; // before the folder that holds sub/a.zip
    int exitStatus;
    const char* errors; // standard error begins with this
    bool packed;        // sub/a.zip was made smaller
};

class CommandLineSettingsTest : public CliRun, public testing::WithParamInterface<PresetCase> {};

TEST_P(CommandLineSettingsTest, ReplaceWhatTheFileSays) {
    const PresetCase& c = GetParam();
    Settings("PACKER-EXE-1 = no-such-packer\nPACKER-CMD-1 = %1 %2\nINTERN-LIBDEFLATE = 1\n",
             "WORK-RECURSIVE = 0\n// Fast: no packer programs.\n// FAST: PACKER-EXE-1 =\n"
             "//MAXIMUM:PACKER-EXE-1=other-packer\n");
    Shell("mkdir -p " + Quote(data_ / "sub"));
    const std::string archive = Archive("sub/a.zip");
    EXPECT_EQ(RunCli(std::string(c.arguments) + " " + Quote(data_.Path())), c.exitStatus)
        << errors_;
    EXPECT_EQ(errors_.rfind(c.errors, 0), 0u) << errors_;
    EXPECT_EQ(Unchanged(archive), !c.packed);
    EXPECT_TRUE(SameContent(archive));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineSettingsTest,
                         testing::Values(PresetCase{"AsTheFileSays", "-r", 2,
                                                    "tarvex-cli: 没有发现: no-such-packer\n",
                                                    false},
                                         PresetCase{"Fast", "--fast -r", 0, "", true},
                                         PresetCase{"FastNotRecursive", "--fast", 0, "", false},
                                         PresetCase{"Max", "-r --max", 2,
                                                    "tarvex-cli: 没有发现: other-packer\n", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BundledSettings, PresetsNameKnownKeys) {
    const std::vector<std::string> fast = ReadPresetLines(TARVEX_BUNDLED_INI, "FAST");
    const std::vector<std::string> maximum = ReadPresetLines(TARVEX_BUNDLED_INI, "MAXIMUM");
    EXPECT_EQ(fast,
              (std::vector<std::string>{"PACKER-EXE-1 =", "PACKER-EXE-2 =", "ZOPFLI-ITERATIONS = 1",
                                        "ZOPFLI-SKIP-GAIN = 10", "PNG-FILTERS = FEW"}));
    EXPECT_EQ(maximum, (std::vector<std::string>{"ZOPFLI-ITERATIONS = 30", "PNG-FILTERS = ALL"}));
    for (const std::string& line : fast)
        EXPECT_NE(FindSettingKey(SettingsKeyOf(line)), nullptr) << line;
    // The bundled file itself gives no warning.
    SettingsLines bundled;
    bundled.Load(TARVEX_BUNDLED_INI);
    EXPECT_EQ(SettingsWarnings(bundled, "tarvex.ini"), std::vector<std::string>{});
    EXPECT_EQ(bundled.Value("[TARVEX]", "DEEP"), "0"); // opt-in
}

// The deep mode on archives Python's zipfile made: gzip and PNG entries
// packed at a low level, one PNG stored, and the same beside a signature.
class DeepRun : public CliRun {
  protected:
    void SetUp() override {
        CliRun::SetUp();
        Settings("", "INTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\nZOPFLI-ITERATIONS = 1\n"
                     "ARCHIVE-TYPES = zip jar\n");
        ASSERT_EQ(Shell("python3 " + Quote(TARVEX_DEEP_ARCHIVES) + " make " + Quote(data_.Path())),
                  0);
        for (const std::string& path : {plain_, signed_})
            Shell("cp " + Quote(path) + " " + Quote(path + ".orig"));
    }

    // The entries of other bytes, "changed NAME" each; "wrong" when an entry
    // is missing, of other content by its kind, or a stored one not stored.
    std::string ChangedEntries(const std::string& path) {
        const std::string report = program_ / "changed.txt";
        if (Shell("python3 " + Quote(TARVEX_DEEP_ARCHIVES) + " check " + Quote(path + ".orig") +
                  " " + Quote(path) + " > " + Quote(report)) != 0)
            return "wrong";
        return ReadFile(report);
    }

    const std::string plain_ = data_ / "plain.zip";
    const std::string signed_ = data_ / "signed.jar";
};

TEST_F(DeepRun, EntriesContentIsMadeSmallerAndCheckedByItsKind) {
    ASSERT_EQ(RunCli("--deep --json --stats " + Quote(plain_) + " " + Quote(signed_)), 0)
        << errors_;
    EXPECT_EQ(ChangedEntries(plain_),
              "changed data/log.txt.gz\nchanged img/a.png\nchanged img/stored.png\n"
              "changed lib/inner.zip\n");
    EXPECT_LT(ReadFile(plain_).size(), ReadFile(plain_ + ".orig").size());
    EXPECT_EQ(Shell("unzip -tq " + Quote(plain_) + " >/dev/null"), 0);
    // Something vouches for every entry of the signed one: byte for byte.
    EXPECT_EQ(ChangedEntries(signed_), "");
    WriteFile(program_ / "check.py", R"(import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
plain, signed = sorted(rows, key=lambda row: row["queue_index"])
kinds = {e["name"]: e["kind"] for e in plain["deep_entries"]}
assert kinds == {"data/log.txt.gz": "GZ", "img/a.png": "PNG", "img/stored.png": "PNG",
                 "lib/inner.zip": "ZIP"}, plain
assert 0 < plain["deep_saved"] <= plain["saved"] and plain["winners"]["DEP"] == 4, plain
assert signed["deep_saved"] == 0 and signed["deep_entries"] == [], signed
)");
    EXPECT_EQ(Shell("python3 " + Quote(program_ / "check.py") + " " + Quote(program_ / "out.txt")),
              0)
        << output_;
    const std::string log = Log();
    EXPECT_NE(log.find("\n    img/a.png  -->  DEP PNG"), std::string::npos) << log;
    EXPECT_NE(log.find("\n    data/log.txt.gz  -->  DEP GZ"), std::string::npos) << log;
    EXPECT_NE(log.find("\n    lib/inner.zip  -->  DEP ZIP"), std::string::npos) << log;
    EXPECT_NE(log.find("\n    深度压缩节省 "), std::string::npos) << log;
    EXPECT_NE(log.find("\n    保持原样 (已签名的 JAR): "), std::string::npos) << log;
    EXPECT_NE(errors_.find("DEP"), std::string::npos) << errors_; // --stats counts it
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
}

// Deflate would shrink a stored archive inside; in the deep mode it stays
// stored all the same (its loaders may map it).
TEST_F(DeepRun, AStoredArchiveInsideStaysStored) {
    const std::string archive = data_ / "stored-inner.zip";
    Shell("cp " + Quote(archive) + " " + Quote(archive + ".orig"));
    ASSERT_EQ(RunCli("--deep " + Quote(archive)), 0) << errors_;
    EXPECT_EQ(ChangedEntries(archive), "");
}

TEST_F(DeepRun, WithoutTheModeEveryEntryStaysByteForByte) {
    ASSERT_EQ(RunCli("--json " + Quote(plain_)), 0) << errors_;
    EXPECT_EQ(ChangedEntries(plain_), "");
    EXPECT_EQ(output_.find("deep_"), std::string::npos) << output_;
    EXPECT_EQ(Log().find("深度压缩"), std::string::npos);
    // Settings without the key (an older file) and with DEEP = 0 agree.
    Shell("cp " + Quote(plain_ + ".orig") + " " + Quote(data_ / "again.zip"));
    Settings("", "INTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\nZOPFLI-ITERATIONS = 1\nDEEP = 0\n");
    ASSERT_EQ(RunCli(Quote(data_ / "again.zip")), 0) << errors_;
    EXPECT_EQ(ReadFile(data_ / "again.zip"), ReadFile(plain_));
}

TEST_F(DeepRun, DryRunWritesNothing) {
    ASSERT_EQ(RunCli("--deep --dry-run --json " + Quote(plain_)), 0) << errors_;
    EXPECT_TRUE(Unchanged(plain_));
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(test::ShellOutput("ls -A " + Quote(data_.Path())),
              "plain.zip\nplain.zip.orig\nsigned.jar\nsigned.jar.orig\nsrc\nstored-inner.zip\n");
    EXPECT_NE(output_.find("\"deep_entries\":[{\"name\":"), std::string::npos) << output_;
    EXPECT_EQ(ScratchLeft(program_.Path()), "");
}

} // namespace
} // namespace tarvex
