// tarvex-cli: the start-up checks, the queue and the worker, in a terminal.
#include "cli/cli_options.h"
#include "cli/path_list.h"
#include "cli/slot_runner.h"
#include "cli/terminal_observer.h"
#include "config/startup.h"
#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/thread_budget.h"
#include "intake/job_queue.h"
#include "string_table.h"
#include "worker/recompress_worker.h"
#include "worker/result_log.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <libintl.h>
#include <map>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The run flags of every slot, set up before the handler is installed.
std::deque<tarvex::RunControl>* controls = nullptr;
volatile sig_atomic_t interrupts = 0;
// The signal that stopped the run first (SIGINT, SIGTERM); 0 while none did.
volatile sig_atomic_t stopSignal = 0;
// Written from the handler, so made before it is installed.
std::string stoppingNote;
std::string stoppingNowNote;

void WriteNote(const std::string& note) {
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, note.data(), note.size());
}

// The first interrupt stops the run after the current step, the second at
// once (the running packer is ended); a third is left to its default.
extern "C" void OnInterrupt(int signal) {
    interrupts = interrupts + 1;
    if (stopSignal == 0)
        stopSignal = signal;
    if (interrupts > 2) {
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    if (controls) {
        for (tarvex::RunControl& control : *controls) {
            control.stopRequested.store(true);
            if (interrupts > 1)
                control.endNow.store(true);
        }
    }
    WriteNote(interrupts > 1 ? stoppingNowNote : stoppingNote);
}

void PrintCandidateStatistics(std::FILE* out, const tarvex::RunStatistics& statistics) {
    std::fprintf(out, "\n%-10s %10s %16s %10s\n", "candidate", "entries", "bytes saved", "seconds");
    for (const auto& candidate : statistics.candidates)
        std::fprintf(out, "%-10s %10llu %16lld %10.2f\n", candidate.label.c_str(),
                     static_cast<unsigned long long>(candidate.entriesWon),
                     static_cast<long long>(candidate.bytesSaved), candidate.seconds);
    std::fprintf(out, "%-10s %10s %16s %10.2f\n", "assembly", "", "", statistics.assemblySeconds);
    if (statistics.pngChoices.empty())
        return;
    std::fprintf(out, "\n%-24s %10s\n", "png choice", "streams");
    for (const auto& [choice, count] : statistics.pngChoices)
        std::fprintf(out, "%-24s %10llu\n", choice.c_str(), static_cast<unsigned long long>(count));
}

// A path given on the command line, taken from the folder the user started in.
std::string AbsoluteFrom(const std::string& startFolder, const std::string& path) {
    if (path.empty() || path.front() == '/')
        return path;
    return tarvex::JoinPath(startFolder, path);
}

// A message on standard error, its paths escaped as in the rows, so that no
// name can start a line of its own or move the cursor.
void PrintMessage(const std::string& text) {
    std::fprintf(stderr, "%s\n", tarvex::ResultLog::Escape(text).c_str());
}

// Paths named on the command line that are not processed: each gets a row
// like an archive's (text or JSON) and, on standard error, its reason.
void ReportPassedOver(const tarvex::PassedOver& passedOver, tarvex::TerminalObserver& observer) {
    using namespace tarvex;
    for (const PassedOverPath& passed : passedOver) {
        const bool failed = IsFailure(passed.reason);
        ArchiveReport report;
        report.path = passed.path;
        report.state = failed ? ArchiveState::Failed : ArchiveState::Skipped;
        report.skip = failed ? SkipReason::None : SkipReason::OtherType;
        report.message = Shown(PassOverMessageText(passed.reason));
        observer.ArchiveFinished(report);
    }
}

// The lines of the preset asked for; false (said on standard error) when the
// settings have none.
bool PresetOverrides(tarvex::CliPreset preset, const tarvex::ProgramLayout& layout,
                     std::vector<std::string>& overrides) {
    using namespace tarvex;
    if (preset == CliPreset::None)
        return true;
    const char* name = preset == CliPreset::Fast ? "FAST" : "MAXIMUM";
    overrides = FindPresetLines(layout, name);
    if (overrides.empty())
        PrintMessage("tarvex-cli: " + std::string(ShownText(IDS_PRESET_MISSING)) + name + ": " +
                     layout.settingsPath);
    return !overrides.empty();
}

// The output folder as the worker takes it (ending with '/'); empty, said on
// standard error, when it is not a folder this user can write into.
std::string UsableOutputFolder(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        access(folder.c_str(), W_OK | X_OK) != 0) {
        PrintMessage("tarvex-cli: " +
                     std::string(tarvex::ShownText(tarvex::IDS_OUTPUT_FOLDER_UNUSABLE)) + folder);
        std::fprintf(stderr, "%s\n", tarvex::CliUsageHint().c_str());
        return {};
    }
    return tarvex::WithTrailingSlash(folder);
}

