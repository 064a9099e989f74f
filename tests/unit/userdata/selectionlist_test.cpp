#include "userdata/selectionlist.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "../../fixtures/tempdir.h"
#include "fulldiskvfs.h"
#include "testsupport.h"

namespace velmora::userdata {
namespace {

using service::Tbk_Items_Info;
using testing::IntegrityCheck;
using testing::MakeItem;
using testing::RawExec;
using testing::RawQueryText;

std::vector<std::string> Keys(const std::vector<SavedItem>& items) {
    std::vector<std::string> keys;
    for (const SavedItem& saved : items) keys.push_back(saved.key);
    return keys;
}

std::string FileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A pipe whose ends are closed with their owner.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (read >= 0) close(read);
        read = -1;
    }
    void CloseWrite() {
        if (write >= 0) close(write);
        write = -1;
    }
};

void SendInt(int fd, int value) {
    // Four bytes are below PIPE_BUF: the write is whole or not at all.
    if (::write(fd, &value, sizeof value) != sizeof value) _exit(90);
}

// Reads one int; false at the end of the pipe.
bool ReceiveInt(int fd, int& value) {
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    while (got < sizeof value) {
        const ssize_t n = ::read(fd, bytes + got, sizeof value - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

int WaitExitCode(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class SelectionListTest : public ::testing::Test {
protected:
    velmora::testing::TempDir m_dir;
    // In a folder that does not exist yet: opening creates it.
    std::filesystem::path m_file = m_dir.Path() / "data" / "velmora" / "picks.db";
};

TEST_F(SelectionListTest, KeepsEveryFieldAndTheQueryAndAddsAnItemOnce) {
    const std::int64_t before = std::time(nullptr);
    {
        auto list = SelectionList::Open(m_file);
        ASSERT_TRUE(list) << list.error().message;
        auto added = list->Add(MakeItem(1), "手机");
        ASSERT_TRUE(added) << added.error().message;
        EXPECT_TRUE(added.value());
        // The same item again, even with other values, is not new and changes nothing.
        Tbk_Items_Info changed = MakeItem(1);
        changed.price = "0.01";
        changed.click_url = "http://127.0.0.1:8686/other";
        added = list->Add(changed, "别的");
        ASSERT_TRUE(added);
        EXPECT_FALSE(added.value());
    }
    const std::int64_t after = std::time(nullptr);

    auto reopened = SelectionList::Open(m_file);
    ASSERT_TRUE(reopened) << reopened.error().message;
    auto items = reopened->Items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const SavedItem& saved = items->front();
    EXPECT_EQ(saved.item, MakeItem(1));  // all fifteen fields, the title with its markup
    EXPECT_EQ(saved.key, "1");
    EXPECT_EQ(saved.query, "手机");
    EXPECT_GE(saved.addedAt, before);
    EXPECT_LE(saved.addedAt, after);
    auto again = reopened->Add(MakeItem(1));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again.value());

    struct stat info {};
    ASSERT_EQ(stat(m_file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SelectionListTest, ListsNewestFirstAndRemovesByKey) {
    auto list = SelectionList::Open(m_file);
    ASSERT_TRUE(list) << list.error().message;
    for (int n : {1, 2, 3}) ASSERT_TRUE(list->Add(MakeItem(n)));
    EXPECT_EQ(Keys(list->Items().value()), (std::vector<std::string>{"3", "2", "1"}));

    auto removed = list->Remove("2");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed.value());
    removed = list->Remove("2");
    ASSERT_TRUE(removed);
    EXPECT_FALSE(removed.value());
    EXPECT_FALSE(list->Contains("2").value());
    EXPECT_TRUE(list->Contains("1").value());
    EXPECT_EQ(Keys(list->Items().value()), (std::vector<std::string>{"3", "1"}));

    // Added again after removal, it is the newest.
    EXPECT_TRUE(list->Add(MakeItem(2)).value());
    EXPECT_EQ(Keys(list->Items().value()), (std::vector<std::string>{"2", "3", "1"}));
}

TEST_F(SelectionListTest, KeysAnItemByIdElseByLinkAndRefusesOneWithNeither) {
    Tbk_Items_Info byId = MakeItem(7);
    Tbk_Items_Info byLink = MakeItem(8);
    byLink.num_iid.clear();
    Tbk_Items_Info neither = MakeItem(9);
    neither.num_iid.clear();
    neither.click_url.clear();
    EXPECT_EQ(ItemKey(byId), "7");
    EXPECT_EQ(ItemKey(byLink), "http://127.0.0.1:8686/click?id=8");
    EXPECT_EQ(ItemKey(neither), "");

    auto list = SelectionList::Open(m_file);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->Add(byId).value());
    EXPECT_TRUE(list->Add(byLink).value());
    EXPECT_TRUE(list->Contains("http://127.0.0.1:8686/click?id=8").value());
    auto refused = list->Add(neither);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(list->Items()->size(), 2u);
}

TEST_F(SelectionListTest, RefusesANewerLayoutAndLeavesTheFileAsItWas) {
    ASSERT_TRUE(SelectionList::Open(m_file));
    {
        auto list = SelectionList::Open(m_file);
        ASSERT_TRUE(list->Add(MakeItem(1)));
    }
    ASSERT_TRUE(RawExec(m_file, "PRAGMA user_version=2"));
    const std::string bytes = FileBytes(m_file);

    auto list = SelectionList::Open(m_file);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, ErrorKind::NewerVersion);
    EXPECT_NE(list.error().message.find("newer"), std::string::npos) << list.error().message;
    EXPECT_EQ(FileBytes(m_file), bytes);
}

TEST_F(SelectionListTest, RefusesFilesOfOtherProgramsWithoutTouchingThem) {
    std::filesystem::create_directories(m_file.parent_path());
    // Another program's SQLite database: its tables and journal mode stay as they are.
    ASSERT_TRUE(RawExec(m_file, "CREATE TABLE items (title TEXT); INSERT INTO items VALUES ('x')"));
    const std::string bytes = FileBytes(m_file);
    auto list = SelectionList::Open(m_file);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, ErrorKind::NotOurs);
    EXPECT_EQ(FileBytes(m_file), bytes);
    EXPECT_EQ(RawQueryText(m_file, "PRAGMA journal_mode"), "delete");

    // A file that is no database at all.
    const std::filesystem::path text = m_dir.Path("notes.txt");
    m_dir.Write("notes.txt", std::string(4096, 'n'));
    list = SelectionList::Open(text);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, ErrorKind::NotOurs);
    EXPECT_EQ(FileBytes(text), std::string(4096, 'n'));
}

