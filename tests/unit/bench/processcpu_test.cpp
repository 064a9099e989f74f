#include "processcpu.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

namespace {

using velmora::bench::ReadProcessTreeCpu;

// Spends `ms` of CPU time (not wall-clock time: a loaded machine takes longer, not less).
void BurnCpu(int ms) {
    timespec start{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= ms) {
            return;
        }
    }
}

void WriteByte(int fd) {
    const char byte = 'x';
    ASSERT_EQ(write(fd, &byte, 1), 1);
}

void ReadByte(int fd) {
    char byte = 0;
    ASSERT_EQ(read(fd, &byte, 1), 1);
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    int in() const { return fds[0]; }
    int out() const { return fds[1]; }
};

// A grandchild that worked and then ended, reaped by its still living parent, as a web
// engine's renderer is by the engine's zygote: its time stays in the tree's figure.
TEST(ReadProcessTreeCpuTest, KeepsTheTimeOfDescendantsThatEnded) {
    Pipe burnt, go, reaped, quit;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            BurnCpu(300);
            WriteByte(burnt.out());
            ReadByte(go.in());
            _exit(0);
        }
        int status = 0;
        waitpid(grandchild, &status, 0);
        WriteByte(reaped.out());
        ReadByte(quit.in());
        _exit(0);
    }
    ReadByte(burnt.in());
    const auto whileRunning = ReadProcessTreeCpu();
    WriteByte(go.out());
    ReadByte(reaped.in());
    const auto afterItEnded = ReadProcessTreeCpu();
    WriteByte(quit.out());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const auto afterBothEnded = ReadProcessTreeCpu();

    EXPECT_GE(whileRunning.children, 250.0);
    EXPECT_GE(afterItEnded.children, whileRunning.children);
    EXPECT_GE(afterBothEnded.children, afterItEnded.children);
}

}  // namespace
