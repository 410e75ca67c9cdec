// gzip files and PNGs as real tools make them (make_gzip_inputs.sh,
// make_png_inputs.sh), held as an entry's content and passed through the
// deep mode's gate: each comes out smaller, Python's zlib and the command
// line tools find the same members or chunks and the same content, and the
// deep mode's own check agrees. Files it must leave give nothing, and its
// check tells a changed header byte or content from a new stream.
#include "deep/deep_content.h"
#include "deep/deep_kind.h"
#include "deep/deep_streams.h"
#include "foundation/pause_switch.h"
#include "png/png_file.h"
#include "support/test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;

// Pairs a file made by the input scripts with the kind DeepKindOf must give it.
struct DeepRow {
    const char* name;
    DeepKind kind;
};

// Each made smaller.
const DeepRow SmallerRows[] = {
    {"gzip-9.gz", DeepKind::Gzip},       {"gzip-1.gz", DeepKind::Gzip},
    {"gzip-n.gz", DeepKind::Gzip},       {"named.txt.gz", DeepKind::Gzip},
    {"pigz.gz", DeepKind::Gzip},         {"pigz-rsyncable.gz", DeepKind::Gzip},
    {"multi-member.gz", DeepKind::Gzip}, {"all-fields.gz", DeepKind::Gzip},
    {"tar-czf.tgz", DeepKind::Gzip},     {"zero-padded.gz", DeepKind::Gzip},
    {"im-text-phys.png", DeepKind::Png}, {"im-interlaced.png", DeepKind::Png},
    {"im-16bit.png", DeepKind::Png},     {"im-palette.png", DeepKind::Png},
    {"im-iccp.png", DeepKind::Png},      {"im-fast.png", DeepKind::Png},
    {"optipng.png", DeepKind::Png},      {"python-zlib.png", DeepKind::Png},
    {"python-apng.png", DeepKind::Png},
};

// Each left as it is: nothing smaller, or a file the deep mode does not take.
const DeepRow LeftRows[] = {
    {"empty.gz", DeepKind::Gzip},
    {"bgzf.gz", DeepKind::Gzip},
    {"trailing-garbage.gz", DeepKind::Gzip},
    {"truncated.gz", DeepKind::Gzip},
    {"bad-header-crc.gz", DeepKind::Gzip},
    {"after-iend.png", DeepKind::Png},
    {"bad-crc.png", DeepKind::Png},
    {"truncated.png", DeepKind::Png},
};

DeepOptions QuickOptions() {
    // Every test starts from these options, so only the field under test differs between runs.
    DeepOptions options;
    options.streams.zopfliIterations = 1;
    options.streams.threads = 2;
    return options;
}

std::optional<std::string> DeepenLeaf(DeepKind kind, std::string_view content,
                                      const DeepOptions& options) {
    // Calls the stream code directly, bypassing DeepenContent. Only Gzip goes to DeepenGzip; every
    // other kind goes to DeepenPng.
    return kind == DeepKind::Gzip ? DeepenGzip(content, options) : DeepenPng(content, options);
}

class DeepStreams : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Both scripts run once for the whole suite into one shared folder. A failing script fails
        // setup, and TearDownTestSuite removes the folder.
        made_ = std::make_unique<test::TempFolder>();
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_GZIP_INPUTS) + " " + Quote(made_->Path()) +
                        " >/dev/null 2>&1"),
                  0);
        ASSERT_EQ(Shell("bash " + Quote(TARVEX_PNG_INPUTS) + " " + Quote(made_->Path()) +
                        " >/dev/null 2>&1"),
                  0);
    }
    static void TearDownTestSuite() { made_.reset(); }
    static std::string Made(const std::string& name) { return *made_ / name; }

    // `name` through the gate, which must take it.
    static std::string Deepened(const std::string& name) {
        const std::string bytes = ReadFile(Made(name));
        auto deeper = DeepenContent(DeepKindOf(bytes), bytes, QuickOptions());
        EXPECT_TRUE(deeper.has_value()) << name;
        // On failure the test is marked failed and an empty string comes back, so later
        // SameDeepContent checks fail instead of the test crashing.
        return deeper.value_or(std::string());
    }

    static inline std::unique_ptr<test::TempFolder> made_;
};

