// The worker driven directly: stop checkpoints, statistics and the
// attribute rules, with a recording observer that can ask to stop at a
// chosen step.
#include "foundation/archive_lock.h"
#include "foundation/file_status.h"
#include "foundation/run_record.h"
#include "support/test_support.h"
#include "worker/recompress_worker.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tarvex {
namespace {

using test::Quote;
using test::Shell;

// Records every callback for the tests to inspect; when stopAt is non-empty it sets
// control.stopRequested on an action line that begins with it, or, when stopAt is "row", on each
// result row, so a run can be stopped at a chosen step. An empty stopAt never stops.
class RecordingObserver : public WorkerObserver {
  public:
    RecordingObserver(RunControl& control, std::string stopAt)
        : control_(control), stopAt_(stopAt) {}
    void SetActionLine(const std::string& text) override {
        actions.push_back(text);
        if (!stopAt_.empty() && text.starts_with(stopAt_))
            control_.stopRequested = true;
    }
    void AddResultRow(std::size_t index, const std::string& path, const std::string& status,
                      const std::string& saved) override {
        // Rows read as index, status, saved bytes and path, which is what the tests compare.
        rows.push_back(std::to_string(index) + " " + status + " " + saved + " " + path);
        if (stopAt_ == "row")
            control_.stopRequested = true;
    }
    void ShowStatistics(const StatisticsValues& values) override {
        statistics.push_back(values);
        // Pairs each statistics update with the rows seen so far, so an update with zero rows came
        // while the first archive was still in work.
        rowsBefore.push_back(rows.size());
    }
    void ResetProgress() override { ++resets; }
    // Only the frequency is kept, so tests can compare the sequence of tones.
    void Beep(int hertz, int) override { tones.push_back(hertz); }

    std::vector<std::string> actions;
    std::vector<std::string> rows;
    std::vector<StatisticsValues> statistics;
    std::vector<std::size_t> rowsBefore; // of each statistics: the rows shown before it
    std::vector<int> tones;
    int resets = 0;

  private:
    RunControl& control_;
    std::string stopAt_;
};

class WorkerTest : public testing::Test {
  protected:
    // Each test gets a.zip and b.zip holding the same n.txt (the numbers 1 to 4000), stored with
    // zip -0 so the packers can shrink them, plus a .orig copy of each to compare with after the
    // run; the two packers are both zip, at levels 9 and 1.
    void SetUp() override {
        settings_.programFolder = program_.Path() + "/";
        settings_.packers = {{"zip", "-q -r -9 %1 %2"}, {"zip", "-q -r -1 %1 %2"}};
        for (const char* name : {"a.zip", "b.zip"}) {
            const std::string path = data_ / name;
            Shell("cd " + Quote(data_.Path()) + " && seq 1 4000 > n.txt && zip -q -0 " +
                  Quote(path) + " n.txt && cp " + Quote(path) + " " + Quote(path + ".orig"));
            queue_.push_back(path);
        }
    }

    // Runs the worker over queue_ with a fresh control and observer; the worker must have cleared
    // workerRunning by the time Run returns. Tests pass a short progressInterval to get statistics
    // while an archive is still in work.
    RecordingObserver Run(const std::string& stopAt,
                          std::chrono::milliseconds progressInterval = std::chrono::seconds(1)) {
        RunControl control;
        RecordingObserver observer(control, stopAt);
        RecompressWorker worker(settings_, control, observer);
        WorkerContext context;
        context.progressInterval = progressInterval;
        worker.Run(queue_, context);
        EXPECT_FALSE(control.workerRunning);
        return observer;
    }

    // True when the archive's bytes equal its .orig copy, that is, when it was not replaced.
    bool Unchanged(const std::string& path) {
        return test::ReadFile(path) == test::ReadFile(path + ".orig");
    }

    // New files beside the archives and scratch folders under the program
    // folder that a run left behind.
    std::string Leftovers() {
        // grep prints nothing when no name matches, so an empty string means no leftovers.
        return test::ShellOutput("ls -A " + Quote(data_.Path()) + " " + Quote(program_.Path()) +
                                 " | grep -E 'cm_t|tarvex-scratch-'");
    }