// With -o: each archive found below a folder named keeps its path below
// that folder (the first named that holds it), as cp --parents would.
std::map<std::string, std::string> OutputNamesBelowFolders(const std::vector<std::string>& named,
                                                           const std::string& startFolder,
                                                           const tarvex::JobQueue& queue) {
    std::vector<std::string> folders;
    for (const std::string& path : named) {
        const std::string full = AbsoluteFrom(startFolder, path);
        std::unique_ptr<char, decltype(&std::free)> resolved(realpath(full.c_str(), nullptr),
                                                             &std::free);
        struct stat info {};
        if (resolved && stat(resolved.get(), &info) == 0 && S_ISDIR(info.st_mode))
            folders.push_back(tarvex::WithTrailingSlash(resolved.get()));
    }
    std::map<std::string, std::string> names;
    for (const std::string& archive : queue)
        for (const std::string& folder : folders)
            if (archive.starts_with(folder) && archive.size() > folder.size()) {
                names.emplace(archive, archive.substr(folder.size()));
                break;
            }
    return names;
}

// Gives every closed standard stream /dev/null; true when standard output
// was closed.
bool OpenClosedStandardStreams() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0)
            close(opened); // a lower number was free after all
        outputClosed = outputClosed || fd == 1;
    }
    return outputClosed;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarvex;
    // A standard stream that was closed is opened on /dev/null, so that no
    // file this run opens takes its number; rows that cannot reach anyone
    // make the run refuse to start.
    const bool outputClosed = OpenClosedStandardStreams();
    // Messages in the user's language; rows keep the program's own status
    // words in every language, for the scripts that read them.
    SetShownLanguage(LanguageFromEnvironment());
    // The system's error texts (strerror) in the user's language too; the
    // numbers keep the C locale's form.
    setlocale(LC_MESSAGES, "");
    bind_textdomain_codeset("libc", "UTF-8");
    const CliOptions options = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        PrintMessage("tarvex-cli: " + options.error);
        std::fprintf(stderr, "%s\n", CliUsageHint().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(CliUsage().c_str(), stdout);
        return 0;
    }
    if (!options.version && options.paths.empty() && options.filesFrom.empty()) {
        PrintMessage("tarvex-cli: " + Shown(IDS_CLI_NO_ARCHIVE));
        std::fprintf(stderr, "%s\n%s\n", CliUsageLine().c_str(), CliUsageHint().c_str());
        return 2;
    }
    if (options.version) {
        std::puts("tarvex-cli " TARVEX_VERSION);
        return 0;
    }
    if (outputClosed) {
        std::fprintf(stderr, "tarvex-cli: %s\n", std::string(ShownText(IDS_OUTPUT_CLOSED)).c_str());
        return 2;
    }

    // A closed standard output and a file-size limit become failed writes,
    // of a row or of the archive at hand, instead of ending the program
    // between a replacement and its log line.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    std::error_code error;
    const std::string startFolder = std::filesystem::current_path(error).string();
    // Settings warnings and start-up refusals say whose they are.
    const MessageSink toStandardError = [](const std::string& text) {
        PrintMessage("tarvex-cli: " + text);
    };
    LayoutRequest request;
    request.programFolder = ProgramFolder();
    request.configFile = AbsoluteFrom(startFolder, options.configFile);
    request.workFolder = AbsoluteFrom(startFolder, options.workFolder);
    const auto layout = PrepareProgramLayout(request, toStandardError);
    if (!layout)
        return 2;
    if (!WorkFolderWritable(layout->workFolder)) {
        toStandardError(Shown(IDS_FOLDER_NOT_WRITABLE) + layout->workFolder);
        return 2;
    }
    if (const auto refusal = RefuseUntrustedWorkFolder(layout->workFolder)) {
        PrintMessage(std::string(ShownText(refusal->text)) + refusal->folder);
        return 2;
    }
    // No instance lock: each archive is locked while it is worked on and each
    // run has a scratch folder of its own, so this runs beside a window and
    // beside other tarvex-cli on the same work folder.
    std::vector<std::string> overrides;
    if (!PresetOverrides(options.preset, *layout, overrides))
        return 2;
    if (options.recursive)
        overrides.emplace_back("WORK-RECURSIVE = 1");
    if (options.keepOrder)
        overrides.emplace_back("KEEP-ORDER = 1");
    if (options.deep)
        overrides.emplace_back("DEEP = 1");
    if (options.reduce)
        overrides.emplace_back("PNG-REDUCE = 1");
    auto settings = LoadSettings(*layout, toStandardError, overrides);
    if (!settings)
        return 2;
    if (!options.outputFolder.empty()) {
        settings->outputFolder =
            UsableOutputFolder(AbsoluteFrom(startFolder, options.outputFolder));
        if (settings->outputFolder.empty())
            return 2;
    }

    std::vector<std::string> paths = options.paths;
    if (!options.filesFrom.empty() && !ReadPathList(options.filesFrom, paths)) {
        toStandardError(Shown(IDS_NOT_FOUND) + options.filesFrom);
        return 2;
    }
    JobQueue queue;
    const PassedOver passedOver = FillFromArguments(
        paths, startFolder, {settings->workRecursive, settings->archiveTypes}, queue);
    // Each archive once, however often it was named: several slots must not
    // meet on one archive, and a script counts one row per archive.
    DropRepeats(queue);
    if (!settings->outputFolder.empty())
        settings->outputNames = OutputNamesBelowFolders(paths, startFolder, queue);

    const unsigned pool = ThreadsOrEveryProcessor(options.jobs);
    std::deque<RunControl> slotControls(
        std::max<std::size_t>(1, std::min<std::size_t>(pool, queue.size())));
    controls = &slotControls;
    stoppingNote = "\n" + std::string(ShownText(IDS_STOPPING)) + "\n";
    stoppingNowNote = "\n" + std::string(ShownText(IDS_STOPPING_NOW)) + "\n";
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const auto rows = !options.json    ? TerminalObserver::Rows::Text
                      : options.dryRun ? TerminalObserver::Rows::JsonDryRun
                                       : TerminalObserver::Rows::Json;
    TerminalObserver observer(stdout, stderr, options.quiet, isatty(STDERR_FILENO) != 0, rows);
    if (options.verbose) {
        // Packer programs by the labels the worker gives them: "001" ...
        std::map<std::string, std::string> names{
            {"INT", "zlib"}, {"LDF", "libdeflate"}, {"ZOP", "zopfli"}};
        for (std::size_t i = 0; i < settings->packers.size(); ++i) {
            char label[24];
            std::snprintf(label, sizeof label, "%03zu", i + 1);
            names[label] = FileNamePart(settings->packers[i].executable);
        }
        observer.SetVerbose(std::move(names));
    }
    observer.StopOnOutputFailure([&slotControls] {
        for (RunControl& control : slotControls)
            control.stopRequested.store(true);
    });
    // Named paths that are not processed come first, in the order named.
    ReportPassedOver(passedOver, observer);
    const bool namedFailed =
        std::any_of(passedOver.begin(), passedOver.end(),
                    [](const PassedOverPath& p) { return IsFailure(p.reason); });
    // With --json, standard output holds nothing but the archives' objects.
    std::FILE* summary = options.json ? stderr : stdout;
    RunStatistics statistics;
    if (queue.empty()) {
        return namedFailed || observer.OutputFailed() ? 1 : 0;
    }
    // One slot or several, the same runner. --jobs N is N threads in all
    // (--jobs 1: the built-in packers start no helpers beside the worker);
    // one slot without --jobs leaves the engines their ENGINE-THREADS.
    const unsigned poolThreads = slotControls.size() > 1 || options.jobs != 0 ? pool : 0;
    statistics = RunInSlots(*settings, queue, slotControls, poolThreads, options.dryRun, observer);
    // A stop leaves the archives not reached: each still gets its row.
    if (stopSignal != 0) {
        for (const std::size_t index : observer.NotStarted(queue.size())) {
            ArchiveReport report;
            report.index = index;
            report.path = queue[index];
            report.state = ArchiveState::Skipped;
            report.skip = SkipReason::NotStarted;
            report.message = Shown(IDS_NOT_STARTED_MSG);
            GetFileSize64(report.path, report.bytesBefore);
            report.bytesAfter = report.bytesBefore;
            observer.ArchiveFinished(report);
        }
    }
    const std::string total = observer.Finish();
    if (!options.json || !options.quiet)
        std::fprintf(summary, "%s\n", total.c_str());
    if (options.stats)
        PrintCandidateStatistics(summary, statistics);
    const bool outputFailed = std::fflush(stdout) != 0 || observer.OutputFailed();
    // A run stopped by Ctrl-C or SIGTERM ends as the shell shows a program
    // ended by that signal: 130, 143.
    if (stopSignal != 0)
        return 128 + stopSignal;
    // A run stopped for its rows (standard output failed) did not do all it
    // was asked to either.
    const bool stopped = std::any_of(slotControls.begin(), slotControls.end(),
                                     [](const RunControl& c) { return c.stopRequested.load(); });
    return statistics.archivesFailed > 0 || namedFailed || outputFailed || stopped ? 1 : 0;
}
