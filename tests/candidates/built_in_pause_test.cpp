// The built-in candidates under a pause: they wait between their pieces of
// work, go on when resumed, end the wait on a stop, and leave paused time
// out of their time limit.
#include "candidates/block_candidate.h"
#include "candidates/engine_repack.h"
#include "candidates/packer_stage.h"
#include "foundation/pause_switch.h"
#include "support/test_support.h"
#include "zip/assemble_archive.h"
#include "zip/extract_archive.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace tarvex {
namespace {

using namespace std::chrono_literals;
using test::Quote;
using test::Shell;

// What a case builds: a candidate of `tree` at `candidate` within
// `timeLimit`, looking at `pause` and `stop`.
struct Build {
    const test::TempFolder* work;
    std::string tree;
    std::string candidate;
    const PauseSwitch* pause;
    const std::atomic<bool>* stop;
    std::chrono::milliseconds timeLimit;
};

struct PauseCase {
    const char* name;
    std::function<bool(const Build&)> build;
    // What a stop while paused leaves: nothing built, the zlib candidate
    // included (it stops at once, between files and inside a large one).
    bool builtAfterStop;
};

bool InternalCandidate(const Build& build) {
    AppSettings settings;
    PackerProcessSlot slot;
    EntryList entries;
    const CandidateOutcome outcome =
        RepackInternal(settings, build.candidate, build.tree, entries, slot,
                       {build.timeLimit, build.stop}, nullptr, build.pause);
    // Paused time is no packing time: it scales the packer programs' limit.
    if (outcome.Built() && build.timeLimit.count() > 0) {
        EXPECT_LT(outcome.runningTime, build.timeLimit);
    }
    return outcome.Built();
}

bool EngineCandidate(const Build& build, EngineKind kind) {
    AppSettings settings;
    settings.zopfliIterations = 2;
    settings.optimalIterations = 2;
    settings.engineThreads = 2;
    PackerProcessSlot slot;
    EntryList entries;
    ProcessLimits limits;
    limits.timeLimit = build.timeLimit;
    return RepackWithEngineStage(settings, kind, build.candidate, build.tree, entries, slot,
                                 build.stop, limits, nullptr, build.pause)
        .Built();
}

bool BlocksCandidate(const Build& build) {
    const std::string source = build.work->operator/("source.zip");
    if (!test::Exists(source))
        Shell("cd " + Quote(build.tree) + " && zip -q -r -9 " + Quote(source) + " .");
    EntryList entries;
    if (!ListEntries(source, entries))
        return false;
    BlockCandidateOptions options;
    options.threads = 2;
    options.stopRequested = build.stop;
    options.pause = build.pause;
    if (build.timeLimit.count() > 0)
        options.deadline = WorkLimit(build.timeLimit);
    return BuildBlockCandidate({{source, &entries}}, build.candidate, build.tree, options).Built();
}

const PauseCase Cases[] = {
    {"Internal", InternalCandidate, false},
    {"Libdeflate", [](const Build& b) { return EngineCandidate(b, EngineKind::Libdeflate); },
     false},
    {"Zopfli", [](const Build& b) { return EngineCandidate(b, EngineKind::Zopfli); }, false},
    {"Optimal", [](const Build& b) { return EngineCandidate(b, EngineKind::Optimal); }, false},
    {"Blocks", BlocksCandidate, false},
};

class BuiltInPauseTest : public testing::TestWithParam<PauseCase> {
  protected:
    void SetUp() override {
        Shell("mkdir -p " + Quote(tree_ + "/d") + " && seq 1 1000 > " + Quote(tree_ + "/n.txt") +
              " && seq 3 7 10000 > " + Quote(tree_ + "/d/m.txt"));
    }

    // Starts the case on a thread of its own; `finished` is set when it returns.
    std::jthread Start(const Build& build) {
        return std::jthread([this, build] {
            built_ = GetParam().build(build);
            finished_ = true;
        });
    }

    test::TempFolder work_;
    std::string tree_ = work_ / "tree";
    std::string candidate_ = work_ / "c.zip";
    std::atomic<bool> built_{false};
    std::atomic<bool> finished_{false};
};

// Paused from the start for longer than its time limit (a limit that leaves
// room for a loaded machine under the sanitizers): nothing is done
// meanwhile, and once resumed the candidate is built all the same.
TEST_P(BuiltInPauseTest, WaitsWhilePausedAndGoesOnWhenResumed) {
    PauseSwitch pause;
    const std::atomic<bool> stop{false};
    pause.Pause();
    {
        std::jthread work = Start({&work_, tree_, candidate_, &pause, &stop, 5000ms});
        std::this_thread::sleep_for(5500ms);
        EXPECT_FALSE(finished_.load());
        pause.Resume();
    }
    EXPECT_TRUE(finished_.load());
    ASSERT_TRUE(built_.load());
    EXPECT_TRUE(TestArchive(candidate_));
    test::TempFolder out;
    test::ExpectEveryToolReadsBack(candidate_, tree_, out / "out");
}

TEST_P(BuiltInPauseTest, AStopEndsTheWait) {
    PauseSwitch pause;
    std::atomic<bool> stop{false};
    pause.Pause();
    {
        std::jthread work = Start({&work_, tree_, candidate_, &pause, &stop, 0ms});
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(finished_.load());
        stop = true;
        pause.Wake();
    }
    EXPECT_TRUE(pause.Paused());
    EXPECT_EQ(built_.load(), GetParam().builtAfterStop);
}

INSTANTIATE_TEST_SUITE_P(Candidates, BuiltInPauseTest, testing::ValuesIn(Cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PauseSwitchTest, CountsPausedTimeAndWakesWaiters) {
    PauseSwitch pause;
    pause.WaitWhilePaused(nullptr, nullptr); // not paused: returns at once
    EXPECT_EQ(pause.PausedTime(), PauseSwitch::Clock::duration{});
    pause.Pause();
    pause.Pause(); // a second press of the same kind changes nothing
    std::atomic<bool> waited{false};
    std::jthread waiter([&] {
        pause.WaitWhilePaused(nullptr, nullptr);
        waited = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(waited.load());
    const auto runningBefore = pause.RunningNow();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pause.RunningNow(), runningBefore); // the running clock stands still
    pause.Resume();
    waiter.join();
    EXPECT_TRUE(waited.load());
    const auto paused = pause.PausedTime();
    EXPECT_GE(paused, 500ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pause.PausedTime(), paused); // resumed: no more is added
}

} // namespace
} // namespace tarvex
