// The engines for one stream, whatever holds it: each candidate decodes to
// the content, the chain is smaller than every stream it is made of, and a
// stop or a deadline already passed leaves no candidate.
#include "candidates/stream_candidates.h"
#include "deflate/stream_check.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace tarvex {
namespace {

std::string RawDeflate(const std::string& content, int level) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
              level);
    return packed.substr(2, size - 6);
}

TEST(StreamCandidates, EachDecodesToTheContent) {
    const std::string content = test::ReadFile("/usr/share/common-licenses/GPL-3");
    const std::string original = RawDeflate(content, 1);
    StreamCandidateOptions options;
    options.zopfliIterations = 1;
    options.zopfliSkipGain = 0;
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
    EXPECT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[0], "LDF");
    EXPECT_EQ(labels[1], "ZOP");
}

TEST(StreamCandidates, AStopOrAPassedDeadlineLeavesNone) {
    const std::string content = test::ReadFile("/usr/share/common-licenses/GPL-3");
    const std::string original = RawDeflate(content, 6);
    std::atomic<bool> stop{true};
    StreamCandidateOptions stopped;
    stopped.stopRequested = &stop;
    const StreamCandidates afterStop = MakeStreamCandidates(stopped, content, original);
    EXPECT_EQ(afterStop.end, StreamCandidatesEnd::Stopped);
    EXPECT_TRUE(afterStop.made.empty());

    StreamCandidateOptions late;
    late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const StreamCandidates afterDeadline = MakeStreamCandidates(late, content, original);
    EXPECT_EQ(afterDeadline.end, StreamCandidatesEnd::TimedOut);
    EXPECT_EQ(afterDeadline.endedIn, "LDF");
    EXPECT_TRUE(afterDeadline.made.empty());
}

} // namespace
} // namespace tarvex