TEST_F(SelectionListTest, ExistingOnlyCreatesNothing) {
    auto list = SelectionList::Open(m_file, OpenMode::ExistingOnly);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind, ErrorKind::Io);
    EXPECT_FALSE(std::filesystem::exists(m_file.parent_path()));
}

// Four processes start at once on a file that does not exist yet; each adds items of its own
// and the same shared ones. Nothing is lost, nothing is doubled, every shared item is new to
// exactly one of them, and the file is sound.
TEST_F(SelectionListTest, ProcessesWritingAtOnceLoseAndDoubleNothing) {
    constexpr int kProcesses = 4;
    constexpr int kSteps = 120;  // every third step adds a shared item: 40 shared, 80 own each
    constexpr int kShared = kSteps / 3;
    Pipe start;
    Pipe results;
    std::vector<pid_t> children;
    for (int c = 0; c < kProcesses; ++c) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            start.CloseWrite();
            results.CloseRead();
            char go = 0;
            // Returns when the parent closes its end, with nothing read.
            [[maybe_unused]] const ssize_t got = ::read(start.read, &go, 1);
            auto list = SelectionList::Open(m_file);
            if (!list) _exit(10 + static_cast<int>(list.error().kind));
            int sharedNew = 0;
            for (int step = 0; step < kSteps; ++step) {
                const bool shared = step % 3 == 0;
                auto added = list->Add(MakeItem(shared ? step / 3 : 1000 * (c + 1) + step));
                if (!added) _exit(20 + static_cast<int>(added.error().kind));
                if (shared && added.value()) ++sharedNew;
            }
            SendInt(results.write, sharedNew);
            _exit(0);
        }
        children.push_back(child);
    }
    start.CloseWrite();
    results.CloseWrite();
    for (const pid_t child : children) EXPECT_EQ(WaitExitCode(child), 0);
    int sharedNew = 0;
    for (int value = 0; ReceiveInt(results.read, value);) sharedNew += value;
    EXPECT_EQ(sharedNew, kShared);

    EXPECT_EQ(IntegrityCheck(m_file), "ok");
    auto list = SelectionList::Open(m_file);
    ASSERT_TRUE(list) << list.error().message;
    const auto keys = Keys(list->Items().value());
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kShared + kProcesses * (kSteps - kShared)));
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
}