TEST_F(DeepStreams, RealFilesComeOutSmallerWithTheSameContent) {
    const DeepOptions options = QuickOptions();
    test::TempFolder written;
    for (const DeepRow& row : SmallerRows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = ReadFile(Made(row.name));
        // Besides being smaller, each result must pass the deep mode's own check and the outside
        // tools: gzip -t, equal zcat output and the gzip script for gzip files; pngcheck and the
        // compare script for PNGs.
        ASSERT_EQ(DeepKindOf(bytes), row.kind);
        const std::optional<std::string> deeper = DeepenContent(row.kind, bytes, options);
        ASSERT_TRUE(deeper.has_value());
        EXPECT_LT(deeper->size(), bytes.size());
        EXPECT_TRUE(SameDeepContent(row.kind, bytes, *deeper, options));
        // Other decoders see the same members or chunks, the same content.
        const std::string file = written / row.name;
        test::WriteFile(file, *deeper);
        if (row.kind == DeepKind::Gzip) {
            EXPECT_EQ(Shell("gzip -t " + Quote(file)), 0);
            EXPECT_EQ(test::ShellOutput("zcat " + Quote(file)),
                      test::ShellOutput("zcat " + Quote(Made(row.name))));
            EXPECT_EQ(Shell("python3 " + Quote(TARVEX_GZIPCHECK) + " " + Quote(Made(row.name)) +
                            " " + Quote(file)),
                      0);
        } else {
            EXPECT_EQ(Shell("pngcheck -q " + Quote(file) + " >/dev/null"), 0);
            EXPECT_EQ(Shell("python3 " + Quote(TARVEX_PNGCOMPARE) + " " + Quote(Made(row.name)) +
                            " " + Quote(file)),
                      0);
        }
    }
}

TEST_F(DeepStreams, FilesItMayNotTakeOrCannotShrinkGiveNothing) {
    const DeepOptions options = QuickOptions();
    for (const DeepRow& row : LeftRows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = ReadFile(Made(row.name));
        ASSERT_EQ(DeepKindOf(bytes), row.kind);
        // Files from LeftRows must give nothing both through the stream code and through the gate.
        EXPECT_FALSE(DeepenLeaf(row.kind, bytes, options).has_value());
        EXPECT_FALSE(DeepenContent(row.kind, bytes, options).has_value());
    }
    // A damaged file is not the same as anything, itself included: it must read.
    for (const char* name : {"truncated.gz", "bad-crc.png", "bgzf.gz"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadFile(Made(name));
        // Comparing a damaged file with itself must still be false, because the check has to read
        // both sides.
        EXPECT_FALSE(SameDeepContent(DeepKindOf(bytes), bytes, bytes, options));
    }
}

TEST_F(DeepStreams, MoreContentThanTheBoundAStopOrThePassedDeadlineGiveNothing) {
    for (const char* name : {"gzip-9.gz", "python-zlib.png"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadFile(Made(name));
        const DeepKind kind = DeepKindOf(bytes);
        // First the file is shown to deepen with the quick options, so each later nullopt comes
        // from the one option that changed.
        ASSERT_TRUE(DeepenLeaf(kind, bytes, QuickOptions()).has_value());

        DeepOptions bounded = QuickOptions();
        // 4096 is below the decompressed size of these files, so the bound is exceeded.
        bounded.maxContent = 4096;
        EXPECT_FALSE(DeepenLeaf(kind, bytes, bounded).has_value());

        // The stop flag is already set before the call, so the work must stop.
        const std::atomic<bool> stop{true};
        DeepOptions stopped = QuickOptions();
        stopped.streams.stopRequested = &stop;
        EXPECT_FALSE(DeepenLeaf(kind, bytes, stopped).has_value());

        DeepOptions late = QuickOptions();
        // A zero-length limit has already passed by the time the work starts.
        late.streams.deadline = WorkLimit(std::chrono::nanoseconds{0});
        EXPECT_FALSE(DeepenLeaf(kind, bytes, late).has_value());
    }
}

// `png` with the first byte of its first tEXt chunk's data changed, the
// chunk's CRC written anew: it reads, but holds other text.
std::string WithOtherText(std::string png) {
    const std::size_t type = png.find("tEXt");
    EXPECT_NE(type, std::string::npos);
    // A chunk is a 4-byte big-endian length, the 4-byte type, the data, then a CRC over the type
    // and data. Only the length's low two bytes are read, which is enough for tEXt data shorter
    // than 65536 bytes.
    const std::size_t length = (std::size_t{static_cast<unsigned char>(png[type - 2])} << 8) |
                               static_cast<unsigned char>(png[type - 1]);
    png[type + 4] ^= 0x20;
    // The CRC covers the type plus the data (4 + length bytes). It is written big-endian right
    // after the data: index 3 takes the lowest byte, and each step shifts the next byte down.
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + type), static_cast<uInt>(4 + length)));
    for (int i = 3; i >= 0; --i, crc >>= 8)
        png[type + 4 + length + static_cast<std::size_t>(i)] = static_cast<char>(crc & 0xFF);
    return png;
}

