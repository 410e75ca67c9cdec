// The new archive is the same archive: real archives made by real tools go
// through tarvex-cli with real packers, and an independent reader compares
// every header field, the bytes around the entries and what other tools list.
// Packers that lie about the content never reach the new archive.
#include "support/test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;
using test::ShellOutput;
using test::WriteFile;

const std::string RealPackers = "PACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n";

class SameArchiveRun : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program_ / "tarvex-cli")), 0);
        const std::string src = data_ / "src";
        Shell("mkdir -p " + Quote(src + "/docs/empty"));
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "line " + std::to_string(i % 37) + " of the text\r\n";
        WriteFile(src + "/docs/FAQ.html", text);
        WriteFile(src + "/docs/faq.html", text + "lower case\r\n");
        WriteFile(src + "/run.sh", "#!/bin/sh\necho run\n" + text);
        WriteFile(src + "/private.txt", text.substr(7));
        WriteFile(src + "/frozen.txt", text.substr(11));
        chmod((src + "/run.sh").c_str(), 04755);
        chmod((src + "/private.txt").c_str(), 0600);
        chmod((src + "/frozen.txt").c_str(), 0444);
        Shell("touch -d '2021-03-28 01:30:00 UTC' " + Quote(src) + "/*.txt");
    }

    void Settings(const std::string& packers, const std::string& extra = "") {
        WriteFile(program_ / "tarvex.ini", "[TARVEX]\n" + packers + "LOGFILE = 1\n" + extra);
    }

    // Runs tarvex-cli on `archive`, keeping a copy of the original beside it.
    int RunCli(const std::string& archive) {
        Shell("cp " + Quote(archive) + " " + Quote(archive + ".orig"));
        const int status = Shell("TZ=UTC LC_ALL= LANGUAGE= LC_MESSAGES=zh_CN.UTF-8 " +
                                 Quote(program_ / "tarvex-cli") + " -q " + Quote(archive) + " > " +
                                 Quote(program_ / "out.txt") + " 2>&1");
        output_ = ReadFile(program_ / "out.txt");
        return status;
    }

    std::string Log() { return test::WithoutTimes(ReadFile(program_ / "tarvex.log")); }

    test::TempFolder program_;
    test::TempFolder data_;
    std::string output_;
};

// What other tools list of an archive, one line per entry, sorted (the
// default order of the new archive is by name), without what a re-pack may
// change (method, compressed size, whether extra fields or a data descriptor
// follow) and, when extra fields are dropped, without the times they give
// and the entry comments.
std::string Listings(const std::string& archive, bool withTimes) {
    const std::string path = Quote(archive);
    const std::string times = withTimes ? "$7, $8, " : "";
    const std::string zipinfo =
        "TZ=UTC unzip -Z " + path +
        " | sed '1,2d;$d' | awk '{print $1, $2, $3, $4, substr($5, 1, 1), " + times +
        "substr($0, index($0, $9))}' | sort";
    const std::string fields = withTimes ? "Path|Folder|Size|Modified|Created|Accessed|Attributes|"
                                           "Encrypted|Comment|CRC|Host OS"
                                         : "Path|Folder|Size|Attributes|Encrypted|CRC|Host OS";
    const std::string perEntry = withTimes ? "- - - - - - - - - - -" : "- - - - - - -";
    const std::string sevenZip = "TZ=UTC 7zz l -slt " + path +
                                 " | sed '1,/^----------/d' | grep -aE '^(" + fields +
                                 ") =' | paste -d'|' " + perEntry + " | sort";
    const std::string unzipList =
        "TZ=UTC unzip -l " + path + " | sed '1d' | " +
        (withTimes ? "cat" : "grep -aE '^ *([0-9]|-|Length)' | awk '{print $1, $4}'") + " | sort";
    return ShellOutput(zipinfo) + "--\n" + ShellOutput(sevenZip) + "--\n" + ShellOutput(unzipList);
}

struct ToolCase {
    const char* name;
    const char* make; // shell command run in the data folder, writing orig.zip from src/
};

