/*
 * Checks how archive names are recognised and how a JobQueue is filled from command-line arguments
 * and from dropped paths. Each test builds files, folders and links in a TempFolder, fills one
 * queue and compares it with the expected absolute paths. Every fill replaces the queue's contents
 * rather than adding to them. The PassedOver list holds, in the order met, the paths named back
 * with a PassOverReason.
 */
#include "intake/job_queue.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvex {
namespace {

using test::TempFolder;

TEST(JobQueue, ArchiveNameTest) {
    // A name that is nothing but the ending, as in "/x/.zip", still counts, and letter case is
    // ignored.
    for (const char* yes : {"A.ZIP", "b.Zip", "/x/.zip", "c.zip"})
        EXPECT_TRUE(IsArchiveName(yes)) << yes;
    // The ending must close the name exactly: a trailing blank, an extra letter, a further ending
    // or a missing dot rejects it.
    for (const char* no : {"c.zipx", "d.zip ", "e.gz", "zip", "notes.zip.txt", ""})
        EXPECT_FALSE(IsArchiveName(no)) << no;
}

TEST(JobQueue, ArgumentsResolveAgainstTheStartFolder) {
    TempFolder folder;
    test::WriteFile(folder / "b.zip", "");
    JobQueue queue;
    test::WriteFile(folder / "x.txt", "");
    // Relative names resolve against the given start folder, so "b.zip", "./b.zip" and the
    // absolute path all give the same path, and duplicates stay in the queue.
    FillFromArguments({"b.zip", "missing.zip", "./b.zip", folder / "b.zip", "x.txt"}, folder.Path(),
                      {}, queue);
    // A missing path is queued all the same: the run refuses it with a row.
    // A file of another type is passed over.
    EXPECT_EQ(queue, (JobQueue{folder / "b.zip", folder / "missing.zip", folder / "b.zip",
                               folder / "b.zip"}));
    // An empty argument list leaves the queue empty, which shows that the earlier contents are
    // dropped, not kept.
    FillFromArguments({}, folder.Path(), {}, queue);
    EXPECT_TRUE(queue.empty());
}

TEST(JobQueue, PathsResolveAsTheKernelResolvesThem) {
    TempFolder folder;
    test::Shell("mkdir -p " + test::Quote(folder / "real/inner"));
    test::WriteFile(folder / "real/x.zip", "theirs");
    test::WriteFile(folder / "x.zip", "beside the link");
    // "link" points into real/inner, so "link/.." is real and not the temp folder; cutting ".."
    // out of the text alone would wrongly give folder/x.zip.
    symlink((folder / "real/inner").c_str(), (folder / "link").c_str());
    JobQueue queue;
    FillFromArguments({"link/../x.zip"}, folder.Path(), {}, queue);
    EXPECT_EQ(queue, JobQueue{folder / "real/x.zip"});
    // Dropped paths resolve through links the same way as arguments.
    FillFromDrop({folder / "link/../x.zip"}, {}, queue);
    EXPECT_EQ(queue, JobQueue{folder / "real/x.zip"});
    // This path is too long to resolve and is kept exactly as given.
    const std::string tooLong = "/" + std::string(5000, 'a') + ".zip";
    FillFromArguments({tooLong}, folder.Path(), {}, queue);
    EXPECT_EQ(queue, JobQueue{tooLong}); // queued, to be refused with a row
}

TEST(JobQueue, FoldersAreScannedDepthFirstOnlyWhenRecursive) {
    TempFolder folder;
    // old.zip is a folder whose name ends like an archive.
    test::Shell("mkdir -p " + test::Quote(folder / "d/sub") + " " +
                test::Quote(folder / "old.zip"));
    test::WriteFile(folder / "d/.hidden.zip", "");
    test::WriteFile(folder / "d/sub/deep.ZIP", "");
    test::WriteFile(folder / "d/notes.txt", "");
    symlink(folder.Path().c_str(), (folder / "d/loop").c_str()); // a cycle, never followed
    JobQueue queue;
    // With recursion on, hidden files and upper-case endings are found in subfolders, while
    // notes.txt and the looping link are left out.
    FillFromDrop({folder / "d"}, {true}, queue);
    // Sorted because only the set of found paths is compared here, not the scan order.
    std::sort(queue.begin(), queue.end());
    EXPECT_EQ(queue, (JobQueue{folder / "d/.hidden.zip", folder / "d/sub/deep.ZIP"}));
    // Without recursion, a dropped folder adds nothing.
    FillFromDrop({folder / "d"}, {false}, queue);
    EXPECT_TRUE(queue.empty());
    // A folder named like an archive is queued as it stands, not searched.
    FillFromDrop({folder / "old.zip"}, {false}, queue);
    EXPECT_EQ(queue, JobQueue{folder / "old.zip"});
    FillFromArguments({"d"}, folder.Path(), {true}, queue);
    EXPECT_EQ(queue.size(), 2u);
}

TEST(JobQueue, ArchiveTypesAreParsedFromBlankSeparatedEndings) {
    struct Case {
        const char* value;
        ArchiveTypes types;
    };
    // A value with no usable ending falls back to .zip. Endings are lower-cased and given a dot,
    // tabs separate them like blanks, and a repeat is dropped, keeping the first order.
    const Case cases[] = {
        {"", {".zip"}},
        {"   ", {".zip"}},
        {".", {".zip"}},
        {"jar", {".jar"}},
        {"JAR .Zip\tepub  jar", {".jar", ".zip", ".epub"}},
        {"tar.zip .cbz", {".tar.zip", ".cbz"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseArchiveTypes(c.value), c.types) << c.value;
}

TEST(JobQueue, NamesAreTakenByTheirEndingLetterCaseIgnored) {
    const ArchiveTypes types = ParseArchiveTypes("jar epub tar.zip zip");
    struct Case {
        const char* path;
        const char* ending; // "" when not taken
    };
    // "x.Tar.Zip" is reported as ".tar.zip", not ".zip".
    const Case cases[] = {
        {"/a/b.jar", ".jar"}, {"B.EPUB", ".epub"}, {"x.Tar.Zip", ".tar.zip"},
        {"x.zip", ".zip"},    {"/x/.jar", ".jar"}, {"x.jar.txt", ""},
        {"x.jarx", ""},       {"jar", ""},         {"x.docx", ""},
        {"x.ja", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchArchiveType(c.path, types), c.ending) << c.path;
        // IsArchiveName with types agrees with MatchArchiveType returning a non-empty ending.
        EXPECT_EQ(IsArchiveName(c.path, types), *c.ending != 0) << c.path;
    }
    EXPECT_FALSE(IsArchiveName("a.jar")) << "without settings only .zip is taken";
}

TEST(JobQueue, NamedFilesOfOtherTypesAreReportedFilesInFoldersAreNot) {
    TempFolder folder;
    test::Shell("mkdir -p " + test::Quote(folder / "d/sub"));
    for (const char* name :
         {"a.jar", "b.ODT", "c.zip", "notes.txt", "d/e.epub", "d/f.txt", "d/sub/g.docx"})
        test::WriteFile(folder / name, "");
    // The fields are the recursion flag first, then the accepted endings.
    const IntakeRules rules{true, ParseArchiveTypes("jar odt zip epub")};
    JobQueue queue;
    // Files of other types named directly are reported, while ones met in a folder search
    // (d/sub/g.docx) are not; d/f.txt is reported only because it is named.
    PassedOver passed =
        FillFromArguments({"a.jar", "notes.txt", "b.ODT", "missing.txt", "d", "c.zip", "d/f.txt"},
                          folder.Path(), rules, queue);
    EXPECT_EQ(queue, (JobQueue{folder / "a.jar", folder / "b.ODT", folder / "d/e.epub",
                               folder / "c.zip"}));
    EXPECT_EQ(passed, (PassedOver{{folder / "notes.txt", PassOverReason::OtherType},
                                  {folder / "missing.txt", PassOverReason::Missing},
                                  {folder / "d/f.txt", PassOverReason::OtherType}}));

    // A dropped folder is searched the same way, and its other files are not reported.
    passed = FillFromDrop({folder / "d", folder / "notes.txt", folder / "a.jar"}, rules, queue);
    EXPECT_EQ(queue, (JobQueue{folder / "d/e.epub", folder / "a.jar"}));
    EXPECT_EQ(passed, (PassedOver{{folder / "notes.txt", PassOverReason::OtherType}}));

    // Without ARCHIVE-TYPES only .zip is taken; the others are named back.
    passed = FillFromArguments({"a.jar", "c.zip"}, folder.Path(), {}, queue);
    EXPECT_EQ(queue, JobQueue{folder / "c.zip"});
    EXPECT_EQ(passed, (PassedOver{{folder / "a.jar", PassOverReason::OtherType}}));
    // A folder named while folders are not searched is named back as well.
    passed = FillFromArguments({"d"}, folder.Path(), {false, rules.types}, queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(passed, (PassedOver{{folder / "d", PassOverReason::FolderNotSearched}}));
}

// Paths that cannot be looked at: missing ones (a typo, a path too long)
// and folders that cannot be listed or entered, named or found in a search.
TEST(JobQueue, PathsThatCannotBeReadAreNamedBackWithTheirReason) {
    TempFolder folder;
    test::Shell("mkdir -p " + test::Quote(folder / "tree/open") + " " +
                test::Quote(folder / "tree/locked") + " " + test::Quote(folder / "shut/in"));
    test::WriteFile(folder / "tree/open/a.zip", "");
    chmod((folder / "tree/locked").c_str(), 0);
    chmod((folder / "shut").c_str(), 0);
    const bool root = geteuid() == 0; // folders without permissions are open to root
    JobQueue queue;
    const std::string tooLong = "/" + std::string(5000, 'a') + ".txt";
    // "typo.zp" counts as Missing rather than OtherType, so existence is checked before the
    // ending.
    PassedOver passed = FillFromArguments({"typo.zp", tooLong, "tree", "shut/in/b.txt"},
                                          folder.Path(), {true}, queue);
    EXPECT_EQ(queue, JobQueue{folder / "tree/open/a.zip"});
    PassedOver expected{{folder / "typo.zp", PassOverReason::Missing},
                        {tooLong, PassOverReason::Missing}};
    // Without search permission on "shut", "shut/in/b.txt" cannot be looked at (Unreadable). Root
    // can enter it and finds nothing there (Missing), and root also lists tree/locked, so that
    // folder is not reported.
    if (!root)
        expected.insert(expected.end(), {{folder / "tree/locked", PassOverReason::Unreadable},
                                         {folder / "shut/in/b.txt", PassOverReason::Unreadable}});
    else
        expected.push_back({folder / "shut/in/b.txt", PassOverReason::Missing});
    EXPECT_EQ(passed, expected);
}

} // namespace
} // namespace tarvex
