#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::bench {

inline long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The processes below `pid`, children before grandchildren, as /proc lists them now.
inline std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> tree{pid};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        std::ifstream children("/proc/" + std::to_string(tree[i]) + "/task/" + std::to_string(tree[i]) + "/children");
        pid_t child = 0;
        while (children >> child) {
            tree.push_back(child);
        }
    }
    tree.erase(tree.begin());
    return tree;
}

// One start of the program, as the monotonic clock saw it: "exec" when the bench asked for
// it, then each phase the program marked ("main", ..., "exposed").
struct LaunchTrace {
    std::map<std::string, long long> at;  // ns
    std::string failure;                  // empty when the window came up
};

// Starts `program` with `environment` added to this process's own, the trace written to a
// pipe, reads the trace until the window is exposed (at most `timeoutMs`), and then, when
// `laterMark` is given, until the program marks that too or `laterTimeoutMs` more pass (a
// program that never marks it is no failure); then ends the program and every process it
// started, and waits for them to be gone, so the next start has the machine to itself.
inline LaunchTrace LaunchUntilExposed(const std::string& program, const std::map<std::string, std::string>& environment,
                                      const std::filesystem::path& errorLog, int timeoutMs,
                                      const std::string& laterMark = {}, int laterTimeoutMs = 0) {
    LaunchTrace trace;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        trace.failure = std::string("pipe: ") + std::strerror(errno);
        return trace;
    }
    constexpr int kTraceFd = 3;  // the program opens it again as /dev/fd/3
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!environment.contains(text.substr(0, text.find('=')))) {
            env.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        env.push_back(name + '=' + value);
    }
    env.push_back("VELMORA_STARTUP_TRACE=/dev/fd/" + std::to_string(kTraceFd));
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string programCopy = program;
    char* argv[] = {programCopy.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kTraceFd);  // dup2 drops close-on-exec
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    trace.at["exec"] = MonotonicNs();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        trace.failure = program + ": " + std::strerror(spawned);
        return trace;
    }

    std::string pending;
    long long deadline = MonotonicNs() + static_cast<long long>(timeoutMs) * 1000000LL;
    bool waitingForLater = false;
    const auto done = [&] {
        if (!trace.at.contains("exposed")) {
            return false;
        }
        if (laterMark.empty() || trace.at.contains(laterMark)) {
            return true;
        }
        if (!waitingForLater) {
            waitingForLater = true;
            deadline = MonotonicNs() + static_cast<long long>(laterTimeoutMs) * 1000000LL;
        }
        return false;
    };
    while (!done()) {
        const long long left = (deadline - MonotonicNs()) / 1000000LL;
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) {
            if (!waitingForLater) {
                trace.failure = "the window did not come up in time";
            }
            break;
        }
        char buffer[512];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            if (!waitingForLater) {
                trace.failure = "the program ended before its window came up (see " + errorLog.string() + ")";
            }
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::istringstream line(pending.substr(0, end));
            std::string phase;
            long long ns = 0;
            if (line >> phase >> ns) {
                trace.at[phase] = ns;
            }
        }
    }
    close(pipeFds[0]);

    // The engine's processes end with the program's; any left after a while are ended too.
    const std::vector<pid_t> helpers = Descendants(pid);
    kill(pid, SIGTERM);
    const auto waitGone = [](const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            bool anyLeft = false;
            for (pid_t p : pids) {
                anyLeft = anyLeft || kill(p, 0) == 0;
            }
            if (!anyLeft || std::chrono::steady_clock::now() > until) {
                return !anyLeft;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (!waitGone(helpers, std::chrono::seconds(10))) {
        for (pid_t helper : helpers) {
            kill(helper, SIGKILL);
        }
        waitGone(helpers, std::chrono::seconds(5));
    }
    return trace;
}

}  // namespace velmora::bench
