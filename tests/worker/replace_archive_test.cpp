// The replacement step on its own: each way of putting the new archive in
// place, and the changes of the old one that must stop it.
#include "foundation/unique_fd.h"
#include "support/test_support.h"
#include "worker/replace_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvex {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

class ReplaceTest : public testing::TestWithParam<ReplaceMethod> {
  protected:
    void SetUp() override {
        WriteFile(archive_, "old archive");
        WriteFile(newPath_, "new");
        fd_.Reset(open(archive_.c_str(), O_RDONLY | O_CLOEXEC));
        request_.archivePath = archive_;
        request_.newPath = newPath_;
        request_.backupPath = archive_ + ".cm_old";
        request_.originalFd = fd_.Get();
        request_.original = *IdentityOfDescriptor(fd_.Get());
        request_.newFile = *IdentityOfPath(newPath_);
    }

    TempFolder folder_;
    std::string archive_ = folder_ / "a.zip";
    std::string newPath_ = folder_ / "a.zip.cm_t";
    UniqueFd fd_;
    ReplaceRequest request_;
};

TEST_P(ReplaceTest, PutsTheNewArchiveInPlaceAndDeletesTheOld) {
    EXPECT_EQ(ReplaceArchive(request_, GetParam()), ReplaceResult::Replaced);
    EXPECT_EQ(ReadFile(archive_), "new");
    EXPECT_FALSE(test::Exists(newPath_));
    EXPECT_FALSE(test::Exists(request_.backupPath));
}

TEST_P(ReplaceTest, LeavesAnArchiveWrittenMeanwhile) {
    // Same size, and the modification time put back as `touch -r` would: only
    // the change time and the nanoseconds tell.
    WriteFile(archive_, "OLD ARCHIVE");
    const timespec times[2] = {request_.original.accessTime, request_.original.modificationTime};
    utimensat(AT_FDCWD, archive_.c_str(), times, 0);
    EXPECT_EQ(ReplaceArchive(request_, GetParam()), ReplaceResult::Changed);
    EXPECT_EQ(ReadFile(archive_), "OLD ARCHIVE");
    EXPECT_EQ(ReadFile(newPath_), "new"); // the caller deletes it
}

TEST_P(ReplaceTest, LeavesAnArchiveReplacedMeanwhile) {
    WriteFile(folder_ / "theirs", "their archive");
    ASSERT_EQ(rename((folder_ / "theirs").c_str(), archive_.c_str()), 0);
    EXPECT_EQ(ReplaceArchive(request_, GetParam()), ReplaceResult::Changed);
    EXPECT_EQ(ReadFile(archive_), "their archive");
    EXPECT_FALSE(test::Exists(request_.backupPath));
}

TEST_P(ReplaceTest, RefusesWhenALeftoverBackupMayBeTheOnlyCopy) {
    WriteFile(request_.backupPath, "only copy");
    EXPECT_EQ(ReplaceArchive(request_, GetParam()), ReplaceResult::Failed);
    EXPECT_EQ(ReadFile(archive_), "old archive");
    EXPECT_EQ(ReadFile(request_.backupPath), "only copy");
}

TEST_P(ReplaceTest, LeavesAnArchiveThatGainedASecondName) {
    ASSERT_EQ(link(archive_.c_str(), (folder_ / "other-name.zip").c_str()), 0);
    EXPECT_EQ(ReplaceArchive(request_, GetParam()), ReplaceResult::Changed);
    EXPECT_EQ(ReadFile(archive_), "old archive");
}

// Another program puts a file of its own under the new file's name in the
// instant before the exchange: the archive's path would hold that file and
// the old archive would be deleted as the one replaced.
TEST_F(ReplaceTest, ExchangeIsUndoneWhenTheArchivesPathWouldHoldAnotherFile) {
    WriteFile(folder_ / "theirs", "their file");
    request_.beforeExchange = [this] {
        ASSERT_EQ(rename((folder_ / "theirs").c_str(), newPath_.c_str()), 0);
    };
    EXPECT_EQ(ReplaceArchive(request_, ReplaceMethod::Automatic), ReplaceResult::Changed);
    EXPECT_EQ(ReadFile(archive_), "old archive");
    EXPECT_EQ(ReadFile(newPath_), "their file"); // theirs, under the name they gave it
    EXPECT_FALSE(test::Exists(request_.backupPath));
}

INSTANTIATE_TEST_SUITE_P(Methods, ReplaceTest,
                         testing::Values(ReplaceMethod::Automatic, ReplaceMethod::HardLink,
                                         ReplaceMethod::Renames),
                         [](const auto& row) {
                             switch (row.param) {
                             case ReplaceMethod::Automatic:
                                 return std::string("Exchange");
                             case ReplaceMethod::HardLink:
                                 return std::string("HardLink");
                             case ReplaceMethod::Renames:
                                 return std::string("Renames");
                             }
                             return std::string();
                         });

TEST(DeleteIfSameFile, DeletesOnlyTheFileItWasToldOf) {
    TempFolder folder;
    WriteFile(folder / "a", "ours");
    link((folder / "a").c_str(), (folder / "kept").c_str()); // so its inode is not reused
    const FileIdentity ours = *IdentityOfPath(folder / "a");
    unlink((folder / "a").c_str());
    WriteFile(folder / "b", "theirs");
    rename((folder / "b").c_str(), (folder / "a").c_str());
    EXPECT_FALSE(DeleteIfSameFile(folder / "a", ours));
    EXPECT_EQ(ReadFile(folder / "a"), "theirs");
}

} // namespace
} // namespace tarvex
