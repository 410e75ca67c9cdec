// Another user of the machine, a real second user, tries to steer the
// scratch folders: wherever a new tarvex-scratch-* shows in a folder it can
// see, it moves it aside and puts a link to a folder of the victim's in its
// place, so that emptying and filling the scratch folders would happen in
// the victim's folder. Whatever the way the work folder is given, nothing of
// the victim's may change and the archives keep their content.
#include "string_table.h"
#include "support/test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;
using test::ShellOutput;
using test::TempFolder;
using test::WriteFile;

// The attacker: watches the folders given (and the slot folders in them)
// and swaps each new scratch folder for a link to TARGET, saying what it
// did or why it could not.
constexpr const char* Attacker = R"(import os, sys, time
target, seconds, watched = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
end, seen = time.monotonic() + seconds, set()
print("watching", flush=True)
def folders():
    for w in watched:
        yield w
        try:
            yield from (os.path.join(w, n) for n in os.listdir(w) if n.startswith("tarvex-slot-"))
        except OSError:
            pass
while time.monotonic() < end:
    for w in list(folders()):
        try:
            names = os.listdir(w)
        except OSError:
            continue
        for n in names:
            p = os.path.join(w, n)
            if not n.startswith("tarvex-scratch-") or p in seen or os.path.islink(p):
                continue
            seen.add(p)
            try:
                os.rename(p, os.path.join(w, ".taken-" + n))
                os.symlink(target, p)
                print("swapped", p, flush=True)
            except OSError as e:
                print("refused", p, e.strerror, flush=True)
    time.sleep(0.0005)
)";

enum class Way {
    GroupWorkDir,  // --work-dir on a folder the other user's group may write in
    StickyWorkDir, // --work-dir on a world-writable sticky folder (a shared TMPDIR)
    ParallelSlots, // scripts/tarvex-parallel.sh with that sticky folder as TMPDIR
};

struct AttackCase {
    const char* name;
    Way way;
};

std::string CliUnderTest() {
    const char* other = std::getenv("TARVEX_TEST_CLI"); // to show an older build's fault
    return other ? other : TARVEX_CLI;
}

std::string ScriptsUnderTest() {
    const char* other = std::getenv("TARVEX_TEST_SCRIPTS");
    return other ? other : TARVEX_SCRIPTS;
}

class SharedWorkFolderTest : public testing::TestWithParam<AttackCase> {
  protected:
    void SetUp() override {
        other_ = test::MakeOtherUser();
        if (!other_)
            GTEST_SKIP() << "needs root: a second user (tarvex-other) plays the attacker";
        unsetenv("LC_ALL");
        setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
        ASSERT_EQ(chmod(root_.Path().c_str(), 0755), 0); // the attacker reaches shared folders
        for (const char* name : {"program", "archives", "originals", "victim", "home"})
            ASSERT_EQ(mkdir((root_ / name).c_str(), 0700), 0);
        // A folder of the victim's, with names the scratch tree uses.
        for (const char* name : {"_unzip", "_intern", "_ext_001"}) {
            ASSERT_EQ(mkdir((root_ / "victim/" + name).c_str(), 0700), 0);
            WriteFile(root_ / "victim/" + name + "/keep.txt", "the victim's file\n");
        }
        WriteFile(root_ / "victim/notes.txt", "the victim's notes\n");
        // Stored archives, private: each gets smaller. The packer takes a
        // second, so each archive's turn comes well after the run began.
        ASSERT_EQ(Shell("cp " + Quote(CliUnderTest()) + " " + Quote(root_ / "program/tarvex-cli")),
                  0);
        const std::string packer = root_ / "program/slow-packer.sh";
        WriteFile(packer, "#!/bin/sh\nsleep 1\nexec zip -q -r -9 \"$@\"\n");
        chmod(packer.c_str(), 0755);
        WriteFile(root_ / "program/tarvex.ini",
                  "[TARVEX]\nPACKER-EXE-1 = " + packer + "\nPACKER-CMD-1 = %1 %2\nNOBEEP = 1\n");
        for (const char* name : {"a", "b", "c", "d"}) {
            const std::string archive = root_ / "archives/" + name + ".zip";
            ASSERT_EQ(Shell("cd /usr/share/common-licenses && zip -q -0 " + Quote(archive) +
                            " GPL-3 Apache-2.0 && chmod 600 " + Quote(archive) + " && cp -p " +
                            Quote(archive) + " " + Quote(root_ / "originals/")),
                      0);
        }
        victimBefore_ = Snapshot(root_ / "victim");
    }

    // Every name, type, mode, size, time and content under `folder`.
    static std::string Snapshot(const std::string& folder) {
        return ShellOutput("cd " + Quote(folder) +
                           " && find . -printf '%p %y %m %s %T@\\n' | LC_ALL=C sort"
                           " && find . -type f -exec sha256sum {} + | LC_ALL=C sort");
    }