const ToolCase ToolCases[] = {
    {"infozip_ut_ux_modes", "cd src && zip -q -r -1 ../orig.zip ."},
    {"sevenzip_ntfs_times", "cd src && 7zz a -tzip -mx=1 -mtc=on ../orig.zip . >/dev/null"},
    {"python", "python3 ZIPCHECK make orig.zip stored"},
    {"dos_cp437", "python3 ZIPCHECK make orig.zip dos"},
    {"dos_unicode_path", "python3 ZIPCHECK make orig.zip dos-unicode"},
    {"comment", "cd src && zip -q -r -1 ../orig.zip . && echo 'commit 0123abcd' | zip -q -z "
                "../orig.zip"},
    {"entry_comments", "cd src && yes 'a comment of its own' | zip -q -r -1 -c ../orig.zip ."},
    {"unicode_comment", "python3 ZIPCHECK make orig.zip unicode-comment"},
    {"jar_marker", "cd src && jar cf ../orig.zip ."},
    {"data_descriptor", "python3 ZIPCHECK make orig.zip descriptor"},
    {"zip64", "python3 ZIPCHECK make orig.zip zip64"},
    {"streamed", "cd src && zip -q -r -1 - . | cat > ../orig.zip"},
    {"infozip_descriptors", "cd src && zip -q -r -1 -fd ../orig.zip ."},
    {"unzipsfx", "cd src && zip -q -r -1 ../a.zip . && cd .. && cat /usr/bin/unzipsfx a.zip > "
                 "orig.zip && zip -q -A orig.zip && chmod +x orig.zip"},
    {"shell_stub", "cd src && zip -q -r -1 ../a.zip . && cd .. && printf '#!/bin/sh\\necho "
                   "stub\\nexit 0\\n' > orig.zip && cat a.zip >> orig.zip && zip -q -A orig.zip"},
};

class SameArchiveTest : public SameArchiveRun,
                        public testing::WithParamInterface<std::tuple<ToolCase, bool>> {};

