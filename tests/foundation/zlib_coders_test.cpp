// zlib's level 9 fed in slices writes the bytes one call writes, at either
// memory level; a stop between slices ends it empty.
#include "foundation/zlib_coders.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// Text and numbers over several slices of 1 MiB: enough matches that the
// memory level shows.
std::string Content() {
    std::string content;
    for (unsigned i = 0; content.size() < (7u << 19); ++i)
        content += std::to_string(i * 2654435761u % 1000003u) + (i % 17 == 0 ? "\n" : " word ");
    return content;
}

// One call to deflate with the whole input, as the stream was made before.
std::string OneShot(const std::string& content, int memoryLevel) {
    RawDeflater deflater(memoryLevel);
    EXPECT_TRUE(deflater.Ready());
    z_stream& stream = deflater.Stream();
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    return out;
}

TEST(ZlibCodersTest, SlicedLevel9WritesTheBytesOfOneCall) {
    const std::string content = Content();
    const std::string archive = RawDeflateLevel9(content, ArchiveMemoryLevel);
    EXPECT_EQ(archive, test::RawDeflate(content, 9)); // zlib's own default memory level
    const std::string deep = RawDeflateLevel9(content, DeepMemoryLevel);
    EXPECT_EQ(deep, OneShot(content, DeepMemoryLevel));
    EXPECT_NE(deep, archive); // the memory level decides bytes
    EXPECT_EQ(RawDeflateLevel9("", DeepMemoryLevel), OneShot("", DeepMemoryLevel));
}

TEST(ZlibCodersTest, AStopBetweenSlicesEndsItEmpty) {
    const std::string content = Content();
    int asked = 0;
    EXPECT_EQ(RawDeflateLevel9(content, DeepMemoryLevel, [&asked] { return ++asked > 2; }), "");
    EXPECT_EQ(asked, 3); // before the first, second and third slice
}

} // namespace
} // namespace tarvex