// Windows started together on a new data folder all find a selection list: whichever creates
// it, the others see either no file yet or the whole of it, and none gives up while another
// sets it up.
TEST_F(SelectionListTest, ProcessesCreatingTheFileAtOnceAllOpenIt) {
    constexpr int kRounds = 10;
    constexpr int kProcesses = 6;
    for (int round = 0; round < kRounds; ++round) {
        const std::filesystem::path file = m_dir.Path() / ("round" + std::to_string(round)) / "picks.db";
        Pipe start;
        std::vector<pid_t> children;
        for (int c = 0; c < kProcesses; ++c) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                start.CloseWrite();
                char go = 0;
                [[maybe_unused]] const ssize_t got = ::read(start.read, &go, 1);
                auto list = SelectionList::Open(file);
                if (!list) _exit(10 + static_cast<int>(list.error().kind));
                _exit(list->Add(MakeItem(c)) ? 0 : 30);
            }
            children.push_back(child);
        }
        start.CloseWrite();
        for (const pid_t child : children) EXPECT_EQ(WaitExitCode(child), 0) << "round " << round;
        auto list = SelectionList::Open(file);
        ASSERT_TRUE(list) << list.error().message;
        EXPECT_EQ(list->Items()->size(), static_cast<std::size_t>(kProcesses));
    }
}

// A process adds items as fast as it can and is killed with SIGKILL, almost surely inside a
// transaction. Three times over: each time the file checks out whole and holds every item the
// process was told was saved.
TEST_F(SelectionListTest, KeepsEverySavedItemWhenTheWriterIsKilled) {
    constexpr int kRounds = 3;
    constexpr int kAcksBeforeKill = 60;
    std::vector<int> acknowledged;
    for (int round = 0; round < kRounds; ++round) {
        Pipe acks;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            acks.CloseRead();
            auto list = SelectionList::Open(m_file);
            if (!list) _exit(2);
            for (int n = round * 1000000;; ++n) {
                auto added = list->Add(MakeItem(n), "kill");
                if (!added || !added.value()) _exit(3);
                SendInt(acks.write, n);
            }
        }
        acks.CloseWrite();
        int n = 0;
        for (int received = 0; received < kAcksBeforeKill && ReceiveInt(acks.read, n); ++received) {
            acknowledged.push_back(n);
        }
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own, status " << status;
        while (ReceiveInt(acks.read, n)) acknowledged.push_back(n);

        ASSERT_EQ(IntegrityCheck(m_file), "ok") << "round " << round;
        auto list = SelectionList::Open(m_file);
        ASSERT_TRUE(list) << list.error().message;
        const auto keys = Keys(list->Items().value());
        const std::set<std::string> present(keys.begin(), keys.end());
        for (const int id : acknowledged) {
            ASSERT_TRUE(present.count(std::to_string(id))) << "item " << id << " was saved and is gone";
        }
    }
}

