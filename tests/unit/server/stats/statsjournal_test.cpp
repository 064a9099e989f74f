// The statistics journal's lines and how it recovers from a write the system cut short.
#include "stats/statsjournal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fixturecatalogue.h"

namespace velmora::server {
namespace {

StatsEvent ItemClick(std::int64_t item, std::string requestId = {}) {
    return StatsEvent::Click("mm_1_2_3", item, "", 1700000000, requestId);
}

TEST(StatsEventLine, AClickKeepsItsRequestIdAndLinesWithoutOneReadAsBefore) {
    const StatsEvent events[] = {
        ItemClick(1001),
        ItemClick(1001, "0b1f6c1e-5a4e-4c3a-9a53-1f2e3d4c5b6a"),
        StatsEvent::Click("mm_1_2_3", std::nullopt, "a\tshop\nname", 1700000000, "id with\ttab"),
        StatsEvent::Load("mm_1_2_3", 1700000000),
    };
    for (const StatsEvent& event : events) {
        const std::string line = StatsEventLine(event);
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        EXPECT_EQ(ParseStatsEventLine(std::string_view(line).substr(0, line.size() - 1)), event) << line;
    }
    // A click without an id is the line journals and pending files have always held.
    EXPECT_EQ(StatsEventLine(ItemClick(1001)), "I\t1700000000\tmm_1_2_3\t1001\n");

    struct Case {
        const char* line;
        bool parses;
    };
    const Case cases[] = {
        {"I\t1700000000\tmm_1_2_3\t1001", true},
        {"S\t1700000000\tmm_1_2_3\tshop", true},
        {"I\t1700000000\tmm_1_2_3\t1001\treq-1", true},
        {"I\t1700000000\tmm_1_2_3\t1001\t", false},           // an empty id is no id a click was sent with
        {"I\t1700000000\tmm_1_2_3\t1001\treq\tmore", false},  // more fields than any event has
        {"L\t1700000000\tmm_1_2_3\treq-1", false},            // a load has no id
    };
    for (const Case& c : cases) EXPECT_EQ(ParseStatsEventLine(c.line).has_value(), c.parses) << c.line;
}

// A write cut short (a full disk, a file size limit) leaves part of a line; the journal must
// cut it off again, or the next event's line would run into it and both be lost, or read as
// another event. A soft file size limit just past the journal's header makes the next write
// short; the child process that takes the limit ignores SIGXFSZ, so the write returns what it
// wrote instead of killing the process.
TEST(StatsJournal, AnAppendCutShortIsCutOffSoTheNextLineStandsAlone) {
    testing::TempDir dir;
    const auto path = dir.Path() / "instance.journal";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StatsJournal journal;
        std::string error;
        if (!journal.Open(path, &error)) ::_exit(10);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) ::_exit(11);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit unlimited = limit;
        limit.rlim_cur = static_cast<rlim_t>(info.st_size) + 5;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(12);
        if (journal.Append(ItemClick(1001))) ::_exit(13);  // only 5 bytes of its line fit
        if (::stat(path.c_str(), &info) != 0 || static_cast<rlim_t>(info.st_size) + 5 != limit.rlim_cur) ::_exit(14);
        if (::setrlimit(RLIMIT_FSIZE, &unlimited) != 0) ::_exit(15);
        ::_exit(journal.Append(ItemClick(1002, "req-2")) ? 0 : 16);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the step that failed in the child (see its _exit codes)";

    StatsJournal reopened;
    std::string error;
    const auto contents = reopened.Open(path, &error);
    ASSERT_TRUE(contents) << error;
    EXPECT_TRUE(contents->batches.empty());
    EXPECT_EQ(contents->unbatched, std::vector<StatsEvent>{ItemClick(1002, "req-2")});
}

}  // namespace
}  // namespace velmora::server
