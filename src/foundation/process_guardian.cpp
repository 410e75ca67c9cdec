#include "foundation/process_guardian.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvex {

namespace {

[[noreturn]] void BecomeProgram(const ChildSetup& setup, pid_t guardian) {
    setpgid(0, 0); // a group of its own, for pausing with its own children
    // Ends with its guardian, however that ends; being stopped for a pause
    // does not shield it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guardian)
        _exit(127); // the guardian ended before the line above
    for (int signal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGCHLD, SIGXFSZ})
        ::signal(signal, SIG_DFL);
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    // A value the user may not set (a negative one without privileges) is
    // left as it is.
    setpriority(PRIO_PROCESS, 0, setup.niceValue);
    if (setup.fileSizeLimit != 0) {
        const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                           static_cast<rlim_t>(setup.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) < 0)
        _exit(127);
    if (!setup.showOutput && (dup2(null, 1) < 0 || dup2(null, 2) < 0))
        _exit(127);
    if (setup.workingDirectory && chdir(setup.workingDirectory) != 0)
        _exit(127);
    execve(setup.argv[0], setup.argv.data(), environ);
    _exit(127);
}

// The guardian's view of the processes: raw system calls only, into memory
// of its own, since it runs between fork and exit without exec.
class DescendantScan {
  public:
    DescendantScan() {
        table_ = static_cast<Row*>(Map(MaxRows * sizeof(Row)));
        marks_ = static_cast<unsigned char*>(Map(MarkBytes));
    }
    bool Usable() const { return table_ != nullptr && marks_ != nullptr; }

    // Sends SIGKILL to every live or dead descendant of this process but
    // `kept` and reaps those that are its own children; false when none is
    // left.
    bool EndAllBut(pid_t kept) {
        Read();
        const pid_t self = getpid();
        for (std::size_t i = 0; i < count_; ++i)
            Unmark(table_[i].pid);
        for (bool grown = true; grown;) {
            grown = false;
            for (std::size_t i = 0; i < count_; ++i)
                if (!Marked(table_[i].pid) &&
                    (table_[i].parent == self || Marked(table_[i].parent))) {
                    Mark(table_[i].pid);
                    grown = true;
                }
        }
        bool any = false;
        for (std::size_t i = 0; i < count_; ++i) {
            const Row& row = table_[i];
            if (!Marked(row.pid) || row.pid == kept)
                continue;
            any = true;
            kill(row.pid, SIGKILL);
            if (row.parent == self)
                waitpid(row.pid, nullptr, WNOHANG);
        }
        return any;
    }

  private:
    struct Row {
        pid_t pid;
        pid_t parent;
    };
    static constexpr std::size_t MaxRows = 1u << 20;
    static constexpr std::size_t MaxPid = 1u << 22; // the kernel's highest pid_max
    static constexpr std::size_t MarkBytes = MaxPid / 8;

    static void* Map(std::size_t bytes) {
        void* memory =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    bool Marked(pid_t pid) const {
        const auto at = static_cast<std::size_t>(pid);
        return at < MaxPid && (marks_[at / 8] & (1u << (at % 8))) != 0;
    }
    void Mark(pid_t pid) {
        const auto at = static_cast<std::size_t>(pid);
        if (at < MaxPid)
            marks_[at / 8] = static_cast<unsigned char>(marks_[at / 8] | (1u << (at % 8)));
    }
    void Unmark(pid_t pid) {
        const auto at = static_cast<std::size_t>(pid);
        if (at < MaxPid)
            marks_[at / 8] = static_cast<unsigned char>(marks_[at / 8] & ~(1u << (at % 8)));
    }

    static pid_t ParentOf(const char* pidText) {
        char path[64] = "/proc/";
        std::size_t length = 6;
        for (const char* c = pidText; *c != '\0' && length + 6 < sizeof path; ++c)
            path[length++] = *c;
        for (const char* c = "/stat"; *c != '\0'; ++c)
            path[length++] = *c;
        path[length] = '\0';
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        char text[512];
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        if (got <= 0)
            return 0;
        // "pid (name) state parent ...": the name may hold anything, so
        // the fields are counted from its last ')'.
        std::size_t at = static_cast<std::size_t>(got);
        while (at > 0 && text[at - 1] != ')')
            --at;
        if (at == 0 || at + 4 >= static_cast<std::size_t>(got))
            return 0;
        at += 3; // ") S "
        pid_t parent = 0;
        for (; at < static_cast<std::size_t>(got) && text[at] >= '0' && text[at] <= '9'; ++at)
            parent = parent * 10 + (text[at] - '0');
        return parent;
    }

    void Read() {
        count_ = 0;
        const int folder = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        alignas(8) char buffer[4096];
        for (;;) {
            const long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
                unsigned short recordLength = 0;
                std::memcpy(&recordLength, buffer + at + 16, sizeof recordLength);
                const char* name = buffer + at + 19;
                at += recordLength;
                pid_t pid = 0;
                const char* c = name;
                for (; *c >= '0' && *c <= '9'; ++c)
                    pid = pid * 10 + (*c - '0');
                if (*c != '\0' || pid <= 0 || count_ == MaxRows)
                    continue;
                if (const pid_t parent = ParentOf(name); parent > 0)
                    table_[count_++] = {pid, parent};
            }
        }
        close(folder);
    }

    Row* table_ = nullptr;
    unsigned char* marks_ = nullptr;
    std::size_t count_ = 0;
};

// Ends the program's group and every descendant but the program itself,
// which stays unreaped: its id, and so its group's, stays taken until
// Tarvex has cleared its record.
void EndEverythingBut(pid_t program) {
    if (program > 0)
        kill(-program, SIGKILL);
    DescendantScan scan;
    if (!scan.Usable())
        return;
    const timespec pause{0, 2'000'000};
    for (int round = 0; round < 20'000 && scan.EndAllBut(program); ++round)
        nanosleep(&pause, nullptr);
}

} // namespace

[[noreturn]] void BecomeGuardian(const ChildSetup& setup) {
    setpgid(0, 0); // out of Tarvex's group: a Ctrl-C on the terminal is Tarvex's
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    // SIGTERM, held until asked for below, when the thread that started it
    // ends, however Tarvex ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != setup.tarvex)
        _exit(127);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Nothing of Tarvex's stays open here or reaches the program.
    if (setup.reportFd > 3)
        syscall(SYS_close_range, 3u, static_cast<unsigned>(setup.reportFd - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(setup.reportFd + 1), ~0u, 0u);
    const pid_t guardian = getpid();
    const pid_t program = fork();
    if (program == 0)
        BecomeProgram(setup, guardian);
    if (program > 0)
        setpgid(program, program); // also here, so a pause right away finds the group
    const pid_t reported = program > 0 ? program : 0;
    while (write(setup.reportFd, &reported, sizeof reported) < 0 && errno == EINTR) {
    }
    close(setup.reportFd);
    if (program < 0)
        _exit(127);

    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGCHLD);
    sigaddset(&wanted, SIGTERM);
    siginfo_t info{};
    for (;;) {
        info = {};
        if (waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == program)
            break;
        if (getppid() != setup.tarvex)
            break;
        const timespec slice{1, 0};
        if (sigtimedwait(&wanted, nullptr, &slice) == SIGTERM)
            break;
    }
    EndEverythingBut(program);
    do {
        info = {};
    } while (waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOWAIT) != 0 &&
             errno == EINTR);
    EndEverythingBut(program); // what it started while it was ending
    _exit(info.si_code == CLD_EXITED ? info.si_status & 0xff : 128 + (info.si_status & 0x7f));
}

} // namespace tarvex
