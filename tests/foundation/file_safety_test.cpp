// What keeps files safe on a shared machine: the archive lock, the new
// file's exclusive creation, the metadata carried over, and scratch trees
// removed however deep and whatever they hold.
#include "foundation/archive_lock.h"
#include "foundation/file_metadata.h"
#include "foundation/file_utils.h"
#include "support/test_support.h"
#include "zip/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tarvex {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Two ArchiveLock objects on one path stand for two holders: the second gets Busy at once rather
// than waiting, and after first.Release() the same second object can lock, so Release must free
// the lock for other holders, not only clear first's Held state.
TEST(ArchiveLock, ASecondHolderIsToldBusyUntilTheFirstLetsGo) {
    TempFolder folder;
    WriteFile(folder / "a.zip", "archive");
    ArchiveLock first;
    ArchiveLock second;
    ASSERT_EQ(first.Acquire(folder / "a.zip"), ArchiveLock::Result::Locked);
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(second.Acquire(folder / "a.zip"), ArchiveLock::Result::Busy);
    first.Release();
    EXPECT_EQ(second.Acquire(folder / "a.zip"), ArchiveLock::Result::Locked);
}

TEST(ArchiveLock, RefusesWhatIsNoRegularFileWithoutWaiting) {
    TempFolder folder;
    WriteFile(folder / "real.zip", "archive");
    // A FIFO is in the table because a blocking open for reading on it would wait for a writer
    // that never comes; the test would hang there.
    mkfifo((folder / "fifo.zip").c_str(), 0600);
    // The link points at a regular file, yet the expected answer is NotAFile, so the link itself
    // is judged, not its target.
    symlink((folder / "real.zip").c_str(), (folder / "link.zip").c_str());
    mkdir((folder / "folder.zip").c_str(), 0700);
    // The 5000-character name is far past the file system's name length limit; it expects Missing,
    // the same answer as an absent file, not a result of its own.
    const struct {
        std::string path;
        ArchiveLock::Result result;
    } cases[] = {{folder / "fifo.zip", ArchiveLock::Result::NotAFile},
                 {folder / "link.zip", ArchiveLock::Result::NotAFile},
                 {folder / "folder.zip", ArchiveLock::Result::NotAFile},
                 {folder / "missing.zip", ArchiveLock::Result::Missing},
                 {folder / std::string(5000, 'x'), ArchiveLock::Result::Missing}};
    for (const auto& c : cases) {
        ArchiveLock lock;
        // Only the first 80 characters of the path go into a failure message, which keeps the
        // long-name case readable.
        EXPECT_EQ(lock.Acquire(c.path), c.result) << c.path.substr(0, 80);
    }
}

