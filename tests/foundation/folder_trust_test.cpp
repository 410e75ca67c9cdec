// Which work folders another user could steer, with a real second user's
// ownership and group: such a folder is refused, named, and no scratch
// folder is made in it.
#include "foundation/folder_trust.h"
#include "foundation/run_record.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {
namespace {

using test::OtherUser;
using test::Shell;
using test::TempFolder;

// `root` holds "work" (the folder judged, maybe through a link) and what
// each case puts around it; `at` is what the refusal names, relative to root.
struct TrustCase {
    const char* name;
    void (*arrange)(const std::string& root, const OtherUser& other);
    FolderDoubt doubt;
    const char* at;
};

void MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

const TrustCase TrustCases[] = {
    {"OwnPrivateFolder",
     [](const std::string& root, const OtherUser&) { MakeFolder(root + "/work", 0700); },
     FolderDoubt::None, "work/"},
    {"OwnFolderOthersMayRead",
     [](const std::string& root, const OtherUser&) { MakeFolder(root + "/work", 0755); },
     FolderDoubt::None, "work/"},
    {"GroupWritable",
     [](const std::string& root, const OtherUser& other) {
         MakeFolder(root + "/work", 0775);
         ASSERT_EQ(chown((root + "/work").c_str(), 0, other.gid), 0);
     },
     FolderDoubt::OthersMayWrite, "work"},
    {"WorldWritableSticky",
     [](const std::string& root, const OtherUser&) { MakeFolder(root + "/work", 01777); },
     FolderDoubt::None, "work/"},
    {"WorldWritableNotSticky",
     [](const std::string& root, const OtherUser&) { MakeFolder(root + "/work", 0777); },
     FolderDoubt::OthersMayWrite, "work"},
    {"StickyButOtherUsersOwn",
     [](const std::string& root, const OtherUser& other) {
         // Its owner may rename anything in it, sticky or not.
         MakeFolder(root + "/work", 01777);
         ASSERT_EQ(chown((root + "/work").c_str(), other.uid, other.gid), 0);
     },
     FolderDoubt::OtherOwner, "work"},
    {"OwnFolderInAGroupWritableOne",
     [](const std::string& root, const OtherUser& other) {
         // The group may move "work" aside and put a link in its place.
         MakeFolder(root + "/group", 0775);
         ASSERT_EQ(chown((root + "/group").c_str(), 0, other.gid), 0);
         MakeFolder(root + "/group/mine", 0700);
         ASSERT_EQ(symlink((root + "/group/mine").c_str(), (root + "/work").c_str()), 0);
     },
     FolderDoubt::OthersMayWrite, "group"},
    {"OtherUsersLinkInAStickyFolder",
     [](const std::string& root, const OtherUser& other) {
         MakeFolder(root + "/shared", 01777);
         MakeFolder(root + "/mine", 0700);
         ASSERT_EQ(symlink((root + "/mine").c_str(), (root + "/shared/link").c_str()), 0);
         ASSERT_EQ(lchown((root + "/shared/link").c_str(), other.uid, other.gid), 0);
         ASSERT_EQ(symlink((root + "/shared/link").c_str(), (root + "/work").c_str()), 0);
     },
     FolderDoubt::OtherOwner, "shared/link"},
    {"OwnLinkToAnOwnFolder",
     [](const std::string& root, const OtherUser&) {
         MakeFolder(root + "/real", 0700);
         ASSERT_EQ(symlink("real/../real", (root + "/work").c_str()), 0);
     },
     FolderDoubt::None, "real/"},
};

class FolderTrustTest : public testing::TestWithParam<TrustCase> {};

TEST_P(FolderTrustTest, RefusesWhatAnotherUserCouldSteer) {
    const auto other = test::MakeOtherUser();
    if (!other)
        GTEST_SKIP() << "needs root: a second user owns or may write in the folders";
    TempFolder folder;
    const std::string root = folder.Path();
    GetParam().arrange(root, *other);
    const std::string work = root + "/work";

    const TrustedFolder trusted = OpenTrustedFolder(work);
    EXPECT_EQ(trusted.doubt, GetParam().doubt);
    EXPECT_EQ(trusted.path, root + "/" + GetParam().at);
    EXPECT_EQ(trusted.fd.Valid(), trusted.Trusted());

    // The run's scratch folder: made only where the folder is trusted.
    RunRecord record;
    EXPECT_EQ(record.Begin(work), trusted.Trusted());
    EXPECT_EQ(record.Refusal(), GetParam().doubt);
    if (trusted.Trusted()) {
        EXPECT_TRUE(record.Folder().starts_with(trusted.path + "tarvex-scratch-"));
        struct stat info {};
        ASSERT_EQ(lstat(record.Folder().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, geteuid());
    } else {
        EXPECT_EQ(record.RefusedFolder(), trusted.path);
        EXPECT_EQ(test::ShellOutput("find -L " + test::Quote(root) +
                                    " -name 'tarvex-scratch-*' 2>/dev/null"),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderTrustTest, testing::ValuesIn(TrustCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tarvex