// The file holds exactly the items of these ids, and checks out whole.
void ExpectHoldsExactly(const std::filesystem::path& file, const std::vector<int>& ids) {
    EXPECT_EQ(IntegrityCheck(file), "ok");
    auto list = SelectionList::Open(file);
    ASSERT_TRUE(list) << list.error().message;
    auto keys = Keys(list->Items().value());
    std::vector<std::string> expected;
    for (const int id : ids) expected.push_back(std::to_string(id));
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

Tbk_Items_Info BigItem(int n) {
    Tbk_Items_Info item = MakeItem(n);
    item.title.append(6000, 'x');  // a few pages a row, so a write can fail inside a commit
    return item;
}

// The disk fills up while items are added: the add that finds no room reports DiskFull and
// keeps nothing of itself, the list works again once there is room, and nothing saved before
// is lost. The full disk is an SQLite VFS over the real one whose writes fail with SQLITE_FULL
// (what SQLite makes of ENOSPC) after a byte budget, so the failure can fall in the middle of
// a commit.
TEST_F(SelectionListTest, AFullDiskFailsTheChangeAndKeepsWhatWasSaved) {
    constexpr int kRecovered = 999999;
    std::vector<int> saved;
    std::optional<Error> failure;
    {
        testing::FullDiskVfs disk;
        ASSERT_TRUE(disk.Registered());
        auto list = SelectionList::Open(m_file);
        ASSERT_TRUE(list) << list.error().message;
        for (int n = 0; n < 20; ++n) {
            ASSERT_TRUE(list->Add(BigItem(n)));
            saved.push_back(n);
        }
        disk.LimitTo(50000);
        for (int n = 20; n < 1000 && !failure; ++n) {
            auto added = list->Add(BigItem(n));
            if (added) {
                saved.push_back(n);
            } else {
                failure = added.error();
            }
        }
        disk.Unlimit();
        ASSERT_TRUE(failure.has_value()) << "the budget never ran out";
        EXPECT_EQ(failure->kind, ErrorKind::DiskFull) << failure->message;
        EXPECT_EQ(list->Items()->size(), saved.size());
        auto recovered = list->Add(MakeItem(kRecovered));
        ASSERT_TRUE(recovered) << recovered.error().message;
        saved.push_back(kRecovered);
    }
    ExpectHoldsExactly(m_file, saved);
}

// The same with a real failing write of the operating system: past the process's file size
// limit (which fails writes without a mount), the write-ahead log is cut off in the middle of
// a frame. The add fails, and the file keeps exactly what was saved.
TEST_F(SelectionListTest, AWriteCutOffByTheSystemKeepsWhatWasSaved) {
    constexpr int kSavedFirst = 20;
    constexpr int kRecovered = 999999;
    Pipe reports;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        reports.CloseRead();
        auto list = SelectionList::Open(m_file);
        if (!list) _exit(2);
        for (int n = 0; n < kSavedFirst; ++n) {
            if (!list->Add(MakeItem(n))) _exit(3);
            SendInt(reports.write, n);
        }
        std::error_code ec;
        std::uintmax_t largest = 0;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const auto size = std::filesystem::file_size(m_file.string() + suffix, ec);
            if (!ec) largest = std::max(largest, size);
        }
        // Over the limit a write fails with EFBIG instead of raising SIGXFSZ.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(largest + 64 * 1024 + 1000), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
        for (int n = kSavedFirst;; ++n) {
            if (!list->Add(BigItem(n))) break;
            SendInt(reports.write, n);
            if (n > 10000) _exit(5);  // the limit never bit
        }
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &unlimited) != 0) _exit(6);
        if (!list->Add(MakeItem(kRecovered))) _exit(7);
        SendInt(reports.write, kRecovered);
        _exit(0);
    }
    reports.CloseWrite();
    std::vector<int> saved;
    for (int value = 0; ReceiveInt(reports.read, value);) saved.push_back(value);
    ASSERT_EQ(WaitExitCode(child), 0);
    ASSERT_GT(saved.size(), static_cast<std::size_t>(kSavedFirst + 1));
    ASSERT_EQ(saved.back(), kRecovered);
    ExpectHoldsExactly(m_file, saved);
}

}  // namespace
}  // namespace velmora::userdata
