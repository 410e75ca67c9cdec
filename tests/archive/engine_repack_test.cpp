// The built-in libdeflate and Zopfli candidates.
#include "archive/assemble_archive.h"
#include "archive/engine_repack.h"
#include "archive/extract_archive.h"
#include "archive/packer_stage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

using test::Quote;
using test::Shell;

// Each test runs once per EngineKind listed in the instantiation below.
class EngineRepackTest : public testing::TestWithParam<EngineKind> {};

TEST_P(EngineRepackTest, CandidateReadsBackInEveryTool) {
    test::TempFolder work;
    const std::string tree = work / "tree";
    // Makes d, d/empty, a text file, 50000 random bytes, a 2-byte file, an empty file and a large
    // text file, giving the 7 entries checked below.
    Shell("mkdir -p " + Quote(tree + "/d/empty") + " && seq 1 5000 > " + Quote(tree + "/d/n.txt") +
          " && head -c 50000 /dev/urandom > " + Quote(tree + "/random") + " && printf ab > " +
          Quote(tree + "/tiny") + " && : > " + Quote(tree + "/zero") + " && seq 1 200000 > " +
          Quote(tree + "/big.txt"));
    AppSettings settings;
    // Two Zopfli iterations keep the run short.
    settings.zopfliIterations = 2;
    settings.zopfliMaxSize = 100000; // big.txt is over it
    settings.engineThreads = 2;
    PackerProcessSlot slot;
    EntryList entries;
    const std::string candidate = work / "c.zip";
    ASSERT_TRUE(RepackWithEngineStage(settings, GetParam(), candidate, tree, entries, slot));
    // Five files plus the folders d and d/empty.
    EXPECT_EQ(entries.size(), 7u);
    for (const EntryHeader& entry : entries) {
        // Expected stored: the random bytes do not shrink, and the other two are two and zero
        // bytes long.
        if (entry.name == "random" || entry.name == "tiny" || entry.name == "zero") {
            EXPECT_EQ(entry.method, MethodStored) << entry.name;
        } else if (!entry.IsDirectory()) {
            EXPECT_EQ(entry.method, MethodDeflate) << entry.name;
        }
    }
    // Besides the library's own test, each external tool must extract the tree unchanged.
    EXPECT_TRUE(TestArchive(candidate));
    const std::string out = work / "out";
    test::ExpectEveryToolReadsBack(candidate, tree, out);

    // Smaller than zlib level 9 on text.
    EntryList internal;
    // The zlib-based internal candidate of the same tree, used as the size baseline.
    ASSERT_TRUE(RepackInternal(settings, work / "int.zip", tree, internal, slot));
    auto sizeOf = [](const EntryList& list, const std::string& name) {
        for (const EntryHeader& entry : list)
            if (entry.name == name)
                return entry.compressedSize;
        return std::uint64_t{0};
    };
    // Only d/n.txt is compared, the text file both candidates deflate.
    EXPECT_LT(sizeOf(entries, "d/n.txt"), sizeOf(internal, "d/n.txt"));
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineRepackTest,
                         testing::Values(EngineKind::Libdeflate, EngineKind::Zopfli),
                         [](const auto& info) {
                             // Names each instance after its engine.
                             return info.param == EngineKind::Zopfli ? "Zopfli" : "Libdeflate";
                         });

} // namespace
} // namespace tarvex
