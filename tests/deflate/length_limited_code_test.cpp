// Package-merge code lengths against Zopfli's own length-limited codes (an
// independent construction): the same cost on every table of counts, a
// complete code, and no length above the limit.
#include "deflate/length_limited_code.h"

#include <gtest/gtest.h>
#include <vector>
extern "C" {
#include <zopfli/katajainen.h>
}

namespace tarvex {
namespace {

// One table shape per instantiation: the symbol count, the length limit given to both coders, and
// how wide the random counts may range.
struct Shape {
    std::size_t symbols;
    int maxBits;
    unsigned spread; // counts up to 2^spread, skewed towards small ones
};

class LengthLimitedTest : public testing::TestWithParam<Shape> {};

TEST_P(LengthLimitedTest, CostsWhatZopfliCostsAndIsComplete) {
    const Shape shape = GetParam();
    std::uint32_t seed = 17;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::size_t> counts(shape.symbols);
        for (std::size_t& c : counts) {
            // A fixed seed and a linear congruential step make every round's counts the same on
            // each run.
            seed = seed * 1103515245u + 12345u;
            const unsigned bits = (seed >> 16) % (shape.spread + 1);
            seed = seed * 1103515245u + 12345u;
            // About one symbol in four gets a zero count; the rest get 2^bits plus 0 to 6, so bits
            // 3 gives 8 to 14.
            c = (seed >> 8) % 4 == 0 ? 0 : (std::size_t{1} << bits) + (seed >> 20) % 7;
        }
        std::vector<std::uint8_t> ours(shape.symbols);
        ASSERT_TRUE(LengthLimitedLengths(counts, shape.maxBits, ours));
        std::vector<unsigned> theirs(shape.symbols);
        ZopfliLengthLimitedCodeLengths(counts.data(), static_cast<int>(shape.symbols),
                                       shape.maxBits, theirs.data());
        std::uint64_t ourCost = 0;
        std::uint64_t theirCost = 0;
        double kraft = 0;
        std::size_t used = 0;
        for (std::size_t s = 0; s < shape.symbols; ++s) {
            ASSERT_LE(ours[s], shape.maxBits);
            ASSERT_EQ(ours[s] == 0, counts[s] == 0) << s;
            ourCost += counts[s] * ours[s];
            theirCost += counts[s] * theirs[s];
            if (ours[s] != 0) {
                // The Kraft sum of a complete prefix code is exactly 1.
                kraft += 1.0 / static_cast<double>(1u << ours[s]);
                ++used;
            }
        }
        // Equal total cost, not equal lengths, is compared, since ties let two optimal codes
        // differ.
        EXPECT_EQ(ourCost, theirCost) << round;
        // A lone used symbol gets one 1-bit code, whose Kraft sum is only 1/2, so completeness is
        // checked from two symbols up.
        if (used >= 2) {
            EXPECT_DOUBLE_EQ(kraft, 1.0) << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LengthLimitedTest,
                         testing::Values(Shape{2, 15, 10}, Shape{19, 7, 12}, Shape{30, 15, 16},
                                         Shape{286, 15, 20}, Shape{288, 9, 14}, Shape{12, 4, 3}));

TEST(LengthLimitedTest, RefusesWhatCannotFit) {
    std::vector<std::size_t> counts(20, 1);
    std::vector<std::uint8_t> lengths(20);
    // Four bits give only 2^4 = 16 codes for 20 symbols; five bits give 32.
    EXPECT_FALSE(LengthLimitedLengths(counts, 4, lengths)); // 20 words of 4 bits at most
    EXPECT_TRUE(LengthLimitedLengths(counts, 5, lengths));
    std::vector<std::uint8_t> one(20);
    counts.assign(20, 0);
    // A single symbol with a nonzero count still gets a length of 1.
    counts[7] = 9;
    EXPECT_TRUE(LengthLimitedLengths(counts, 15, one));
    EXPECT_EQ(one[7], 1);
}

} // namespace
} // namespace tarvex