TEST_P(SameArchiveTest, OnlyTheStoredFormChanges) {
    const auto& [c, keepExtra] = GetParam();
    // Every extra field and entry comment kept, as without the key, and the
    // original order with them; or, asked for, dropped (a Unicode Comment
    // field with its comment) and the entries sorted.
    Settings(RealPackers, keepExtra ? "KEEP-ORDER = 1\n" : "KEEP-EXTRA = 0\n");
    std::string make = c.make;
    const std::size_t at = make.find("ZIPCHECK");
    if (at != std::string::npos)
        make.replace(at, 8, Quote(TARVEX_ZIPCHECK));
    ASSERT_EQ(Shell("cd " + Quote(data_.Path()) + " && " + make), 0);
    const std::string archive = data_ / "orig.zip";
    ASSERT_EQ(RunCli(archive), 0) << output_ << Log();
    const std::string original = archive + ".orig";
    EXPECT_NE(ReadFile(archive), ReadFile(original)) << "not re-packed: " << output_;
    EXPECT_EQ(test::ZipCheck("headers " + Quote(original) + " " + Quote(archive) +
                             (keepExtra ? " keep-extra" : "")),
              0);
    EXPECT_EQ(Listings(archive, keepExtra), Listings(original, keepExtra));
    const std::string names = "unzip -Z1 " + Quote(archive);
    const std::string name = c.name;
    if (keepExtra || name == "jar_marker") { // a JAR keeps its order by its format's rules
        EXPECT_EQ(ShellOutput(names), ShellOutput(names + ".orig"));
    } else {
        EXPECT_EQ(ShellOutput(names), ShellOutput(names + " | LC_ALL=C sort -s -f"));
    }
    if (name == "unzipsfx") {
        EXPECT_EQ(Shell("cd " + Quote(data_.Path()) + " && mkdir x && ./orig.zip -qq -d x && " +
                        "diff -r src x"),
                  0);
    }
    if (name == "shell_stub") {
        EXPECT_EQ(ShellOutput("sh " + Quote(archive)), "stub\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, SameArchiveTest,
                         testing::Combine(testing::ValuesIn(ToolCases), testing::Bool()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "" : "_drop_extra");
                         });

// Bytes outside the listed entries: the archive is reported and left as it is.
class UnlistedBytesRunTest : public SameArchiveRun,
                             public testing::WithParamInterface<const char*> {};

TEST_P(UnlistedBytesRunTest, ArchiveIsLeftAsItIs) {
    Settings(RealPackers);
    const std::string archive = data_ / "orig.zip";
    ASSERT_EQ(test::ZipCheck("make " + Quote(archive) + " " + GetParam()), 0);
    EXPECT_EQ(RunCli(archive), 1) << output_;
    EXPECT_EQ(ReadFile(archive), ReadFile(archive + ".orig"));
    EXPECT_NE(output_.find("\nerror\t0\t" + archive + "\n"), std::string::npos) << output_;
    EXPECT_NE(Log().find("压缩包中有目录未列出的数据"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnlistedBytesRunTest,
                         testing::Values("gap", "hidden", "hidden-first"), [](const auto& row) {
                             std::string name = row.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct DisagreeingCase {
    const char* kind;
    // What a real reader of the local headers says of the archive, as made
    // and after the run: the disagreement stays in sight.
    const char* view;
    const char* seen;
};

const DisagreeingCase DisagreeingCases[] = {
    {"local-encrypted", "7zz t -p %f 2>&1", "Headers Error"},
    {"local-utf8", "unzip -t %f 2>&1", "mismatch between local and central GPF bit 11"},
    {"central-utf8", "unzip -t %f 2>&1", "mismatch between local and central GPF bit 11"},
    {"local-time", "zipdetails %f | grep 'Last Mod Time'", "12:00:00 1980"},
};

// A local header whose flags or time are not the central record's: the
// archive is refused with the reason of the other disagreements, and left
// as it is (a re-pack would write the central values into it).
class DisagreeingLocalHeaderRunTest : public SameArchiveRun,
                                      public testing::WithParamInterface<DisagreeingCase> {};

TEST_P(DisagreeingLocalHeaderRunTest, ArchiveIsLeftAsItIs) {
    const DisagreeingCase& c = GetParam();
    Settings(RealPackers);
    const std::string archive = data_ / "orig.zip";
    ASSERT_EQ(test::ZipCheck("make " + Quote(archive) + " " + c.kind), 0);
    std::string view = c.view;
    for (auto at = view.find("%f"); at != std::string::npos; at = view.find("%f"))
        view.replace(at, 2, Quote(archive));
    const std::string before = ShellOutput(view);
    EXPECT_NE(before.find(c.seen), std::string::npos) << before;
    EXPECT_EQ(RunCli(archive), 1) << output_;
    EXPECT_EQ(ReadFile(archive), ReadFile(archive + ".orig"));
    EXPECT_EQ(ShellOutput(view), before);
    EXPECT_NE(output_.find("\nerror\t0\t" + archive + "\n"), std::string::npos) << output_;
    EXPECT_NE(Log().find("压缩包中有目录未列出的数据"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DisagreeingLocalHeaderRunTest, testing::ValuesIn(DisagreeingCases),
                         [](const auto& row) {
                             std::string name = row.param.kind;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct StubCase {
    const char* name;
    const char* make; // shell command run in the data folder, writing orig.zip
};

const std::string Stub = "#!/bin/sh\necho stub\nexit 0\n";

// A stub glued in front of an archive, its offsets counting from the
// archive's start ("glued") or, after zip -A, from the file's ("adjusted").
const StubCase StubCases[] = {
    {"glued", "cd src && zip -q -r -1 ../a.zip . && cd .. && printf '#!/bin/sh\\necho "
              "stub\\nexit 0\\n' > orig.zip && cat a.zip >> orig.zip"},
    {"adjusted", "cd src && zip -q -r -1 ../a.zip . && cd .. && printf '#!/bin/sh\\necho "
                 "stub\\nexit 0\\n' > orig.zip && cat a.zip >> orig.zip && zip -q -A orig.zip"},
};

class StubConventionTest : public SameArchiveRun, public testing::WithParamInterface<StubCase> {
  protected:
    // unzip -t's status on the whole file and on the archive cut out behind
    // the stub.
    std::pair<int, int> UnzipStatuses(const std::string& archive) {
        const std::string cut = data_ / "cut.zip";
        Shell("tail -c +" + std::to_string(Stub.size() + 1) + " " + Quote(archive) + " > " +
              Quote(cut));
        return {Shell("unzip -tq " + Quote(archive) + " >/dev/null 2>&1"),
                Shell("unzip -tq " + Quote(cut) + " >/dev/null 2>&1")};
    }
};

TEST_P(StubConventionTest, OffsetsKeepTheirOrigin) {
    Settings(RealPackers);
    ASSERT_EQ(Shell("cd " + Quote(data_.Path()) + " && " + GetParam().make), 0);
    const std::string archive = data_ / "orig.zip";
    const auto before = UnzipStatuses(archive);
    if (std::string(GetParam().name) == "glued") {
        ASSERT_EQ(before.second, 0);
    } else {
        ASSERT_EQ(before.first, 0);
    }
    ASSERT_EQ(RunCli(archive), 0) << output_ << Log();
    EXPECT_LT(ReadFile(archive).size(), ReadFile(archive + ".orig").size()) << output_;
    EXPECT_EQ(UnzipStatuses(archive), before);
    EXPECT_EQ(ShellOutput("sh " + Quote(archive)), "stub\n");
    EXPECT_EQ(test::ZipCheck("headers " + Quote(archive + ".orig") + " " + Quote(archive) +
                             " keep-extra"),
              0);
}

INSTANTIATE_TEST_SUITE_P(Stubs, StubConventionTest, testing::ValuesIn(StubCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct AlignedCase {
    const char* name;
    const char* make; // shell command run in the data folder, writing orig.zip
};

// Archives whose stored data all sit on 4-byte boundaries, as zipalign
// checks them: re-packed (not refused), and still aligned afterwards.
const AlignedCase AlignedCases[] = {
    // Four 64 KiB files, two of them random: aligned by their headers' sizes.
    {"zip_stored", "mkdir z && cd z && seq 1 20000 | head -c 65536 > t1.txt && cp t1.txt t2.txt && "
                   "head -c 65536 /dev/urandom > r1.bin && head -c 65536 /dev/urandom > r2.bin && "
                   "zip -q -0 ../orig.zip t1.txt t2.txt r1.bin r2.bin"},
    // Aligned without padding; sorted by name, "a" would start unaligned.
    {"python_unpadded", "python3 -c \"import os, zipfile\n"
                        "with zipfile.ZipFile('orig.zip', 'w') as z:\n"
                        "    z.writestr('bb', os.urandom(4097))\n"
                        "    z.writestr('c.txt', (b'line of text ' * 2000)[:20001])\n"
                        "    z.writestr('a', os.urandom(101))\""},
    // Padded by zipalign itself.
    {"zipalign_padded", "cd src && zip -q -r -0 ../plain.zip . && cd .. && "
                        "zipalign -f 4 plain.zip orig.zip"},
};

class AlignedArchiveTest : public SameArchiveRun,
                           public testing::WithParamInterface<AlignedCase> {};

TEST_P(AlignedArchiveTest, StaysAligned) {
    Settings(RealPackers);
    ASSERT_EQ(Shell("cd " + Quote(data_.Path()) + " && " + GetParam().make), 0);
    const std::string archive = data_ / "orig.zip";
    ASSERT_EQ(Shell("zipalign -c 4 " + Quote(archive)), 0) << "not aligned as made";
    ASSERT_EQ(RunCli(archive), 0) << output_ << Log();
    EXPECT_EQ(output_.rfind("done\t", 0), 0u) << output_;
    EXPECT_LT(ReadFile(archive).size(), ReadFile(archive + ".orig").size()) << output_;
    EXPECT_EQ(Shell("zipalign -c 4 " + Quote(archive)), 0);
    EXPECT_EQ(test::ZipCheck("headers " + Quote(archive + ".orig") + " " + Quote(archive) +
                             " keep-extra"),
              0);
}

INSTANTIATE_TEST_SUITE_P(Archives, AlignedArchiveTest, testing::ValuesIn(AlignedCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The extra fields and entry comments of every entry, as unzip -Z -v lists
// them from the central directory.
std::string ExtraFieldsAndComments(const std::string& archive) {
    return ShellOutput("unzip -Z -v " + Quote(archive) +
                       " | awk '/file comment begins/ {c = 1} c || /subfield with ID/ {print} "
                       "/file comment ends/ {c = 0}'");
}

// With the bundled settings, what extractors read beside the content stays:
// Info-ZIP's times and owners and entry comments, the JAR marker, 7-Zip's
// NTFS times.
TEST_F(SameArchiveRun, BundledSettingsKeepExtraFieldsAndComments) {
    ASSERT_EQ(Shell("cp " + Quote(TARVEX_BUNDLED_INI) + " " + Quote(program_ / "tarvex.ini")), 0);
    struct Made {
        const char* file;
        const char* make; // run in the data folder
        std::vector<std::string> shown;
    };
    const Made made[] = {
        {"infozip.zip",
         "cd src && yes 'a comment of its own' | zip -q -r -1 -c ../infozip.zip .",
         {"ID 0x5455", "ID 0x7875", "a comment of its own"}},
        {"app.jar", "cd src && jar cf ../app.jar .", {"ID 0xcafe"}},
        {"ntfs.zip", "cd src && 7zz a -tzip -mx=1 -mtc=on ../ntfs.zip . >/dev/null", {"ID 0x000a"}},
    };
    for (const Made& m : made) {
        ASSERT_EQ(Shell("cd " + Quote(data_.Path()) + " && " + m.make), 0) << m.file;
        const std::string archive = data_ / m.file;
        ASSERT_EQ(RunCli(archive), 0) << output_ << Log();
        const std::string original = archive + ".orig";
        EXPECT_NE(ReadFile(archive), ReadFile(original)) << "not re-packed: " << output_;
        EXPECT_EQ(
            test::ZipCheck("headers " + Quote(original) + " " + Quote(archive) + " keep-extra"), 0)
            << m.file;
        const std::string fields = ExtraFieldsAndComments(archive);
        EXPECT_EQ(fields, ExtraFieldsAndComments(original)) << m.file;
        for (const std::string& shown : m.shown)
            EXPECT_NE(fields.find(shown), std::string::npos) << m.file << ": " << shown;
    }
}

struct LiarCase {
    const char* name;
    const char* packers; // the settings' packer lines; %P is the program folder
    const char* refused; // what the log says of the refused candidate
    bool replaced;       // an honest candidate is left to make it smaller
};

// A packer that leaves a changed file for the packers after it.
const char* const AltersFiles = "#!/bin/sh\nzip -q -r -9 \"$@\"\necho extra >> ./run.sh\n";

// A packer whose entry for run.sh holds other bytes under the true CRC-32.
const char* const WrongCrc = R"(#!/usr/bin/env python3
import os, struct, sys, zipfile, zlib
out = sys.argv[1]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    paths = [top for top in sys.argv[2:] if os.path.isfile(top)]
    for top in sys.argv[2:]:
        for root, folders, files in os.walk(top):
            paths += [os.path.join(root, name) for name in files]
    for path in paths:
        data = open(path, "rb").read()
        if path.endswith("run.sh"):
            true_crc = zlib.crc32(data)
            data = data.replace(b"line", b"LINE")
            false_crc = zlib.crc32(data)
        archive.writestr(os.path.normpath(path), data)
raw = open(out, "rb").read()
open(out, "wb").write(raw.replace(struct.pack("<I", false_crc), struct.pack("<I", true_crc)))
)";

// A packer whose entry for run.sh holds other bytes of the same size under
// the true CRC-32: four bytes of the changed copy are set so that its CRC-32
// comes out as the original's (CRC-32 is affine over GF(2), so 32 probes and
// an elimination find them). Every header and check but the bytes agrees.
const char* const ForgedCrc = R"(#!/usr/bin/env python3
import os, sys, zipfile, zlib

def forge(data, target, at):
    base = bytearray(data)
    base[at:at + 4] = bytes(4)
    start = zlib.crc32(base)
    pivots = {}  # top bit -> (CRC change, bits flipped)
    for bit in range(32):
        probe = bytearray(base)
        probe[at + bit // 8] ^= 1 << (bit % 8)
        value, combo = zlib.crc32(probe) ^ start, 1 << bit
        for top in reversed(range(32)):
            if value >> top & 1:
                if top not in pivots:
                    pivots[top] = (value, combo)
                    break
                value ^= pivots[top][0]
                combo ^= pivots[top][1]
    want, combo = target ^ start, 0
    for top in reversed(range(32)):
        if want >> top & 1:
            want ^= pivots[top][0]
            combo ^= pivots[top][1]
    for bit in range(32):
        if combo >> bit & 1:
            base[at + bit // 8] ^= 1 << (bit % 8)
    assert zlib.crc32(base) == target and len(base) == len(data) and base != data
    return bytes(base)

out = sys.argv[1]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    paths = [top for top in sys.argv[2:] if os.path.isfile(top)]
    for top in sys.argv[2:]:
        for root, folders, files in os.walk(top):
            paths += [os.path.join(root, name) for name in files]
    for path in paths:
        data = open(path, "rb").read()
        if path.endswith("run.sh"):
            data = forge(data.replace(b"line", b"LINE"), zlib.crc32(data), 40)
        archive.writestr(os.path.normpath(path), data)
)";

const LiarCase LiarCases[] = {
    {"zip_ll", "PACKER-EXE-1 = zip\nPACKER-CMD-1 = -ll -9 -X -r -q %1 %2\n", "拒绝 001: CRC-32",
     false},
    {"wrong_crc",
     "PACKER-EXE-1 = %P/wrong-crc\nPACKER-CMD-1 = %1 %2\n"
     "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -1 -X -r -q %1 %2\n",
     "拒绝 001: 解压后内容与原文件不同", true},
    {"forged_crc",
     "PACKER-EXE-1 = %P/forged-crc\nPACKER-CMD-1 = %1 %2\n"
     "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -1 -X -r -q %1 %2\n",
     "拒绝 001: 解压后内容与原文件不同", true},
    // A packer that alters the files it was given loses its own candidate,
    // and the one after it gets the files as they were.
    {"alters_files",
     "PACKER-EXE-1 = %P/alters-files\nPACKER-CMD-1 = %1 %2\n"
     "PACKER-EXE-2 = zip\nPACKER-CMD-2 = -9 -X -r -q %1 %2\n",
     "001 失败 (它改动了交给它的解压文件", true},
};

class LyingPackerTest : public SameArchiveRun, public testing::WithParamInterface<LiarCase> {};

TEST_P(LyingPackerTest, ContentStaysTheOriginals) {
    const LiarCase& c = GetParam();
    WriteFile(program_ / "wrong-crc", WrongCrc);
    WriteFile(program_ / "alters-files", AltersFiles);
    WriteFile(program_ / "forged-crc", ForgedCrc);
    chmod((program_ / "forged-crc").c_str(), 0755);
    chmod((program_ / "wrong-crc").c_str(), 0755);
    chmod((program_ / "alters-files").c_str(), 0755);
    std::string packers = c.packers;
    for (std::size_t at; (at = packers.find("%P")) != std::string::npos;)
        packers.replace(at, 2, program_.Path());
    Settings(packers, "SKIP-INTERNZIP = 1\n");
    const std::string archive = data_ / "lied.zip";
    ASSERT_EQ(Shell("cd " + Quote(data_ / "src") + " && zip -q -r -0 " + Quote(archive) + " ."), 0);
    ASSERT_EQ(RunCli(archive), 0) << output_ << Log();
    // With every extra field kept, an archive whose only candidate lied has
    // nothing left to gain and stays byte for byte.
    EXPECT_EQ(ReadFile(archive) != ReadFile(archive + ".orig"), c.replaced) << output_;
    EXPECT_EQ(test::ZipCheck("headers " + Quote(archive + ".orig") + " " + Quote(archive) +
                             " keep-extra"),
              0);
    EXPECT_NE(Log().find(c.refused), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Packers, LyingPackerTest, testing::ValuesIn(LiarCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tarvex
