// The same archives through tarvex-cli as real processes, on an idle machine
// and while a processor hog keeps every core busy: the time limits count
// the candidates' own work, so the default settings give the same bytes
// either way and whatever --jobs and the engine threads, and --max is never
// larger than the default.
#include "support/test_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvex {
namespace {

using test::Quote;
using test::ReadFile;
using test::Shell;
using test::WriteFile;

// One busy loop per processor, started here and ended here by their ids.
class ProcessorHog {
  public:
    ProcessorHog() {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < std::max(processors, 1L); ++i) {
            const pid_t child = fork();
            if (child == 0) {
                execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~ProcessorHog() {
        for (const pid_t child : children_)
            kill(child, SIGKILL);
        for (const pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    ProcessorHog(const ProcessorHog&) = delete;
    ProcessorHog& operator=(const ProcessorHog&) = delete;
    std::size_t Count() const { return children_.size(); }

  private:
    std::vector<pid_t> children_;
};

// Small archives of text, for which Zopfli with the preset's iterations
// takes well under a second of processor time each under the sanitizers.
// The time limit of two seconds leaves it room when it counts processor
// time; counted by the clock it would end Zopfli while the hog runs (the
// run is at LOWEST priority, a tenth of a shared processor or less).
const char* const MakeInputs = R"(
import gzip, random, sys, zipfile
r = random.Random(7)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9)))
         for _ in range(400)]
def text(n):
    out, size = [], 0
    while size < n:
        line = ' '.join(r.choice(words) for _ in range(r.randint(3, 12))) + '\n'
        out.append(line)
        size += len(line)
    return ''.join(out)
for a in range(3):
    with zipfile.ZipFile(sys.argv[1] + '/a%d.zip' % a, 'w', zipfile.ZIP_DEFLATED,
                         compresslevel=1) as z:
        for f in range(3):
            z.writestr('dir/f%d.txt' % f, text(12000))
with open(sys.argv[1] + '/t.gz', 'wb') as f:
    f.write(gzip.compress(text(30000).encode(), 1, mtime=0))
)";

const std::vector<std::string> Inputs{"a0.zip", "a1.zip", "a2.zip", "t.gz"};

class BusyMachineRun : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Shell("cp " + Quote(TARVEX_CLI) + " " + Quote(program_ / "tarvex-cli")), 0);
        WriteFile(program_ / "make.py", MakeInputs);
        ASSERT_EQ(Shell("python3 " + Quote(program_ / "make.py") + " " + Quote(data_.Path())), 0);
    }

    void Settings(const std::string& engineThreads) {
        WriteFile(program_ / "tarvex.ini",
                  "[TARVEX]\nPACKER-EXE-1 = zip\nPACKER-CMD-1 = -9 -X -r -q %1 %2\n"
                  "INTERN-LIBDEFLATE = 1\nINTERN-ZOPFLI = 1\nZOPFLI-ITERATIONS = 8\n"
                  "ZOPFLI-SKIP-GAIN = 0\nINTERN-BLOCKS = 1\nARCHIVE-TYPES = zip gz\n"
                  "PACKER-TIMEOUT = 2\nTHREAD-PRIORITY = LOWEST\nLOGFILE = 1\n"
                  "ENGINE-THREADS = " +
                      engineThreads + "\n// MAXIMUM: ZOPFLI-ITERATIONS = 30\n");
    }

    // Runs on every input, writing into a folder of its own; gives each
    // input's result: the smaller file written, else the original.
    std::map<std::string, std::string> Run(const std::string& name, const std::string& options) {
        const std::string out = program_ / name;
        Shell("mkdir -p " + Quote(out));
        std::string command = "env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME=" +
                              Quote(program_.Path()) + " " + Quote(program_ / "tarvex-cli") +
                              " -q " + options + " -o " + Quote(out);
        for (const std::string& input : Inputs)
            command += " " + Quote(data_ / input);
        EXPECT_EQ(Shell(command + " > /dev/null 2> " + Quote(program_ / "err.txt")), 0)
            << ReadFile(program_ / "err.txt");
        log_ = ReadFile(program_ / "tarvex.log");
        std::map<std::string, std::string> results;
        for (const std::string& input : Inputs)
            results[input] = test::Exists(out + "/" + input) ? ReadFile(out + "/" + input)
                                                             : ReadFile(data_ / input);
        return results;
    }

    static std::string Sha256(const std::string& bytes) {
        test::TempFolder folder;
        WriteFile(folder / "f", bytes);
        return test::ShellOutput("sha256sum < " + Quote(folder / "f") + " | cut -c1-64");
    }

    test::TempFolder program_;
    test::TempFolder data_;
    std::string log_;
};

TEST_F(BusyMachineRun, MaxIsNeverLargerAndTheDefaultIsTheSameIdleAndLoaded) {
    Settings("1");
    const auto idle = Run("idle", "--jobs 1");
    for (const std::string& input : Inputs)
        EXPECT_LT(idle.at(input).size(), ReadFile(data_ / input).size()) << input;
    Settings("0");
    const auto threads = Run("threads", "--jobs 3");

    Settings("1");
    std::map<std::string, std::string> loaded;
    std::map<std::string, std::string> maximum;
    {
        const ProcessorHog hog;
        ASSERT_GT(hog.Count(), 0u);
        const std::size_t logBefore = ReadFile(program_ / "tarvex.log").size();
        loaded = Run("loaded", "--jobs 3");
        maximum = Run("max", "--jobs 3 --max");
        // No candidate was ended by its limit, busy as the machine was.
        EXPECT_EQ(log_.find("超时", logBefore), std::string::npos) << log_.substr(logBefore);
    }
    for (const std::string& input : Inputs) {
        const std::string reference = Sha256(idle.at(input));
        EXPECT_EQ(Sha256(threads.at(input)), reference) << input << ": --jobs 3, every thread";
        EXPECT_EQ(Sha256(loaded.at(input)), reference) << input << ": loaded";
        EXPECT_LE(maximum.at(input).size(), idle.at(input).size()) << input << ": --max";
    }
}

} // namespace
} // namespace tarvex
