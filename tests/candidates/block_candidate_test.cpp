// The candidate of chosen blocks on streams it must not weigh block by block.
#include "candidates/block_candidate.h"
#include "support/test_support.h"
#include "zip/assemble_archive.h"
#include "zip/extract_archive.h"
#include "zip/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace tarvex {
namespace {

// `data` as raw Deflate, one block ended after every byte: zlib writes each
// as a fixed block of one literal (18 bits).
std::string OneLiteralBlocks(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(data.size() * 3 + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + i));
        stream.avail_in = 1;
        EXPECT_EQ(deflate(&stream, Z_BLOCK), Z_OK);
    }
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class BlockCandidateTest : public testing::Test {
  protected:
    void SetUp() override {
        // Bytes no Deflate stream shrinks much, so that the many blocks are
        // the smallest stream only by what a chain of them could save.
        std::string data;
        std::uint32_t state = 1;
        for (int i = 0; i < 200'000; ++i) {
            state = state * 1103515245u + 12345u;
            data.push_back(static_cast<char>('a' + (state >> 16) % 4));
        }
        test::WriteFile(tree_ / "f.txt", data);
        stream_ = OneLiteralBlocks(data);
        const auto crc = static_cast<std::uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        ZipWriter writer;
        ASSERT_TRUE(writer.Create(archive_));
        ASSERT_TRUE(
            writer.AddPrepared(tree_ / "f.txt", "f.txt", MethodDeflate, crc, data.size(), stream_));
        ASSERT_TRUE(writer.Close());
        ASSERT_TRUE(ListEntries(archive_, entries_));
    }

    test::TempFolder work_;
    test::TempFolder tree_;
    std::string archive_ = work_ / "blocks.zip";
    std::string candidate_ = work_ / "blk.zip";
    std::string stream_;
    EntryList entries_;
};

// 200,000 blocks: weighed one by one they cost minutes and gigabytes. Past
// the bound the stream takes part as a whole and the file is still right.
TEST_F(BlockCandidateTest, ManyTinyBlocksTakePartOnlyAsAWhole) {
    BlockCandidateTally tally;
    ASSERT_EQ(BuildBlockCandidate({{archive_, &entries_}}, candidate_, tree_.Path(),
                                  BlockCandidateOptions{}, &tally)
                  .end,
              CandidateEnd::Built);
    EXPECT_EQ(tally.filesBounded, 1u);
    EXPECT_EQ(tally.filesImproved, 0u); // no chain was weighed
    EntryList built;
    ASSERT_TRUE(ListEntries(candidate_, built));
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].compressedSize, std::min<std::uint64_t>(stream_.size(), 200'000));
    EXPECT_TRUE(TestArchive(candidate_));
}

// A stop, an immediate one or the deadline is seen within a file's work.
TEST_F(BlockCandidateTest, StopsAreSeenWithinAFile) {
    std::atomic<bool> set{true};
    BlockCandidateOptions stopped;
    stopped.stopRequested = &set;
    BlockCandidateOptions endNow;
    endNow.endNow = &set;
    BlockCandidateOptions late;
    late.deadline = WorkLimit(std::chrono::nanoseconds{0});
    const std::pair<BlockCandidateOptions, CandidateEnd> cases[] = {{stopped, CandidateEnd::Ended},
                                                                    {endNow, CandidateEnd::Ended},
                                                                    {late, CandidateEnd::TimedOut}};
    for (const auto& [options, end] : cases)
        EXPECT_EQ(
            BuildBlockCandidate({{archive_, &entries_}}, candidate_, tree_.Path(), options).end,
            end);
}

} // namespace
} // namespace tarvex