// Every existing name must be refused, whatever it is: a planted regular file, a FIFO, a symlink
// and a hard link; afterwards neither planted nor target may have changed, and only a fresh name
// is created, with exactly mode 0600.
TEST(OutputFile, CreatesOnlyANewPrivateFile) {
    TempFolder folder;
    WriteFile(folder / "planted", "someone else's");
    mkfifo((folder / "fifo").c_str(), 0666);
    WriteFile(folder / "target", "must not be written through");
    symlink((folder / "target").c_str(), (folder / "link").c_str());
    // The hard link shares its data with target, so writing through it would change target's
    // content too.
    link((folder / "target").c_str(), (folder / "hardlink").c_str());
    for (const char* name : {"planted", "fifo", "link", "hardlink"}) {
        OutputFile out;
        EXPECT_FALSE(out.Create(folder / name)) << name; // no hang on the FIFO either
    }
    EXPECT_EQ(ReadFile(folder / "planted"), "someone else's");
    EXPECT_EQ(ReadFile(folder / "target"), "must not be written through");
    OutputFile out;
    ASSERT_TRUE(out.Create(folder / "new"));
    struct stat info {};
    stat((folder / "new").c_str(), &info);
    // The 07777 mask keeps the permission, set-ID and sticky bits and drops the file type, so any
    // extra special bit fails the check.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// An access ACL granting user 4321 read access, in the kernel's xattr form.
std::string ReadAclForUser4321() {
    std::string acl;
    // put16 writes the low byte first and put32 its low half first, so the buffer is
    // little-endian: put32(4321) gives the bytes E1 10 00 00.
    auto put16 = [&acl](unsigned v) { acl += char(v & 0xFF), acl += char(v >> 8); };
    auto put32 = [&](unsigned v) { put16(v & 0xFFFF), put16(v >> 16); };
    // Each entry is 8 bytes, tag and permissions at 2 bytes each and the id at 4, so the 4-byte
    // header plus five entries make 44 bytes.
    auto entry = [&](unsigned tag, unsigned perm, unsigned id) {
        put16(tag), put16(perm), put32(id);
    };
    put32(2);                   // version
    entry(0x01, 6, 0xFFFFFFFF); // owner rw
    entry(0x02, 4, 4321);       // user 4321 r
    entry(0x04, 4, 0xFFFFFFFF); // group r
    entry(0x10, 4, 0xFFFFFFFF); // mask r
    entry(0x20, 0, 0xFFFFFFFF); // others none
    return acl;
}

TEST(FileMetadata, CarriesModeAttributesAclAndNanosecondTimes) {
    TempFolder folder;
    const std::string original = folder / "a.zip";
    const std::string replacement = folder / "a.zip.cm_t";
    WriteFile(original, "old");
    WriteFile(replacement, "new");
    // Setting an attribute fails where the file system lacks user attributes or ACLs; the two
    // flags let the later checks run only where setting succeeded.
    const bool userAttributes = setxattr(original.c_str(), "user.origin", "cam", 3, 0) == 0;
    const std::string acl = ReadAclForUser4321();
    const bool acls =
        setxattr(original.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    chmod(original.c_str(), acls ? 0440 : 04444); // read-only; set-user-ID where no ACL
    // The first element is the access time and the second the modification time; both carry
    // distinct nanoseconds, so a copy that keeps only seconds or microseconds fails the checks
    // below.
    const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    utimensat(AT_FDCWD, original.c_str(), times, 0);

    // CopyFileMetadata receives only descriptors, no paths, so it must change the replacement
    // through its descriptor, here one opened read-only.
    UniqueFd from(open(original.c_str(), O_RDONLY));
    UniqueFd to(open(replacement.c_str(), O_RDONLY));
    MetadataChoice choice;
    // The original has no archive mark, so the one-byte "user.tarvex.archive" found later is added
    // because of this choice, not copied.
    choice.archiveMark = true;
    ASSERT_TRUE(CopyFileMetadata(from.Get(), *IdentityOfDescriptor(from.Get()), to.Get(), choice));

    struct stat a {
    }, b{};
    stat(original.c_str(), &a);
    stat(replacement.c_str(), &b);
    EXPECT_EQ(b.st_mode, a.st_mode);
    EXPECT_EQ(b.st_uid, a.st_uid);
    EXPECT_EQ(b.st_gid, a.st_gid);
    EXPECT_EQ(b.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(b.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(b.st_atim.tv_nsec, 123456789);
    char value[64] = {};
    if (userAttributes) {
        // getxattr returns the value's length, 3 for "cam".
        EXPECT_EQ(getxattr(replacement.c_str(), "user.origin", value, sizeof value), 3);
        EXPECT_EQ(std::string(value, 3), "cam");
        EXPECT_EQ(getxattr(replacement.c_str(), "user.tarvex.archive", value, sizeof value), 1);
    }
    if (acls) { // the original's ACL as its mode left it, user 4321 included
        auto aclOf = [](const std::string& path) {
            // 256 bytes is ample for the 44-byte ACL; a failed getxattr gives an empty string, so
            // two missing ACLs would compare equal, which the search below then catches.
            std::string bytes(256, '\0');
            const ssize_t size =
                getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
            return bytes.substr(0, size < 0 ? 0 : static_cast<std::size_t>(size));
        };
        EXPECT_EQ(aclOf(replacement), aclOf(original));
        // These are the id bytes put32 writes for 4321, so the named-user entry survived the copy
        // and not only the mode-derived entries.
        EXPECT_NE(aclOf(replacement).find(std::string("\xE1\x10\0\0", 4)), std::string::npos);
    }
}

// A new file in a folder with a default ACL takes that ACL as its own; the
// original had none, so the replacement must not have one either.
TEST(FileMetadata, LeavesNoAclTheOriginalLacked) {
    TempFolder folder;
    const std::string original = folder / "a.zip";
    WriteFile(original, "old");
    // Mode 0640 is checked again at the end: removing the inherited ACL must not alter the
    // permission bits carried from the original.
    chmod(original.c_str(), 0640);
    const std::string acl = ReadAclForUser4321();
    if (setxattr(folder.Path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on this file system";
    const std::string replacement = folder / "a.zip.new";
    WriteFile(replacement, "new");
    // This proves the replacement really inherited an ACL, so its absence afterwards shows
    // CopyFileMetadata removed it rather than never meeting one.
    ASSERT_GT(getxattr(replacement.c_str(), "system.posix_acl_access", nullptr, 0), 0);

    UniqueFd from(open(original.c_str(), O_RDONLY));
    UniqueFd to(open(replacement.c_str(), O_RDONLY));
    ASSERT_TRUE(CopyFileMetadata(from.Get(), *IdentityOfDescriptor(from.Get()), to.Get(), {}));
    EXPECT_LT(getxattr(replacement.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    // ENODATA means the attribute is absent, which tells removal apart from errors such as a file
    // system without ACL support.
    EXPECT_EQ(errno, ENODATA);
    struct stat info {};
    stat(replacement.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(RemoveFolderTree, RemovesAnyDepthWithFewDescriptors) {
    TempFolder folder;
    const std::string root = folder / "_unzip";
    mkdir(root.c_str(), 0700);
    {
        // Each level is created and opened relative to the previous level's descriptor, so no full
        // path is formed; the loop ends early once an openat fails and current becomes invalid.
        UniqueFd current(open(root.c_str(), O_RDONLY | O_DIRECTORY));
        for (int depth = 0; depth < 3000 && current; ++depth) {
            mkdirat(current.Get(), "d", depth % 7 == 0 ? 0500 : 0700); // some not writable
            current.Reset(openat(current.Get(), "d", O_RDONLY | O_DIRECTORY));
            if (depth % 100 == 0)
                close(openat(current.Get(), "f", O_WRONLY | O_CREAT, 0400));
        }
    }
    // Only the soft limit drops to 40, and it is restored right after the call, before any check,
    // so the rest of the test program runs with the old limit; leaving the hard limit untouched
    // lets an unprivileged process raise it back.
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = 40;
    setrlimit(RLIMIT_NOFILE, &low);
    const bool removed = RemoveFolderTree(root);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(test::Exists(root));
}

// The tree holds a link to a folder outside, a link to a file outside and a FIFO; removal must
// unlink the links themselves, never descend into or delete through them, and must not open the
// FIFO.
TEST(RemoveFolderTree, RemovesLinksAndSpecialEntriesWithoutFollowing) {
    TempFolder outside;
    WriteFile(outside / "precious", "keep");
    TempFolder folder;
    const std::string tree = folder / "tree";
    ASSERT_TRUE(CreateFolder(tree));
    ASSERT_TRUE(CreateFolder(tree + "/sub"));
    symlink(outside.Path().c_str(), (tree + "/sub/escape").c_str());
    symlink((outside / "precious").c_str(), (tree + "/file-link").c_str());
    mkfifo((tree + "/sub/fifo").c_str(), 0600);
    EXPECT_TRUE(RemoveFolderTree(tree));
    EXPECT_FALSE(test::Exists(tree));
    EXPECT_EQ(ReadFile(outside / "precious"), "keep");
}

// The scratch name starts as a link to a folder outside; lstat shows it was replaced by a real
// 0700 folder, while "precious" outside stays. The first call passes a trailing slash and the
// later ones do not, so both forms are accepted.
TEST(PrepareScratchFolder, MakesAPrivateEmptyFolderAndNeverWritesThroughALink) {
    TempFolder outside;
    WriteFile(outside / "precious", "keep");
    TempFolder program;
    const std::string scratch = program / "_unzip";
    symlink(outside.Path().c_str(), scratch.c_str());
    EXPECT_EQ(PrepareScratchFolder(scratch + "/"), ScratchState::Ready);
    struct stat info {};
    ASSERT_EQ(lstat(scratch.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadFile(outside / "precious"), "keep");

    // Leftover content and a loosened 0755 mode, as an earlier run may leave them; Ready again
    // must mean the folder was emptied.
    WriteFile(scratch + "/left", "from a crash");
    chmod(scratch.c_str(), 0755);
    EXPECT_EQ(PrepareScratchFolder(scratch), ScratchState::Ready);
    EXPECT_FALSE(test::Exists(scratch + "/left"));
    // Creating a folder under /proc fails, which must come back as Unusable rather than Ready.
    EXPECT_EQ(PrepareScratchFolder("/proc/_unzip"), ScratchState::Unusable);
}

} // namespace
} // namespace tarvex
