#include "archive/expand_command.h"
#include "foundation/process_runner.h"
#include "support/test_support.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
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
