#include "intake/job_queue.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tarvex {
namespace {

using test::TempFolder;

TEST(JobQueue, ArchiveNameTest) {
    for (const char* yes : {"A.ZIP", "b.Zip", "/x/.zip", "c.zip"})
        EXPECT_TRUE(IsArchiveName(yes)) << yes;
    for (const char* no : {"c.zipx", "d.zip ", "e.gz", "zip", "notes.zip.txt", ""})
        EXPECT_FALSE(IsArchiveName(no)) << no;
}

TEST(JobQueue, ArgumentsResolveAgainstTheStartFolder) {
    TempFolder folder;
    test::WriteFile(folder / "b.zip", "");
    JobQueue queue;
    test::WriteFile(folder / "x.txt", "");
    FillFromArguments({"b.zip", "missing.zip", "./b.zip", folder / "b.zip", "x.txt"}, folder.Path(),
                      false, queue);
    // Every named path is queued; the run refuses the missing one and the one
    // that is no archive, each with a row.
    EXPECT_EQ(queue, (JobQueue{folder / "b.zip", folder / "missing.zip", folder / "b.zip",
                               folder / "b.zip", folder / "x.txt"}));
    FillFromArguments({}, folder.Path(), false, queue);
    EXPECT_TRUE(queue.empty());
}

TEST(JobQueue, PathsResolveAsTheKernelResolvesThem) {
    TempFolder folder;
    test::Shell("mkdir -p " + test::Quote(folder / "real/inner"));
    test::WriteFile(folder / "real/x.zip", "theirs");
    test::WriteFile(folder / "x.zip", "beside the link");
    symlink((folder / "real/inner").c_str(), (folder / "link").c_str());
    JobQueue queue;
    FillFromArguments({"link/../x.zip"}, folder.Path(), false, queue);
    EXPECT_EQ(queue, JobQueue{folder / "real/x.zip"});
    FillFromDrop({folder / "link/../x.zip"}, false, queue);
    EXPECT_EQ(queue, JobQueue{folder / "real/x.zip"});
    const std::string tooLong = "/" + std::string(5000, 'a') + ".zip";
    FillFromArguments({tooLong}, folder.Path(), false, queue);
    EXPECT_EQ(queue, JobQueue{tooLong}); // queued, to be refused with a row
}

TEST(JobQueue, FoldersAreScannedDepthFirstOnlyWhenRecursive) {
    TempFolder folder;
    test::Shell("mkdir -p " + test::Quote(folder / "d/sub") + " " +
                test::Quote(folder / "old.zip"));
    test::WriteFile(folder / "d/.hidden.zip", "");
    test::WriteFile(folder / "d/sub/deep.ZIP", "");
    test::WriteFile(folder / "d/notes.txt", "");
    symlink(folder.Path().c_str(), (folder / "d/loop").c_str()); // a cycle, never followed
    JobQueue queue;
    FillFromDrop({folder / "d"}, true, queue);
    std::sort(queue.begin(), queue.end());
    EXPECT_EQ(queue, (JobQueue{folder / "d/.hidden.zip", folder / "d/sub/deep.ZIP"}));
    FillFromDrop({folder / "d"}, false, queue);
    EXPECT_TRUE(queue.empty());
    FillFromDrop({folder / "old.zip"}, false, queue);
    EXPECT_EQ(queue, JobQueue{folder / "old.zip"});
    FillFromArguments({"d"}, folder.Path(), true, queue);
    EXPECT_EQ(queue.size(), 2u);
}

} // namespace
} // namespace tarvex
