#include "candidates/expand_command.h"
#include "foundation/process_runner.h"
#include "support/test_support.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

namespace tarvex {
namespace {

using test::TempFolder;

std::uint32_t RunChild(std::vector<std::string> arguments, const std::string& folder = "") {
    PackerProcessSlot slot;
    const std::uint32_t code = RunProcess({std::move(arguments), folder}, 0, false, slot);
    EXPECT_EQ(slot.Current().processId, 0);
    return code;
}

TEST(ProcessRunner, GivesTheExitCode) {
    EXPECT_EQ(RunChild({"/bin/sh", "-c", "exit 0"}), 0u);
    EXPECT_EQ(RunChild({"/bin/sh", "-c", "exit 3"}), 3u);
    EXPECT_EQ(RunChild({"/nonexistent/program"}), 1u);
    EXPECT_EQ(RunChild({}), 1u);
    EXPECT_NE(RunChild({"/bin/sh", "-c", "kill -KILL $$"}), 0u);
}

TEST(ProcessRunner, ChildStartsInTheGivenFolder) {
    TempFolder folder;
    const std::string report = folder / "cwd.txt";
    EXPECT_EQ(RunChild({"/bin/sh", "-c", "pwd > \"$0\"", report}, folder.Path()), 0u);
    EXPECT_EQ(test::ReadFile(report), folder.Path() + "\n");
}

TEST(ProcessRunner, FileNamesReachTheChildIntact) {
    TempFolder folder;
    const std::string hostile = "-rf $(touch pwned); `x` \"q\" 'a'\nb;c|d*";
    test::WriteFile(folder / hostile, "data");
    // cp sees the name as one argument, or it copies nothing.
    const auto command =
        ExpandCommand("/bin/cp", "%2 \"copied file\"", folder / "x.zip", folder.Path());
    ASSERT_EQ(command.size(), 3u);
    EXPECT_EQ(command[1], "./" + hostile);
    EXPECT_EQ(command[2], "copied file");
    EXPECT_EQ(RunChild(command, folder.Path()), 0u);
    EXPECT_EQ(test::ReadFile(folder / "copied file"), "data");
    EXPECT_FALSE(test::Exists(folder / "pwned"));
}

char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const auto close = content.rfind(')');
    return close == std::string::npos || close + 2 >= content.size() ? '?' : content[close + 2];
}

TEST(ProcessRunner, SuspendAndResumeTheRunningChild) {
    PackerProcessSlot slot;
    EXPECT_FALSE(slot.Suspend()); // nothing runs: nothing happens
    std::uint32_t code = 99;
    std::thread runner([&] { code = RunProcess({{"/bin/sleep", "1"}, ""}, 0, false, slot); });
    pid_t pid = 0;
    for (int i = 0; i < 200 && pid == 0; ++i) {
        pid = slot.Current().processId;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(slot.Suspend());
    char state = '?';
    for (int i = 0; i < 200 && state != 'T'; ++i) {
        state = ProcessState(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(state, 'T');
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(ProcessState(pid), 'T'); // still held, though its second is up
    ASSERT_TRUE(slot.Resume());
    EXPECT_NE(ProcessState(pid), 'T');
    runner.join();
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(slot.Current().processId, 0);
}

// Gone, or a zombie no one has reaped yet: either way it runs no more.
bool Ended(pid_t pid) {
    const char state = ProcessState(pid);
    return state == '?' || state == 'Z';
}

pid_t ReadPid(const std::string& path) {
    for (int i = 0; i < 400; ++i) {
        const std::string text = test::ReadFile(path);
        if (!text.empty() && text.back() == '\n')
            return static_cast<pid_t>(std::stoi(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// The limit counts the processor time of the program and what it starts:
// here a child that works while the program itself only waits.
TEST(ProcessRunner, TimeLimitEndsTheWholeGroup) {
    TempFolder folder;
    PackerProcessSlot slot;
    // The program leaves a child of its own behind in its group.
    const ProcessResult result = RunProcess(
        {{"/bin/sh", "-c", "sleep 100 & echo $! > child; sh -c 'while :; do :; done' & wait"},
         folder.Path()},
        0, false, slot, {std::chrono::milliseconds(300), nullptr});
    EXPECT_EQ(result.end, ProcessEnd::TimedOut);
    EXPECT_EQ(result.exitCode, 128u + SIGKILL);
    EXPECT_GE(result.runningTime.count(), 300);
    EXPECT_LT(result.runningTime.count(), 10000);
    EXPECT_LT(result.wallTime.count(), 300 * WallTimeFactor);
    EXPECT_EQ(slot.Current().processId, 0);
    const pid_t child = ReadPid(folder / "child");
    ASSERT_NE(child, 0);
    for (int i = 0; i < 200 && !Ended(child); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Ended(child));
}

// A program that waits without working is ended by the clock, at the
// stated multiple of its processor time limit.
TEST(ProcessRunner, AProgramThatHangsIdleEndsByTheClock) {
    PackerProcessSlot slot;
    const ProcessResult result = RunProcess({{"/bin/sleep", "100"}, ""}, 0, false, slot,
                                            {std::chrono::milliseconds(100), nullptr});
    EXPECT_EQ(result.end, ProcessEnd::TimedOut);
    EXPECT_EQ(result.exitCode, 128u + SIGKILL);
    EXPECT_LT(result.runningTime.count(), 100);
    EXPECT_GE(result.wallTime.count(), 100 * WallTimeFactor);
    EXPECT_LT(result.wallTime.count(), 60000);
}

TEST(ProcessRunner, TimeHeldPausedDoesNotCount) {
    PackerProcessSlot slot;
    ProcessResult result;
    // Its 0.3 s pass while it is held; it ends as soon as it runs again.
    std::thread runner([&] {
        result = RunProcess({{"/bin/sleep", "0.3"}, ""}, 0, false, slot,
                            {std::chrono::milliseconds(1000), nullptr});
    });
    bool held = false;
    for (int i = 0; i < 400 && !held; ++i) {
        held = slot.Suspend();
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(held);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_NE(slot.Current().processId, 0); // held past the limit, yet not ended
    ASSERT_TRUE(slot.Resume());
    runner.join();
    EXPECT_EQ(result.end, ProcessEnd::Exited);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_LT(result.runningTime.count(), 1000);
    EXPECT_LT(result.wallTime.count(), 1000);
}

TEST(ProcessRunner, EndNowEndsTheProgramAtOnce) {
    PackerProcessSlot slot;
    std::atomic<bool> endNow{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        endNow = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result =
        RunProcess({{"/bin/sleep", "100"}, ""}, 0, false, slot, {{}, &endNow});
    stopper.join();
    EXPECT_EQ(result.end, ProcessEnd::Ended);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A program that ends by itself within its limit is not touched.
    const ProcessResult quick = RunProcess({{"/bin/sh", "-c", "exit 4"}, ""}, 0, false, slot,
                                           {std::chrono::milliseconds(60000), nullptr});
    EXPECT_EQ(quick.end, ProcessEnd::Exited);
    EXPECT_EQ(quick.exitCode, 4u);
}

// Programs that leave processes behind, each writing the id of what it left
// to "left": whatever way the program ends, nothing it started runs on.
struct LeftBehindCase {
    const char* name;
    const char* script;
    std::chrono::milliseconds timeLimit;
    ProcessEnd end;
};

class ProcessLeftBehindTest : public testing::TestWithParam<LeftBehindCase> {};

TEST_P(ProcessLeftBehindTest, EndsWithTheProgram) {
    TempFolder folder;
    PackerProcessSlot slot;
    const ProcessResult result = RunProcess({{"/bin/sh", "-c", GetParam().script}, folder.Path()},
                                            0, false, slot, {GetParam().timeLimit, nullptr});
    EXPECT_EQ(result.end, GetParam().end);
    const pid_t left = ReadPid(folder / "left");
    ASSERT_NE(left, 0);
    for (int i = 0; i < 400 && !Ended(left); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Ended(left));
    if (!Ended(left))
        kill(left, SIGKILL);
}

constexpr std::chrono::milliseconds NoLimit{0};
constexpr std::chrono::milliseconds Short{300};

INSTANTIATE_TEST_SUITE_P(
    Programs, ProcessLeftBehindTest,
    testing::Values(
        LeftBehindCase{"BackgroundChildThenExit", "sleep 100 & echo $! > left; exit 0", NoLimit,
                       ProcessEnd::Exited},
        LeftBehindCase{"OwnSessionThenExit", "setsid sleep 100 & echo $! > left; exit 0", NoLimit,
                       ProcessEnd::Exited},
        LeftBehindCase{"OwnSessionPastTheLimit", "setsid sleep 100 & echo $! > left; sleep 100",
                       Short, ProcessEnd::TimedOut},
        // A grandchild in a session of its own whose parent ends first.
        LeftBehindCase{"OrphanInOwnSession",
                       "sh -c 'setsid sleep 100 & echo $! > left' & wait; exit 0", NoLimit,
                       ProcessEnd::Exited},
        LeftBehindCase{"WrappedProgramKilled", "sleep 100 & echo $! > left; kill -KILL $$", NoLimit,
                       ProcessEnd::Exited},
        // The guardian killed from outside: the program's descendants come
        // to Tarvex, generation after generation, and end there.
        LeftBehindCase{"GuardianKilled",
                       "setsid sh -c 'sleep 100 & echo $! > left; exec sleep 101' & "
                       "sleep 0.3; kill -KILL $PPID; exit 0",
                       NoLimit, ProcessEnd::Exited}),
    [](const auto& row) { return std::string(row.param.name); });

// Tarvex ended by SIGKILL while a shell that wraps a program runs: the
// program goes too.
TEST(ProcessRunner, ProgramsEndWhenTarvexIsKilled) {
    TempFolder folder;
    const pid_t tarvex = fork();
    if (tarvex == 0) {
        PackerProcessSlot slot;
        RunProcess({{"/bin/sh", "-c", "sleep 100 & echo $! > left; wait"}, folder.Path()}, 0, false,
                   slot);
        _exit(0);
    }
    ASSERT_GT(tarvex, 0);
    const pid_t left = ReadPid(folder / "left");
    kill(tarvex, SIGKILL);
    waitpid(tarvex, nullptr, 0);
    ASSERT_NE(left, 0);
    for (int i = 0; i < 400 && !Ended(left); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Ended(left));
    if (!Ended(left))
        kill(left, SIGKILL);
}

TEST(ProcessRunner, FileSizeLimitEndsAProgramThatWritesOn) {
    TempFolder folder;
    PackerProcessSlot slot;
    ProcessLimits limits;
    limits.fileSizeLimit = 1u << 20;
    const ProcessResult result =
        RunProcess({{"/bin/sh", "-c", "head -c 8000000 /dev/zero > big"}, folder.Path()}, 0, false,
                   slot, limits);
    EXPECT_NE(result.exitCode, 0u);
    EXPECT_LE(test::ReadFile(folder / "big").size(), std::size_t{1} << 20);
    // Without a limit the same program writes it all.
    EXPECT_EQ(RunProcess({{"/bin/sh", "-c", "head -c 8000000 /dev/zero > big"}, folder.Path()}, 0,
                         false, slot),
              0u);
    EXPECT_EQ(test::ReadFile(folder / "big").size(), 8000000u);
}

TEST(ProcessRunner, NiceValuesFollowThePriorityNames) {
    EXPECT_EQ(NiceValueFromPriority(-15), 19);
    EXPECT_EQ(NiceValueFromPriority(0), 0);
    EXPECT_EQ(NiceValueFromPriority(15), -15);
    TempFolder folder;
    PackerProcessSlot slot;
    ASSERT_EQ(RunProcess({{"/bin/sh", "-c", "sleep 0.3; cut -d' ' -f19 /proc/self/stat > nice"},
                          folder.Path()},
                         19, false, slot),
              0u);
    EXPECT_EQ(test::ReadFile(folder / "nice"), "19\n");
}

} // namespace
} // namespace tarvex