TEST_F(DeepStreams, TheCheckTellsAChangedHeaderOrContentFromANewStream) {
    const DeepOptions options = QuickOptions();
    test::TempFolder folder;
    // gzip: MTIME changed; the same header with other content.
    const std::string gzip = ReadFile(Made("gzip-9.gz"));
    std::string otherTime = Deepened("gzip-9.gz");
    ASSERT_TRUE(SameDeepContent(DeepKind::Gzip, gzip, otherTime, options));
    // Byte 4 is the first byte of the gzip MTIME field, so only the header time differs from
    // content that is otherwise the same.
    otherTime[4] ^= 1;
    EXPECT_FALSE(SameDeepContent(DeepKind::Gzip, gzip, otherTime, options));
    ASSERT_EQ(
        Shell("gzip -n -9 -c " + Quote(Made("other.txt")) + " > " + Quote(folder / "other.gz")), 0);
    const std::string sameHeader = ReadFile(Made("gzip-n.gz"));
    const std::string otherContent = ReadFile(folder / "other.gz");
    // gzip -n at the same level gives identical 10-byte headers for different files, so only the
    // compressed content tells them apart.
    ASSERT_EQ(sameHeader.substr(0, 10), otherContent.substr(0, 10));
    EXPECT_FALSE(SameDeepContent(DeepKind::Gzip, sameHeader, otherContent, options));

    // PNG: a text chunk changed; the image data's last byte changed, the
    // chunks as they were (Python's zlib at the same level).
    const std::string png = ReadFile(Made("python-zlib.png"));
    const std::string deepened = Deepened("python-zlib.png");
    ASSERT_TRUE(SameDeepContent(DeepKind::Png, png, deepened, options));
    EXPECT_FALSE(SameDeepContent(DeepKind::Png, png, WithOtherText(deepened), options));
    // The script decompresses the joined IDAT data and flips the low bit of the last byte. It
    // recompresses at level 9 and refills the same IDAT chunks, earlier ones at their old sizes
    // and the last with the rest, then writes new CRCs.
    ASSERT_EQ(Shell("python3 - " + Quote(Made("python-zlib.png")) + " " +
                    Quote(folder / "other.png") + R"( <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
chunks, at = [], 8
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    chunks.append([kind, data[at + 8:at + 8 + length]])
    at += 12 + length
image = [c for c in chunks if c[0] == b"IDAT"]
content = bytearray(zlib.decompress(b"".join(c[1] for c in image)))
content[-1] ^= 1
stream = zlib.compress(bytes(content), 9)
for c in image[:-1]:
    c[1], stream = stream[:len(c[1])], stream[len(c[1]):]
image[-1][1] = stream
out = data[:8] + b"".join(struct.pack(">I", len(body)) + kind + body +
                          struct.pack(">I", zlib.crc32(kind + body)) for kind, body in chunks)
open(sys.argv[2], "wb").write(out)
PY)"),
              0);
    const std::string otherImage = ReadFile(folder / "other.png");
    PngFile read;
    // The file must read as a valid PNG, so the false result below can come only from the changed
    // pixels.
    ASSERT_EQ(ReadPng(otherImage, 1u << 30, read), PngProblem::None);
    EXPECT_FALSE(SameDeepContent(DeepKind::Png, png, otherImage, options));
}

TEST(DeepKinds, ToldByTheFirstBytes) {
    struct KindRow {
        std::string content;
        DeepKind kind;
        std::string_view name;
    };
    // Each kind needs its whole signature. The ZIP end-record start, the gzip start with a
    // different third byte, the six-byte PNG start and the two-byte JPEG start all give None and
    // an empty name.
    const KindRow rows[] = {
        {std::string("PK\x03\x04", 4) + "rest", DeepKind::Zip, "ZIP"},
        {std::string("PK\x05\x06", 4) + std::string(18, '\0'), DeepKind::None, ""},
        {"\x1f\x8b\x08\x00", DeepKind::Gzip, "GZ"},
        {"\x1f\x8b\x07\x00", DeepKind::None, ""},
        {"\x89PNG\r\n\x1a\n", DeepKind::Png, "PNG"},
        {"\x89PNG\r\n", DeepKind::None, ""},
        {"\xff\xd8\xff\xe0", DeepKind::Jpeg, "JPEG"},
        {"\xff\xd8", DeepKind::None, ""},
        {"", DeepKind::None, ""},
        {"plain text", DeepKind::None, ""},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.content);
        EXPECT_EQ(DeepKindOf(row.content), row.kind);
        EXPECT_EQ(DeepKindName(row.kind), row.name);
    }
}

} // namespace
} // namespace tarvex
