#include "platform/process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace velmora::platform {
namespace {

class Pipe final {
public:
    Pipe() {
        if (pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool Ok() const { return m_fds[0] >= 0; }
    int Read() const { return m_fds[0]; }
    int Write() const { return m_fds[1]; }
    void CloseRead() { CloseFd(m_fds[0]); }
    void CloseWrite() { CloseFd(m_fds[1]); }

private:
    static void CloseFd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int m_fds[2];
};

// Closes every descriptor from 3 up except `keep` and `alsoKeep` (-1 for none), between fork
// and exec.
void CloseOthers(int keep, int alsoKeep, int maxFd) {
    int from = 3;
    for (const int kept : {std::min(keep, alsoKeep), std::max(keep, alsoKeep)}) {
        if (kept < from) continue;
        for (int fd = from; fd < kept; ++fd) close(fd);
        from = kept + 1;
    }
    if (syscall(SYS_close_range, static_cast<unsigned>(from), ~0U, 0) != 0) {
        for (int fd = from; fd < maxFd; ++fd) close(fd);
    }
}

// What the grandchild runs: the file open at `fd` when there is one, otherwise the file
// named by argv[0].
struct Program {
    int fd = -1;
    bool keepOpen = false;  // a "#!" script, read by its interpreter through /dev/fd
};

// Runs in the grandchild, between fork and exec, so only async-signal-safe calls: nothing
// here may allocate or take a lock that another thread of the parent might have held.
[[noreturn]] void ExecDetached(char* const* argv, Program program, int reportFd, int maxFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    }
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    // Every other descriptor goes, except the report pipe, which closes itself on exec, and
    // the program's own.
    CloseOthers(reportFd, program.fd, maxFd);
    if (program.fd < 0) {
        execv(argv[0], argv);
    } else {
        if (program.keepOpen) fcntl(program.fd, F_SETFD, 0);
        fexecve(program.fd, argv, environ);
    }
    const int code = errno;
    ssize_t ignored = write(reportFd, &code, sizeof code);
    (void)ignored;
    _exit(127);
}

bool Start(const std::vector<std::string>& argv, Program program, std::string* error) {
    auto fail = [&](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    // Everything the children need is prepared before fork.
    std::vector<std::string> copies(argv);
    std::vector<char*> args;
    args.reserve(copies.size() + 1);
    for (std::string& arg : copies) args.push_back(arg.data());
    args.push_back(nullptr);

    const long openMax = sysconf(_SC_OPEN_MAX);
    const int maxFd = openMax > 0 && openMax < INT_MAX ? static_cast<int>(openMax) : 1024;
    Pipe report;
    if (!report.Ok()) return fail(std::string("cannot start: ") + std::strerror(errno));
    // Two forks: the middle process exits at once, so the program is adopted by init and
    // this process has no child left to reap.
    const pid_t middle = fork();
    if (middle < 0) return fail(std::string("cannot start: ") + std::strerror(errno));
    if (middle == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) ExecDetached(args.data(), program, report.Write(), maxFd);
        _exit(grandchild < 0 ? 1 : 0);
    }
    report.CloseWrite();
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("cannot start: fork failed");
    // The pipe closes without a word when exec succeeds; otherwise it carries exec's errno.
    int code = 0;
    ssize_t got = 0;
    do {
        got = read(report.Read(), &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof code)) return fail("cannot start " + argv[0] + ": " + std::strerror(code));
    return true;
}

}  // namespace

bool StartDetached(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        if (error) *error = "the program needs a full path";
        return false;
    }
    return Start(argv, Program{}, error);
}

bool StartDetachedFile(int fd, const std::vector<std::string>& argv, std::string* error) {
    if (fd < 0 || argv.empty()) {
        if (error) *error = "no program to start";
        return false;
    }
    char start[2] = {};
    const bool script = pread(fd, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';
    return Start(argv, Program{fd, script}, error);
}

std::filesystem::path OwnProgramFile() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace velmora::platform
