#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace velmora::bench {

// CPU time, in milliseconds, used so far by this process and by the processes it started
// (the web engine's renderers and zygotes). Wall-clock figures depend on what else the machine
// runs; CPU time per search shows what the program and the engine cost whatever the load.
struct ProcessTreeCpu {
    double program = 0;
    double children = 0;
};

// `children` counts the processes below this one that have ended too: a renderer that exits
// between two readings leaves /proc, and its time would drop out of the sum, making the
// difference of two readings negative. Its parent (the engine's zygote, or this process)
// collects it when it reaps it, as its "children's" time; so each process counts its own time
// and that of the children it has reaped.
inline ProcessTreeCpu ReadProcessTreeCpu() {
    struct Entry {
        long parent = 0;
        double ownMs = 0;
        double reapedMs = 0;
    };
    std::map<long, Entry> processes;
    const double msPerTick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto& dir : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = dir.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(dir.path() / "stat");
        std::string text;
        if (!std::getline(file, text)) {
            continue;  // gone meanwhile
        }
        // The command name in parentheses may hold spaces; the fields after it are plain.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long parent = 0;
        fields >> state >> parent;
        std::string skip;
        for (int i = 0; i < 9; ++i) {
            fields >> skip;  // pgrp .. cmajflt
        }
        unsigned long long user = 0, system = 0;
        long long childrenUser = 0, childrenSystem = 0;
        fields >> user >> system >> childrenUser >> childrenSystem;
        processes[std::stol(name)] = {parent, static_cast<double>(user + system) * msPerTick,
                                      static_cast<double>(childrenUser + childrenSystem) * msPerTick};
    }
    const long self = getpid();
    const auto descends = [&](long parent) {
        for (auto it = processes.find(parent); it != processes.end(); it = processes.find(it->second.parent)) {
            if (it->first == self) {
                return true;
            }
        }
        return false;
    };
    ProcessTreeCpu cpu;
    for (const auto& [pid, entry] : processes) {
        if (pid == self) {
            cpu.program = entry.ownMs;
            cpu.children += entry.reapedMs;
        } else if (descends(entry.parent)) {
            cpu.children += entry.ownMs + entry.reapedMs;
        }
    }
    return cpu;
}

}  // namespace velmora::bench
