/*
 * Checks the small file helpers one behaviour at a time: which paths count as existing regular
 * files or empty folders, forced deletion that clears read-only but refuses links and folders,
 * tree removal through locked-up folders without following links, the read-only and archive status
 * round trip, and size lookup. Each test builds its fixtures in a fresh TempFolder, so no test
 * sees another's files.
 */
#include "foundation/file_status.h"
#include "foundation/file_utils.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {
namespace {

using test::TempFolder;
using test::WriteFile;

TEST(FileUtils, IsExistingFileTakesOnlyRegularFiles) {
    TempFolder folder;
    WriteFile(folder / "plain", "x");
    WriteFile(folder / ".hidden", "x");
    WriteFile(folder / "readonly", "x");
    chmod((folder / "readonly").c_str(), 0444);
    mkfifo((folder / "fifo").c_str(), 0644);
    symlink((folder / "plain").c_str(), (folder / "link").c_str());
    EXPECT_TRUE(IsExistingFile(folder / "plain"));
    EXPECT_TRUE(IsExistingFile(folder / ".hidden"));
    EXPECT_TRUE(IsExistingFile(folder / "readonly"));
    // A folder fails too, so only regular files pass, hidden and read-only ones included.
    EXPECT_FALSE(IsExistingFile(folder.Path()));
    EXPECT_FALSE(IsExistingFile(folder / "fifo"));
    // A link to a regular file is refused, so the check does not follow links.
    EXPECT_FALSE(IsExistingFile(folder / "link"));
    EXPECT_FALSE(IsExistingFile(folder / "missing"));
}

TEST(FileUtils, IsFolderEmpty) {
    TempFolder folder;
    EXPECT_TRUE(IsFolderEmpty(folder.Path()));
    // A missing folder counts as not empty, so false does not prove the folder has entries.
    EXPECT_FALSE(IsFolderEmpty(folder / "missing"));
    WriteFile(folder / ".x", "");
    EXPECT_FALSE(IsFolderEmpty(folder.Path()));
}

TEST(FileUtils, DeleteFileForcedDeletesReadOnlyFilesButNotLinksOrFolders) {
    TempFolder folder;
    WriteFile(folder / "readonly", "x");
    chmod((folder / "readonly").c_str(), 0444);
    symlink((folder / "readonly").c_str(), (folder / "link").c_str());
    // The link is refused and left in place although its target is a deletable file.
    EXPECT_FALSE(DeleteFileForced(folder / "link"));
    EXPECT_TRUE(test::Exists(folder / "link"));
    EXPECT_TRUE(DeleteFileForced(folder / "readonly"));
    EXPECT_FALSE(test::Exists(folder / "readonly"));
    EXPECT_FALSE(DeleteFileForced(folder.Path()));
    // A name of MaxPathLength characters is refused.
    EXPECT_FALSE(DeleteFileForced(std::string(MaxPathLength, 'a')));
}

TEST(FileUtils, RemoveFolderTreeEmptiesFoldersAHostileArchiveLockedUp) {
    TempFolder outside;
    WriteFile(outside / "precious", "keep");
    TempFolder folder;
    const std::string tree = folder / "tree";
    ASSERT_TRUE(CreateFolder(tree));
    ASSERT_TRUE(CreateFolder(tree + "/sub"));
    WriteFile(tree + "/sub/file", "x");
    chmod((tree + "/sub/file").c_str(), 0444);
    chmod((tree + "/sub").c_str(), 0500); // as a hostile archive may leave it
    symlink(outside.Path().c_str(), (tree + "/escape").c_str());
    // The trailing slash is accepted; the 0500 "sub" must be made writable again before its
    // read-only file can go.
    EXPECT_TRUE(RemoveFolderTree(tree + "/"));
    EXPECT_FALSE(test::Exists(tree));
    EXPECT_EQ(test::ReadFile(outside / "precious"), "keep"); // never deleted through
}

TEST(FileStatus, ReadOnlyAndArchiveAttributesMapToModeAndXattr) {
    TempFolder folder;
    const std::string file = folder / "a.zip";
    WriteFile(file, "x");
    auto status = ReadFileStatus(file);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->readOnly);
    status->readOnly = true;
    status->modificationTime = 1000000000;
    status->archive = true;
    EXPECT_TRUE(WriteFileStatus(file, *status));
    auto again = ReadFileStatus(file);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->readOnly);
    // Read-only maps to clearing every write bit, owner, group and others, in the mode.
    EXPECT_EQ(again->mode & 0222, 0u);
    EXPECT_EQ(again->modificationTime, 1000000000);
    // /tmp may lack user xattrs; then the attribute simply reads as clear.
    EXPECT_EQ(again->archive, SetArchiveAttribute(file, true));
    // ClearReadOnly reports the status from before the change in `cleared`, hence readOnly true
    // there, while a fresh read shows it cleared.
    FileStatus cleared;
    EXPECT_TRUE(ClearReadOnly(file, cleared));
    EXPECT_TRUE(cleared.readOnly);
    EXPECT_FALSE(ReadFileStatus(file)->readOnly);
}

TEST(FileUtils, GetFileSize64) {
    TempFolder folder;
    WriteFile(folder / "f", "12345");
    // The size starts at 99 so the failing call below can be seen to reset it to 0.
    std::uint64_t size = 99;
    EXPECT_TRUE(GetFileSize64(folder / "f", size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(GetFileSize64(folder / "missing", size));
    EXPECT_EQ(size, 0u);
    // A folder is refused even though it has a size of its own.
    EXPECT_FALSE(GetFileSize64(folder.Path(), size));
}

} // namespace
} // namespace tarvex