    test::TempFolder program_;
    test::TempFolder data_;
    AppSettings settings_;
    JobQueue queue_;
};

struct CheckpointCase {
    const char* name;
    const char* stopAt; // action prefix (or "row") whose arrival asks to stop
    // rows is the number of result rows expected before the stop; firstReplaced says whether a.zip
    // was replaced by then.
    std::size_t rows;
    bool firstReplaced;
    bool engines = false; // libdeflate and Zopfli candidates on as well
};

class CheckpointTest : public WorkerTest, public testing::WithParamInterface<CheckpointCase> {};

// Whatever the stop point, b.zip is never touched, nothing is left behind, the final total line is
// shown, progress is reset once and the three tones still sound; a.zip is replaced only when the
// stop came after its row.
TEST_P(CheckpointTest, StopAbandonsTheArchiveAtHand) {
    const CheckpointCase& c = GetParam();
    settings_.internLibdeflate = settings_.internZopfli = c.engines;
    const RecordingObserver observer = Run(c.stopAt);
    EXPECT_EQ(observer.rows.size(), c.rows);
    EXPECT_EQ(observer.statistics.back().done, c.rows);
    EXPECT_EQ(Unchanged(queue_[0]), !c.firstReplaced);
    EXPECT_TRUE(Unchanged(queue_[1]));
    EXPECT_EQ(Leftovers(), "");
    EXPECT_TRUE(observer.actions.back().starts_with("你总共节约了 "));
    EXPECT_EQ(observer.resets, 1);
    EXPECT_EQ(observer.tones, (std::vector<int>{1000, 1500, 2000}));
}

// Only the "row" case stops after a.zip's row; every other case stops at an action line inside
// a.zip, so no row is shown. The engines case turns libdeflate and Zopfli on so that its action
// line appears at all.
INSTANTIATE_TEST_SUITE_P(
    Checkpoints, CheckpointTest,
    testing::Values(CheckpointCase{"BeforeTheNextArchive", "row", 1, true},
                    CheckpointCase{"AfterExtraction", "解压缩文件: ", 0, false},
                    CheckpointCase{"DuringTheEngines", "内部压缩文件: ", 0, false, true},
                    CheckpointCase{"BeforeTheNextPacker", "外部压缩 (1 中的 2)", 0, false},
                    CheckpointCase{"AfterThePackers", "外部压缩 (2 中的 2)", 0, false},
                    CheckpointCase{"BeforeTheReplacement", "分析文件: ", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With noBeep no tones sound. Both archives hold the same file and are packed alike, so after the
// run twice a.zip's new size is their total, and the saved bytes are the two .orig sizes minus
// that.
TEST_F(WorkerTest, StatisticsFollowTheRun) {
    settings_.noBeep = true;
    const RecordingObserver observer = Run("");
    ASSERT_GE(observer.statistics.size(), 3u);
    const std::uint64_t total = test::ReadFile(queue_[0]).size() * 2; // sizes after the run
    const StatisticsValues& first = observer.statistics.front();
    const StatisticsValues& last = observer.statistics.back();
    EXPECT_EQ(first.done, 0u);
    EXPECT_EQ(first.total, 2u);
    EXPECT_EQ(last.done, 2u);
    EXPECT_GT(last.savedBytes, 0);
    EXPECT_EQ(last.savedBytes,
              static_cast<std::int64_t>(test::ReadFile(queue_[0] + ".orig").size() * 2 - total));
    EXPECT_TRUE(observer.tones.empty());
    // Row 0 must begin with index 0 and the done status.
    EXPECT_EQ(observer.rows[0].rfind("0 完成 ", 0), 0u);
}

// Progress and the estimate count the bytes the archives hold: a small
// archive done first is a small share of the run, and the estimate is
// left out until something is done.
TEST_F(WorkerTest, ProgressCountsBytesAcrossArchives) {
    // large.zip, 4,000,000 zero bytes, sits between the two small archives. ArchiveWork counts
    // content bytes, so each small archive is 18,893 of 4,037,786, under half a percent.
    settings_.noBeep = true;
    const std::string large = data_ / "large.zip";
    Shell("cd " + Quote(data_.Path()) + " && head -c 4000000 /dev/zero > z.bin && zip -q -1 " +
          Quote(large) + " z.bin");
    queue_ = {queue_[0], large, queue_[1]};
    const std::uint64_t small = ArchiveWork(queue_[0]);
    const std::uint64_t all = small + ArchiveWork(large) + ArchiveWork(queue_[2]);
    const RecordingObserver observer = Run("");
    const StatisticsValues& first = observer.statistics.front();
    EXPECT_EQ(first.workDone, 0u);
    EXPECT_EQ(first.workTotal, all);
    // No estimate is given before any work is done.
    EXPECT_FALSE(first.secondsLeft);
    EXPECT_EQ(StatisticsText(first, ","), "剩余文件: 3  |  完成: 0%  |  节约字节: 0 (0.0%)");
    const auto afterSmall =
        std::find_if(observer.statistics.begin(), observer.statistics.end(),
                     [](const StatisticsValues& values) { return values.done == 1; });
    ASSERT_NE(afterSmall, observer.statistics.end());
    EXPECT_EQ(afterSmall->workDone, small);
    EXPECT_TRUE(afterSmall->secondsLeft);
    // After a.zip the share is about 0.47%, still shown as 0%, but the estimate now appears.
    EXPECT_NE(StatisticsText(*afterSmall, ",").find("完成: 0%  |  估计剩余时间: "),
              std::string::npos);
    EXPECT_EQ(observer.statistics.back().workDone, all);
}

// While one large archive is packed, the progress moves several times
// before its row, and never back.
TEST_F(WorkerTest, ProgressMovesInsideAnArchive) {
    // Eight text files of about 50,000 lines each, packed with zip -1 and with libdeflate on, give
    // the run enough work for a 1 ms progress interval to catch it part way.
    settings_.noBeep = true;
    settings_.internLibdeflate = true;
    const std::string large = data_ / "large.zip";
    Shell("cd " + Quote(data_.Path()) +
          " && for i in 1 2 3 4 5 6 7 8; do seq $i 3 150000 > f$i.txt; " + "done && zip -q -1 " +
          Quote(large) + " f*.txt");
    queue_ = {large};
    const RecordingObserver observer = Run("", std::chrono::milliseconds(1));
    std::vector<std::uint64_t> inside;
    // workDone must never go down; updates before the archive's row with some work done must stay
    // below the total and carry an estimate.
    for (std::size_t k = 0; k < observer.statistics.size(); ++k) {
        const StatisticsValues& values = observer.statistics[k];
        if (k > 0) {
            EXPECT_GE(values.workDone, observer.statistics[k - 1].workDone);
        }
        if (observer.rowsBefore[k] == 0 && values.workDone > 0) {
            EXPECT_LT(values.workDone, values.workTotal);
            EXPECT_TRUE(values.secondsLeft);
            inside.push_back(values.workDone);
        }
    }
    // Since workDone only rises, std::unique drops every repeat, and at least three different
    // values must have been seen inside the archive.
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    EXPECT_GE(inside.size(), 3u);
    EXPECT_EQ(observer.rows.size(), 1u);
}

TEST_F(WorkerTest, WorkCountsWhatTheArchivesHold) {
    // A megabyte of zeros packs to about a kilobyte; the estimate counts the megabyte.
    const std::string zeros = data_ / "zeros.zip";
    Shell("cd " + Quote(data_.Path()) + " && head -c 1048576 /dev/zero > z.bin && zip -q -9 " +
          Quote(zeros) + " z.bin n.txt");
    const std::uint64_t text = test::ReadFile(data_ / "n.txt").size();
    EXPECT_LT(test::ReadFile(zeros).size(), 20000u);
    EXPECT_EQ(ArchiveWork(zeros), 1048576u + text);
    const std::string junk = data_ / "junk.zip";
    test::WriteFile(junk, "not an archive");
    EXPECT_EQ(ArchiveWork(junk), 14u); // unreadable: its own size
    EXPECT_EQ(ArchiveWork(data_ / "missing.zip"), 0u);
}

// The candidate of chosen blocks joins the others; whatever it wins must
// read back as the very same files.
TEST_F(WorkerTest, BlocksCandidateKeepsEveryFile) {
    // The blocks candidate is turned on along with libdeflate; both archives must end done, and
    // the helper's same check must return 0 for each archive against its .orig.
    settings_.internLibdeflate = true;
    settings_.internBlocks = true;
    settings_.noBeep = true;
    const RecordingObserver observer = Run("");
    ASSERT_EQ(observer.rows.size(), 2u);
    EXPECT_EQ(observer.rows[0].rfind("0 完成 ", 0), 0u);
    for (const std::string& archive : queue_)
        EXPECT_EQ(test::ZipCheck("same " + Quote(archive) + " " + Quote(archive + ".orig")), 0);
    EXPECT_EQ(Leftovers(), "");
}

// skipArchive and skipReadOnly are on: b.zip is made read-only and a.zip is given the archive
// attribute. SetArchiveAttribute's result is kept in xattrs, and a.zip's skip row is checked only
// when the attribute was set; b.zip's row and bytes are checked in any case.
TEST_F(WorkerTest, AttributeRules) {
    settings_.skipArchive = true;
    settings_.skipReadOnly = true;
    chmod(queue_[1].c_str(), 0444);
    const bool xattrs = SetArchiveAttribute(queue_[0], true);
    const RecordingObserver observer = Run("");
    ASSERT_EQ(observer.rows.size(), 2u);
    if (xattrs) {
        EXPECT_EQ(observer.rows[0], "0 SKIPPED-A 0 " + queue_[0]);
    }
    EXPECT_EQ(observer.rows[1], "1 SKIPPED-R 0 " + queue_[1]);
    EXPECT_TRUE(Unchanged(queue_[1]));
}

TEST_F(WorkerTest, UnwritableProgramFolderFailsEveryArchive) {
    settings_.programFolder = "/proc/"; // no folder can be made there
    const RecordingObserver observer = Run("");
    // Each archive gets an error row with - for the saved bytes, in queue order.
    EXPECT_EQ(observer.rows,
              (std::vector<std::string>{"0 错误 - " + queue_[0], "1 错误 - " + queue_[1]}));
}

// Archives the worker must leave exactly as they are, with a row and a reason.
struct LeftAloneCase {
    const char* name;
    const char* message; // the start of the log's reason
    // arrange sets up the obstacle; held lives for the whole run, so a lock taken in it is still
    // held when the worker reaches the archive.
    void (*arrange)(const std::string& archive, ArchiveLock& held);
};

class LeftAloneTest : public WorkerTest, public testing::WithParamInterface<LeftAloneCase> {};

// One archive, with the log on: the row must be an error, the archive unchanged, and the log must
// hold the archive's path, an arrow and the reason.
TEST_P(LeftAloneTest, RowAndLogSayWhyAndTheArchiveStays) {
    settings_.logFile = true;
    queue_.resize(1);
    ArchiveLock held;
    GetParam().arrange(queue_[0], held);
    const RecordingObserver observer = Run("");
    EXPECT_EQ(observer.rows, (std::vector<std::string>{"0 错误 - " + queue_[0]}));
    EXPECT_TRUE(Unchanged(queue_[0]));
    const std::string log = test::ReadFile(program_ / "tarvex.log");
    EXPECT_NE(log.find(queue_[0] + " -> " + GetParam().message), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftAloneTest,
                         testing::Values(LeftAloneCase{"HardLinked", "压缩包有多个硬链接",
                                                       [](const std::string& a, ArchiveLock&) {
                                                           // A second hard link raises the archive's link count
                                                           // to two.
                                                           link(a.c_str(),
                                                                (a + ".second-name").c_str());
                                                       }},
                                         LeftAloneCase{"BusyInAnotherInstance",
                                                       "另一个 Tarvex 正在处理",
                                                       [](const std::string& a, ArchiveLock& held) {
                                                           // This process holds the archive's lock, as another
                                                           // instance would.
                                                           held.Acquire(a);
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the user keeps beside an archive or in the program folder under a
// name Tarvex once used for its own files and folders.
struct UsersNameCase {
    const char* name;
    const char* path; // under the data folder ("a.zip" is the archive) or, with "P/", the program's
    const char* make; // shell command run in the folder of `path`, given its name as $1
};

class UsersNameTest : public WorkerTest, public testing::WithParamInterface<UsersNameCase> {};

// make runs in the folder of path with the name as $1, set through set --. The snapshot covers
// every path beneath it, so any change, removal or new name fails the last check, while the
// archive must still be replaced by one holding the same files.
TEST_P(UsersNameTest, StaysAsItIsAndTheArchiveIsReplaced) {
    const UsersNameCase& c = GetParam();
    queue_.resize(1);
    std::string path = c.path;
    // A leading P/ means the program folder; anything else lies beside the archives.
    path = path.starts_with("P/") ? program_ / path.substr(2) : data_ / path;
    ASSERT_EQ(Shell("cd " + Quote(path.substr(0, path.rfind('/'))) + " && set -- " +
                    Quote(path.substr(path.rfind('/') + 1)) + " && " + c.make),
              0);
    // Every name beneath it with its type, mode, inode, size, time and bytes.
    const std::string snapshot = "find " + Quote(path) +
                                 " -printf '%p %y %m %i %s %T@\\n' | sort; find " + Quote(path) +
                                 " -type f -exec md5sum {} + | sort";
    const std::string before = test::ShellOutput(snapshot);
    const RecordingObserver observer = Run("");
    ASSERT_EQ(observer.rows.size(), 1u);
    EXPECT_EQ(observer.rows[0].rfind("0 完成 ", 0), 0u) << observer.rows[0];
    EXPECT_FALSE(Unchanged(queue_[0]));
    EXPECT_EQ(test::ZipCheck("same " + Quote(queue_[0]) + " " + Quote(queue_[0] + ".orig")), 0);
    EXPECT_EQ(test::ShellOutput(snapshot), before);
}

// a.zip.cm_t sits beside the archive as a file, a fifo, a symbolic link or a hard link to
// a.zip.orig; the other names are in the program folder as folders, a fifo inside a folder, or a
// link to /etc.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsersNameTest,
    testing::Values(
        UsersNameCase{"FileByTheNewFilesName", "a.zip.cm_t", "echo mine > \"$1\""},
        UsersNameCase{"FifoByTheNewFilesName", "a.zip.cm_t", "mkfifo \"$1\""},
        UsersNameCase{"LinkByTheNewFilesName", "a.zip.cm_t", "ln -s a.zip.orig \"$1\""},
        UsersNameCase{"HardLinkByTheNewFilesName", "a.zip.cm_t", "ln a.zip.orig \"$1\""},
        UsersNameCase{
            "FolderByAScratchName", "P/_unzip",
            "mkdir -m 0755 \"$1\" && echo notes > \"$1/notes\" && chmod 0444 \"$1/notes\""},
        UsersNameCase{"FifoInAPackersScratchName", "P/_ext_001",
                      "mkdir -m 0750 \"$1\" && mkfifo \"$1/n.txt\""},
        UsersNameCase{"LinkByAScratchName", "P/_intern", "ln -s /etc \"$1\""},
        UsersNameCase{"FolderByASlotsName", "P/slot1",
                      "mkdir -m 0755 \"$1\" && echo keep > \"$1/keep\""}),
    [](const auto& info) { return std::string(info.param.name); });

// What may keep an archive from being replaced where it is is found before
// any packing starts: the packer never runs and the archive stays.
struct ObstacleCase {
    const char* name;
    const char* message;
    const char* arrange; // shell, in the data folder; non-zero: cannot be arranged here
    const char* undo;    // shell, in the data folder, so that the folder can be removed
    bool asRootOnly;     // root passes over permission bits
};

class ObstacleTest : public WorkerTest, public testing::WithParamInterface<ObstacleCase> {};

// A wrapper packer touches a marker before running zip, so the marker's absence shows no packer
// ran. Cases marked asRootOnly are skipped when the arrange command fails; the read-only folder
// case is skipped under root, which writes into the folder anyway.
TEST_P(ObstacleTest, FoundBeforeAnyPacking) {
    const ObstacleCase& c = GetParam();
    if (c.asRootOnly == false && geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    settings_.logFile = true;
    queue_.resize(1);
    const std::string marker = program_ / "packer-ran";
    test::WriteFile(program_ / "packer",
                    "#!/bin/sh\ntouch " + Quote(marker) + "\nexec zip -q -r -9 \"$@\"\n");
    chmod((program_ / "packer").c_str(), 0755);
    settings_.packers = {{program_ / "packer", "%1 %2"}};
    const std::string inData = "cd " + Quote(data_.Path()) + " && ";
    // A failed arrange may have half happened, so undo runs before skipping.
    if (Shell(inData + c.arrange) != 0) {
        Shell(inData + c.undo);
        GTEST_SKIP() << "cannot arrange " << c.arrange;
    }
    const RecordingObserver observer = Run("");
    // Undo comes right after the run so the temporary folder can be removed whatever the checks
    // find.
    Shell(inData + c.undo);
    EXPECT_EQ(observer.rows, (std::vector<std::string>{"0 错误 - " + queue_[0]}));
    EXPECT_FALSE(test::Exists(marker));
    EXPECT_TRUE(Unchanged(queue_[0]));
    const std::string log = test::ReadFile(program_ / "tarvex.log");
    EXPECT_NE(log.find(queue_[0] + " -> " + c.message), std::string::npos) << log;
}

// An immutable archive and an append-only folder give the same reason; the read-only mount is a
// bind mount of the data folder onto itself, remounted read-only and undone with a lazy unmount.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObstacleTest,
    testing::Values(ObstacleCase{"ImmutableArchive", "压缩包或其文件夹带有不可变",
                                 "chattr +i a.zip", "chattr -i a.zip", true},
                    ObstacleCase{"AppendOnlyFolder", "压缩包或其文件夹带有不可变", "chattr +a .",
                                 "chattr -a .", true},
                    ObstacleCase{
                        "ReadOnlyMount", "压缩包位于只读挂载的文件系统上",
                        "mount --bind \"$PWD\" \"$PWD\" && mount -o remount,bind,ro \"$PWD\"",
                        "umount -l \"$PWD\"", true},
                    ObstacleCase{"ReadOnlyFolder", "压缩包所在的文件夹不能写入新文件",
                                 "chmod 0555 .", "chmod 0755 .", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A scratch folder that a killed run left: an archive named in it is not
// processed and keeps its folder; another killed run's folder goes.
TEST_F(WorkerTest, KilledRunsScratchFoldersGoByTheirRecords) {
    // Starts a run record in a child that ends with _exit, so no destructor runs and the record
    // and its scratch folder stay as a kill would leave them; the child sends the folder's path
    // through the pipe.
    const auto killedRun = [this] {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        if (child == 0) {
            static RunRecord record; // _exit leaves it as a kill would
            if (record.Begin(settings_.WorkFolder())) [[maybe_unused]]
                auto written = write(fds[1], record.Folder().data(), record.Folder().size());
            _exit(0);
        }
        close(fds[1]);
        std::string folder(4096, '\0');
        // read returns -1 on failure, which the max turns into an empty string; at most 4096 bytes
        // are read.
        folder.resize(
            static_cast<std::size_t>(std::max<ssize_t>(0, read(fds[0], folder.data(), 4096))));
        close(fds[0]);
        waitpid(child, nullptr, 0);
        return folder;
    };
    // Two killed runs: one will hold an archive, the other stays empty.
    const std::string holding = killedRun();
    const std::string empty = killedRun();
    ASSERT_FALSE(holding.empty());
    ASSERT_NE(holding, empty);
    const std::string inside = holding + "named.zip";
    Shell("cp " + Quote(queue_[0]) + " " + Quote(inside) + " && cp " + Quote(inside) + " " +
          Quote(inside + ".orig"));
    // The archive inside the killed run's folder is queued first, then b.zip.
    queue_ = {inside, queue_[1]};
    const RecordingObserver observer = Run("");
    ASSERT_EQ(observer.rows.size(), 2u);
    EXPECT_EQ(observer.rows[0], "0 错误 - " + inside);
    EXPECT_TRUE(Unchanged(inside));
    EXPECT_EQ(observer.rows[1].rfind("1 完成 ", 0), 0u);
    EXPECT_FALSE(test::Exists(empty));
    // holding is the program folder path, a slash, the folder name and a trailing slash; the
    // substr keeps just the name, which must be the only scratch folder left once the empty one is
    // removed.
    EXPECT_EQ(
        test::ShellOutput("ls -A " + Quote(program_.Path()) + " | grep tarvex-scratch-"),
        holding.substr(program_.Path().size() + 1, holding.size() - program_.Path().size() - 2) +
            "\n");
}

// Before the run a.zip gets a user extended attribute, mode 0444 and access and modification times
// with nanoseconds; skipReadOnly is off, so it is still replaced.
TEST_F(WorkerTest, ReplacedArchiveKeepsModeAttributesAndNanosecondTimes) {
    queue_.resize(1);
    const std::string& archive = queue_[0];
    const bool xattrs = setxattr(archive.c_str(), "user.note", "kept", 4, 0) == 0;
    chmod(archive.c_str(), 0444);
    // utimensat takes the access time first and the modification time second; only the
    // modification time is checked.
    const timespec times[2] = {{1500000000, 111222333}, {1600000000, 444555666}};
    utimensat(AT_FDCWD, archive.c_str(), times, 0);
    const RecordingObserver observer = Run("");
    ASSERT_EQ(observer.rows.size(), 1u);
    EXPECT_EQ(observer.rows[0].rfind("0 完成 ", 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(archive.c_str(), &info), 0); // before reading it changes the access time
    EXPECT_FALSE(Unchanged(archive));           // replaced
    EXPECT_EQ(info.st_mode & 07777, 0444u);     // read-only stays read-only
    EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 444555666);
    // Checked only when setxattr succeeded: the user attribute survives the replacement with its 4
    // bytes, and the replaced file carries the archive attribute.
    if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(getxattr(archive.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_TRUE(HasArchiveAttribute(archive));
    }
}

} // namespace
} // namespace tarvex
