#include "platform/process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs in the grandchild, between fork and exec, so only async-signal-safe calls: nothing
// here may allocate or take a lock that another thread of the parent might have held.
[[noreturn]] void ExecDetached(char* const* argv, int reportFd, int maxFd) {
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
    // Every other descriptor goes, except the report pipe, which closes itself on exec.
    for (int fd = 3; fd < reportFd; ++fd) close(fd);
    if (syscall(SYS_close_range, static_cast<unsigned>(reportFd) + 1, ~0U, 0) != 0) {
        for (int fd = reportFd + 1; fd < maxFd; ++fd) close(fd);
    }
    execv(argv[0], argv);
    const int code = errno;
    ssize_t ignored = write(reportFd, &code, sizeof code);
    (void)ignored;
    _exit(127);
}

}  // namespace

bool StartDetached(const std::vector<std::string>& argv, std::string* error) {
    auto fail = [&](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return fail("the program needs a full path");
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
        if (grandchild == 0) ExecDetached(args.data(), report.Write(), maxFd);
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

std::filesystem::path OwnProgramFile() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace velmora::platform
