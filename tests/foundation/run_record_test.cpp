// A run's own names: its scratch folder and new files are new, private and
// listed; what a killed run left goes by its record, and nothing else does.
#include "foundation/run_record.h"
#include "support/test_support.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvex {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(RunRecord, MakesNewPrivateNamesAndRemovesOnlyThem) {
    TempFolder work;
    TempFolder data;
    // The names an earlier design used, held by the user.
    WriteFile(data / "a.zip.cm_t", "mine");
    mkfifo((data / "a.zip.XXXXXX.cm_t").c_str(), 0644);
    std::string folder;
    std::string made;
    {
        RunRecord record;
        ASSERT_TRUE(record.Begin(work.Path()));
        folder = record.Folder();
        struct stat info {};
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        auto file = record.CreateFile(data.Path(), "a.zip", ".cm_t");
        ASSERT_TRUE(file);
        made = file->path;
        EXPECT_TRUE(made.starts_with(data / "a.zip.")) << made;
        EXPECT_TRUE(made.ends_with(".cm_t")) << made;
        EXPECT_NE(made, data / "a.zip.cm_t");
        ASSERT_EQ(lstat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        // A long name is cut to leave room for the unique part.
        EXPECT_TRUE(record.CreateFile(data.Path(), std::string(255, 'n'), ".cm_t"));
    }
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(Exists(made));
    EXPECT_EQ(ReadFile(data / "a.zip.cm_t"), "mine");
    EXPECT_EQ(test::ShellOutput("ls -A " + test::Quote(data.Path())),
              "a.zip.XXXXXX.cm_t\na.zip.cm_t\n");
}

// What happens between a killed run and the next one.
struct LeftoverCase {
    const char* name;
    // Run in the test after the run was killed, given the file it made.
    void (*meanwhile)(const std::string& made);
    bool runLives;      // the run that wrote the record still holds it
    bool keptInFolder;  // a path the next run was named lies in its folder
    bool fileRemoved;   // the made file's name is gone afterwards
    bool folderRemoved; // the run's scratch folder is gone afterwards
};

void Nothing(const std::string&) {}
void UserFileInItsPlace(const std::string& made) {
    unlink(made.c_str());
    // Later than the run's file by more than a tick of the file system's
    // clock: a file made within the same tick on the same inode number would
    // carry the same birth time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteFile(made, "the user's own file by that name");
}
void LinkInItsPlace(const std::string& made) {
    unlink(made.c_str());
    symlink("/etc/hostname", made.c_str());
}

class LeftoverTest : public testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverTest, GoByTheRecordAlone) {
    const LeftoverCase& c = GetParam();
    TempFolder work;
    TempFolder data;
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(toParent[0]);
        close(toChild[1]);
        // The run: a scratch folder, a new file beside an archive, then it
        // ends without cleaning up, as a killed run does.
        static RunRecord record; // _exit runs no destructor: nothing is cleaned up
        if (!record.Begin(work.Path()))
            _exit(1);
        const auto made = record.CreateFile(data.Path(), "a.zip", ".cm_t");
        if (!made)
            _exit(1);
        const std::string text = record.Folder() + "\n" + made->path + "\n";
        [[maybe_unused]] auto written = write(toParent[1], text.data(), text.size());
        char go = 0;
        [[maybe_unused]] auto got = read(toChild[0], &go, 1);
        _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);
    std::string text(4096, '\0');
    text.resize(
        static_cast<std::size_t>(std::max<ssize_t>(0, read(toParent[0], text.data(), 4096))));
    const std::size_t line = text.find('\n');
    ASSERT_NE(line, std::string::npos) << "the run did not start";
    const std::string folder = text.substr(0, line);
    const std::string made = text.substr(line + 1, text.size() - line - 2);
    if (!c.runLives) {
        close(toChild[1]);
        waitpid(child, nullptr, 0);
    }
    c.meanwhile(made);
    const std::string before = ReadFile(made);
    std::vector<std::string> kept{data / "elsewhere.zip"};
    if (c.keptInFolder) {
        WriteFile(folder + "named.zip", "an archive named in the next run");
        kept.push_back(folder + "named.zip");
    }
    // The user's folder by a scratch folder's name, with a record that does
    // not name its own folder: no record of a run.
    const std::string own = work / "tarvex-scratch-mine";
    mkdir(own.c_str(), 0755);
    WriteFile(own + "/run.record", "tarvex run record 1\nfolder 1 2 0 0\n");
    EXPECT_EQ(RecordedFolders(work.Path()).size(), 1u);
    EXPECT_TRUE(LiesInFolder(folder + "x/y.zip", RecordedFolders(work.Path())));
    EXPECT_FALSE(LiesInFolder(data / "a.zip", RecordedFolders(work.Path())));

    RemoveLeftoversOfEndedRuns(work.Path(), kept);

    EXPECT_EQ(ReadFile(own + "/run.record"), "tarvex run record 1\nfolder 1 2 0 0\n");
    EXPECT_EQ(!Exists(made), c.fileRemoved);
    if (!c.fileRemoved) {
        EXPECT_EQ(ReadFile(made), before);
    }
    EXPECT_EQ(!Exists(folder), c.folderRemoved);
    if (c.keptInFolder) {
        EXPECT_EQ(ReadFile(folder + "named.zip"), "an archive named in the next run");
    }
    if (c.runLives) {
        close(toChild[1]);
        waitpid(child, nullptr, 0);
    }
    close(toParent[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverTest,
    testing::Values(LeftoverCase{"KilledRunsOwnFile", Nothing, false, false, true, true},
                    LeftoverCase{"UsersFileTookTheName", UserFileInItsPlace, false, false, false,
                                 true},
                    LeftoverCase{"LinkTookTheName", LinkInItsPlace, false, false, false, true},
                    LeftoverCase{"RunStillLives", Nothing, true, false, false, false},
                    LeftoverCase{"FolderHoldsANamedArchive", Nothing, false, true, false, false}),
    [](const auto& row) { return std::string(row.param.name); });

// A run killed before its record was written (or after it was removed)
// leaves its folder empty and unlisted: gone once it has been so a while,
// but never a folder just made (a run starting) or one that holds anything.
TEST(RunFolders, EmptyOnesWithoutARecordGoOnceTheyAreOld) {
    TempFolder work;
    const auto folderAged = [&](const char* name, bool old, bool holdsAFile) {
        const std::string path = work / name;
        mkdir(path.c_str(), 0700);
        if (holdsAFile)
            WriteFile(path + "/left.zip", "x");
        const timespec hourAgo{time(nullptr) - 3600, 0};
        const timespec times[2] = {hourAgo, hourAgo};
        if (old)
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    };
    const std::string oldEmpty = folderAged("tarvex-scratch-oldone", true, false);
    const std::string newEmpty = folderAged("tarvex-scratch-newone", false, false);
    const std::string oldFull = folderAged("tarvex-scratch-fullone", true, true);
    RemoveLeftoversOfEndedRuns(work.Path(), {});
    EXPECT_FALSE(Exists(oldEmpty));
    EXPECT_TRUE(Exists(newEmpty));
    EXPECT_EQ(ReadFile(oldFull + "/left.zip"), "x");
}

} // namespace
} // namespace tarvex
