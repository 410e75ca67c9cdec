// The engines for one stream, whatever holds it: each candidate decodes to
// the content, the chain is smaller than every stream it is made of, and a
// stop or a deadline already passed leaves no candidate.
#include "candidates/stream_candidates.h"
#include "deflate/stream_check.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <thread>
#include <zlib.h>

namespace tarvex {
namespace {

TEST(StreamCandidates, EachDecodesToTheContent) {
    const std::string content = test::ReadFile("/usr/share/common-licenses/GPL-3");
    const std::string original = test::RawDeflate(content, 1);
    StreamCandidateOptions options;
    options.zopfliIterations = 1;
    options.zopfliSkipGain = 0;
    options.optimal = true;
    options.optimalIterations = 2;
    const StreamCandidates made = MakeStreamCandidates(options, content, original);
    EXPECT_EQ(made.end, StreamCandidatesEnd::Complete);
    std::vector<std::string> labels;
    std::size_t smallestEngine = original.size();
    for (const StreamCandidate& candidate : made.made) {
        labels.push_back(candidate.label);
        EXPECT_TRUE(InflatesTo(candidate.stream,
                               reinterpret_cast<const unsigned char*>(content.data()),
                               content.size()))
            << candidate.label;
        if (candidate.label != "BLK")
            smallestEngine = std::min(smallestEngine, candidate.stream.size());
        else
            EXPECT_LT(candidate.stream.size(), smallestEngine);
    }
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[0], "LDF");
    EXPECT_EQ(labels[1], "ZOP");
    EXPECT_EQ(labels[2], "OPT");
}

TEST(StreamCandidates, AStopOrAPassedDeadlineLeavesNone) {
    const std::string content = test::ReadFile("/usr/share/common-licenses/GPL-3");
    const std::string original = test::RawDeflate(content, 6);
    std::atomic<bool> stop{true};
    StreamCandidateOptions stopped;
    stopped.stopRequested = &stop;
    const StreamCandidates afterStop = MakeStreamCandidates(stopped, content, original);
    EXPECT_EQ(afterStop.end, StreamCandidatesEnd::Stopped);
    EXPECT_TRUE(afterStop.made.empty());

    StreamCandidateOptions late;
    late.deadline = WorkLimit(std::chrono::nanoseconds{0});
    const StreamCandidates afterDeadline = MakeStreamCandidates(late, content, original);
    EXPECT_EQ(afterDeadline.end, StreamCandidatesEnd::TimedOut);
    EXPECT_EQ(afterDeadline.endedIn, "LDF");
    EXPECT_TRUE(afterDeadline.made.empty());

    // Our optimal parser alone: it too looks at the deadline first.
    late.libdeflate = false;
    late.zopfli = false;
    late.blocks = false;
    late.optimal = true;
    const StreamCandidates optimalLate = MakeStreamCandidates(late, content, original);
    EXPECT_EQ(optimalLate.end, StreamCandidatesEnd::TimedOut);
    EXPECT_EQ(optimalLate.endedIn, "OPT");
    EXPECT_TRUE(optimalLate.made.empty());
}

// Paused from the start for longer than its time limit: nothing is made
// meanwhile, and once resumed every candidate is made all the same, its
// progress counted.
TEST(StreamCandidates, WaitWhilePausedAndGoOnWhenResumed) {
    // Small, so that the engines end well within the deadline once resumed,
    // even on a loaded machine under the sanitizers.
    const std::string content = test::ReadFile("/usr/share/common-licenses/GPL-3").substr(0, 8192);
    const std::string original = test::RawDeflate(content, 6);
    PauseSwitch pause;
    std::atomic<std::uint64_t> bytesDone{0};
    StreamCandidateOptions options;
    options.zopfliIterations = 1;
    options.pause = &pause;
    options.bytesDone = &bytesDone;
    pause.Pause();
    options.deadline = WorkLimit(std::chrono::seconds(2));
    std::atomic<bool> finished{false};
    StreamCandidates made;
    {
        std::jthread work([&] {
            made = MakeStreamCandidates(options, content, original);
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_FALSE(finished.load());
        EXPECT_EQ(bytesDone.load(), 0u);
        pause.Resume();
    }
    EXPECT_EQ(made.end, StreamCandidatesEnd::Complete);
    EXPECT_GE(made.made.size(), 2u);
    EXPECT_GE(bytesDone.load(), 2 * original.size());

    // A stop while paused ends the wait, with nothing made.
    std::atomic<bool> stop{false};
    options.stopRequested = &stop;
    options.deadline.reset();
    pause.Pause();
    {
        std::jthread work([&] { made = MakeStreamCandidates(options, content, original); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
        pause.Wake();
    }
    EXPECT_EQ(made.end, StreamCandidatesEnd::Stopped);
    EXPECT_TRUE(made.made.empty());
}

} // namespace
} // namespace tarvex