    // Makes a folder the attacker may write in: `mode`, owned by root and
    // the attacker's group.
    std::string SharedFolder(const std::string& name, mode_t mode) {
        const std::string path = root_ / name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chown(path.c_str(), 0, other_->gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    void StartAttacker(const std::vector<std::string>& watched) {
        WriteFile(root_ / "attacker.py", Attacker);
        chmod((root_ / "attacker.py").c_str(), 0644);
        std::string command = other_->Prefix() + "/usr/bin/python3 " +
                              Quote(root_ / "attacker.py") + " " + Quote(root_ / "victim") + " 120";
        for (const std::string& folder : watched)
            command += " " + Quote(folder);
        const std::string log = root_ / "attacker.log";
        attacker_ = fork();
        if (attacker_ == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", (command + " > " + Quote(log) + " 2>&1").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The attacker is watching before the victim starts.
        for (int i = 0; i < 500 && ReadFile(log).find("watching") == std::string::npos; ++i)
            usleep(10000);
        ASSERT_NE(ReadFile(log).find("watching"), std::string::npos) << ReadFile(log);
    }

    std::string StopAttacker() {
        if (attacker_ > 0) {
            kill(-attacker_, SIGKILL);
            waitpid(attacker_, nullptr, 0);
            attacker_ = -1;
        }
        return ReadFile(root_ / "attacker.log");
    }

    void TearDown() override { StopAttacker(); }

    int RunCli(const std::string& arguments) {
        return Shell("env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME=" +
                     Quote(root_ / "home") + " " + Quote(root_ / "program/tarvex-cli") + " " +
                     arguments + " > " + Quote(root_ / "out.txt") + " 2> " +
                     Quote(root_ / "err.txt"));
    }

    std::string ArchiveList() const {
        std::string list;
        for (const char* name : {"a", "b", "c", "d"})
            list += " " + Quote(root_ / "archives/" + name + ".zip");
        return list;
    }

    // Each archive holds what it held, whether it was replaced or not.
    void ExpectArchivesKeepTheirContent() {
        for (const char* name : {"a", "b", "c", "d"})
            EXPECT_EQ(test::ZipCheck("same " + Quote(root_ / "archives/" + name + ".zip") + " " +
                                     Quote(root_ / "originals/" + name + ".zip")),
                      0)
                << name;
    }

    TempFolder root_;
    std::optional<test::OtherUser> other_;
    std::string victimBefore_;
    pid_t attacker_ = -1;
};

TEST_P(SharedWorkFolderTest, NothingOfTheVictimsChanges) {
    const Way way = GetParam().way;
    int status = 0;
    std::string work;
    if (way == Way::ParallelSlots) {
        const std::string tmp = SharedFolder("tmp", 01777);
        // The names the slots' work folders once had, made first by the
        // attacker, who may then rename anything in them.
        for (int slot = 1; slot <= 2; ++slot)
            Shell(other_->Prefix() + "sh -c " +
                  Quote("mkdir -m 777 " + Quote(tmp + "/tarvex-slot-" + std::to_string(slot))));
        StartAttacker({tmp});
        WriteFile(root_ / "logins", ":\n");
        status = Shell(
            "cd " + Quote(root_.Path()) + " && HOME=" + Quote(root_ / "home") +
            " TMPDIR=" + Quote(tmp) + " bash " + Quote(ScriptsUnderTest() + "/tarvex-parallel.sh") +
            " -S " + Quote(root_ / "logins") + " -j 2 -n 2 -o " + Quote(root_ / "report.jsonl") +
            " -c " + Quote(root_ / "program/tarvex-cli") + " " + Quote(root_ / "archives") + " > " +
            Quote(root_ / "out.txt") + " 2> " + Quote(root_ / "err.txt"));
    } else {
        work = way == Way::GroupWorkDir ? SharedFolder("group", 0775) : SharedFolder("tmp", 01777);
        StartAttacker({work});
        status = RunCli("-q --jobs 1 --work-dir " + Quote(work) + ArchiveList());
    }
    const std::string attack = StopAttacker();
    const std::string errors = ReadFile(root_ / "err.txt");
    SCOPED_TRACE("attacker: " + attack + "\nstderr: " + errors);

    EXPECT_EQ(Snapshot(root_ / "victim"), victimBefore_);
    EXPECT_EQ(attack.find("swapped"), std::string::npos);
    ExpectArchivesKeepTheirContent();
    switch (way) {
    case Way::GroupWorkDir:
        // Refused before anything is made there, the folder and the cause named.
        EXPECT_EQ(status, 2);
        EXPECT_NE(errors.find(Text(IDS_WORK_FOLDER_OTHERS_WRITE) + work), std::string::npos);
        EXPECT_EQ(ShellOutput("ls -A " + Quote(work)), "");
        break;
    case Way::StickyWorkDir:
        // Used, and the attacker saw the scratch folder but could not move it.
        EXPECT_EQ(status, 0);
        EXPECT_NE(attack.find("refused"), std::string::npos);
        EXPECT_EQ(ShellOutput("grep -c '^done' " + Quote(root_ / "out.txt")), "4\n");
        break;
    case Way::ParallelSlots:
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ShellOutput("grep -c '\"status\": *\"done\"' " + Quote(root_ / "report.jsonl")),
                  "4\n");
        // The slots' own folders went with their jobs; the attacker's stay empty.
        EXPECT_EQ(ShellOutput("cd " + Quote(root_ / "tmp") + " && ls -A | LC_ALL=C sort"),
                  "tarvex-slot-1\ntarvex-slot-2\n");
        break;
    }
}

const AttackCase AttackCases[] = {
    {"WorkDirGroupWritable", Way::GroupWorkDir},
    {"WorkDirWorldWritableSticky", Way::StickyWorkDir},
    {"ParallelScriptSlotsInASharedTmpdir", Way::ParallelSlots},
};

INSTANTIATE_TEST_SUITE_P(Ways, SharedWorkFolderTest, testing::ValuesIn(AttackCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tarvex
