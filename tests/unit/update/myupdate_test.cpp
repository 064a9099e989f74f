/*
 * Drives TMyUpdate end to end against a running service and a temporary folder tree: a signed zip
 * is served, StartUpdate gets the announced SOFT_INFO and the running version, and the test waits
 * for the message the updater posts to its UpdateHost. FakeHost records messages and replace
 * questions under a mutex, since they arrive from the updater's own thread, and answers every
 * question the same way. Each test destroys the updater in an inner scope before checking the
 * folders, because the clean-up script that removes the old program is written during destruction.
 * Table tests run a fresh updater per row on the same fixture folders.
 */
#include "update/myupdate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/publishcommand.h"
#include "platform/ed25519.h"
#include "replyserver.h"
#include "runningservice.h"
#include "update/checkin.h"
#include "update/packagesignature.h"
#include "zipfixtures.h"

namespace velmora::update {
namespace {

using namespace std::chrono_literals;
using server::testing::RunningService;
using server::testing::TempDir;
using testing::BuildZip;
using testing::ReadBytes;
using testing::TreeOf;
using testing::WriteBytes;

constexpr const char* kPid = "mm_10011550_0_0";
// Zip entry modes as Unix st_mode values: a regular file with 0644 or 0755 permissions; the first
// test checks that 0755 survives unpacking.
constexpr std::uint32_t kFile = 0100644;
constexpr std::uint32_t kProgram = 0100755;

// Polls for something that another process does; a bound, not a measurement.
bool Eventually(const std::function<bool()>& condition) {
    // Thirty seconds is only an upper bound for a slow machine; a passing condition returns at the
    // next 20 ms poll.
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status is used so a link counts as present even when its target is missing, and a
    // link is never followed to answer for another file.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The window's side: records what it is told and asked, and answers the question as set.
class FakeHost final : public UpdateHost {
public:
    // answer is what AskReplace returns for every question, letting a test force yes or no.
    explicit FakeHost(bool answer = false) : m_answer(answer) {}

    void PostUpdateMessage(int message) override {
        const std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
        // Notifying under the lock wakes WaitForMessage, which checks the same vector under the
        // same mutex.
        m_changed.notify_all();
    }
    bool AskReplace(const std::string& text, const std::string& title) override {
        const std::lock_guard lock(m_mutex);
        m_questions.emplace_back(text, title);
        return m_answer;
    }

    std::optional<int> WaitForMessage() {
        std::unique_lock lock(m_mutex);
        // Waits up to sixty seconds for the first message and answers the earliest one; nullopt on
        // timeout makes the caller's ASSERT_EQ fail visibly. Later messages are read through
        // Messages once the updater is gone.
        if (!m_changed.wait_for(lock, 60s, [&] { return !m_messages.empty(); })) return std::nullopt;
        return m_messages.front();
    }
    std::vector<int> Messages() {
        const std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<std::pair<std::string, std::string>> Questions() {
        const std::lock_guard lock(m_mutex);
        return m_questions;
    }

private:
    const bool m_answer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_messages;
    std::vector<std::pair<std::string, std::string>> m_questions;
};

const platform::Ed25519PrivateKey& Key() {
    // Generated once per test process and shared, so KeyHex in every Settings matches each package
    // signed with the default key argument.
    static const auto key = platform::Ed25519PrivateKey::Generate(nullptr);
    return *key;
}

std::string KeyHex() { return platform::HexEncode(Key().PublicKey()); }

std::string Signed(const std::string& archive, const PackageStatement& statement,
                   const platform::Ed25519PrivateKey& key = Key()) {
    auto bytes = SignPackageBytes(archive, statement, key, nullptr);
    // Throwing stops the running test, since a fixture without a signed package would test
    // nothing.
    if (!bytes) throw std::runtime_error("cannot sign");
    return *bytes;
}

// An executable script at `path` that leaves the file `marker` behind when it runs.
void WriteProgram(const std::filesystem::path& path, const std::filesystem::path& marker) {
    // The script writes "ran" into marker when executed; permissions then sets the owner's read,
    // write and execute bits so it can be started.
    WriteBytes(path, "#!/bin/sh\necho ran > '" + marker.string() + "'\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A folder "app" holding the old program file, a temporary folder "tmp" and the working
// folder "cwd" that the script goes to, next to a running service. The old program's name has
// a space and a quote, which the script must carry through its quoting.
class UpdateTest : public ::testing::Test {
public:
    void SetUp() override {
        // A fresh TempDir per test, so each test starts from an empty app, tmp and cwd.
        for (const char* folder : {"app", "tmp", "cwd"}) std::filesystem::create_directories(m_root.Path() / folder);
        std::filesystem::create_directories(m_service.Folder() / "releases");
        // Refusal rows check that the old file still holds exactly these bytes afterwards.
        WriteBytes(OldProgram(), "old program");
    }

    std::filesystem::path App() const { return m_root.Path() / "app"; }
    std::filesystem::path Tmp() const { return m_root.Path() / "tmp"; }
    std::filesystem::path Cwd() const { return m_root.Path() / "cwd"; }
    static constexpr const char* kOldName = "velmora 1.0's";
    std::filesystem::path OldProgram() const { return App() / kOldName; }
    std::filesystem::path Marker() const { return m_root.Path() / "marker"; }

    // program_file is the file the updater replaces and whose folder receives the unpacked files;
    // temp_folder receives the download and script_folder the clean-up script.
    UpdateSettings Settings() const {
        UpdateSettings settings;
        settings.public_key_hex = KeyHex();
        settings.program_file = OldProgram();
        settings.temp_folder = Tmp();
        settings.script_folder = Cwd();
        return settings;
    }

    // A small real program: it records that it ran, with its arguments.
    std::string NewProgram() const { return "#!/bin/sh\necho \"ran $#\" > '" + Marker().string() + "'\n"; }

    std::string Package(const std::string& version = "v1.1", const std::string& name = "velmora-1.1") const {
        // The statement carries product, version and package name; refusal rows vary each one
        // against what is announced.
        return Signed(BuildZip({{name + ".bin", NewProgram(), kProgram}, {"docs/readme.txt", "new readme", kFile}}),
                      {"velmora", version, name});
    }

    // Puts `bytes` into the service's releases folder and answers its address.
    std::string Serve(const std::string& file, const std::string& bytes) const {
        // The service answers files in its releases folder at BaseUrl() plus "releases/".
        WriteBytes(m_service.Folder() / "releases" / file, bytes);
        return m_service.BaseUrl() + "releases/" + file;
    }

    SOFT_INFO Announced(const std::string& url, const std::string& name = "velmora-1.1") const {
        // The one-address form announces v1.1, a version newer than the v1.0 every test passes as
        // running.
        return Announced(url, "v1.1", name);
    }
    static SOFT_INFO Announced(const std::string& url, const std::string& version, const std::string& name) {
        SOFT_INFO info;
        info.version = version;
        info.package_name = name;
        info.download_url = url;
        return info;
    }

    RunningService m_service;
    TempDir m_root;
};

TEST_F(UpdateTest, PublishedVersionIsDownloadedVerifiedUnpackedAndStarted) {
    WriteBytes(m_root.Path() / "upload.zip", Package());
    std::ostringstream out;
    std::ostringstream err;
    // Publishing records the upload as v1.1 of package velmora-1.1 under the same public key, so
    // the CheckIn below gets it announced by the running service.
    ASSERT_EQ(server::RunPublishCommand(
                  {"--db", m_service.DatabasePath().string(), "--version", "v1.1", "--package", "velmora-1.1", "--file",
                   (m_root.Path() / "upload.zip").string(), "--public-key", KeyHex()},
                  out, err),
              0)
        << err.str();
    SOFT_INFO info;
    ASSERT_TRUE(TOK().CheckIn(m_service.BaseUrl() + "taobao/I/ok_vm.php", kPid, info));

    FakeHost host;
    {
        TMyUpdate updater(Settings());
        // True means only that the update began; its outcome arrives later as a posted message.
        ASSERT_TRUE(updater.StartUpdate(&host, info, "v1.0"));
        ASSERT_EQ(host.WaitForMessage(), WM_UPDATE_LAUNCHED) << updater.FailureReason();
        EXPECT_TRUE(updater.ReplacePending());
        // The new program runs apart from the test, so the marker is polled for rather than
        // expected at once.
        ASSERT_TRUE(Eventually([&] { return Exists(Marker()); }));
        EXPECT_EQ(ReadBytes(Marker()), "ran 0\n");
        // The old file stays while the old program runs; the package has left the temporary folder.
        EXPECT_EQ(TreeOf(App()), (std::vector<std::string>{"readme.txt", kOldName, "velmora-1.1.bin"}));
        EXPECT_TRUE(TreeOf(Tmp()).empty());
        struct stat program {};
        ASSERT_EQ(stat((App() / "velmora-1.1.bin").c_str(), &program), 0);
        // The mode bits of the program entry, 0755, must carry over to the unpacked file.
        EXPECT_EQ(program.st_mode & 07777, 0755u);
    }
    // The updater's destruction left a script that removes the old file and then itself.
    EXPECT_TRUE(Eventually([&] { return !Exists(OldProgram()) && !Exists(Cwd() / kScriptName); }));
    EXPECT_EQ(TreeOf(App()), (std::vector<std::string>{"readme.txt", "velmora-1.1.bin"}));
    EXPECT_EQ(host.Messages(), std::vector<int>{WM_UPDATE_LAUNCHED});
    EXPECT_TRUE(host.Questions().empty());
}

// One refusal row: announce builds the SOFT_INFO, serving bytes first where needed. downloads
// false marks rows that must fail before anything lands in the temporary folder.
struct Refusal {
    std::string what;
    std::function<SOFT_INFO(UpdateTest&)> announce;
    bool downloads = true;  // false: must fail before anything is fetched
};

TEST_F(UpdateTest, EveryRefusalPostsFailedAndWritesNothingIntoTheProgramFolder) {
    // A second key, so "another key" signs with one the settings do not trust.
    const auto otherKey = platform::Ed25519PrivateKey::Generate(nullptr);
    const PackageStatement statement{"velmora", "v1.1", "velmora-1.1"};
    const std::vector<Refusal> cases = {
        {"a folder in the package name",
         [](UpdateTest& t) { return t.Announced(t.Serve("velmora-1.1", t.Package()), "sub/velmora-1.1"); }, false},
        {"a parent folder as the package name",
         [](UpdateTest& t) { return t.Announced(t.Serve("velmora-1.1", t.Package()), ".."); }, false},
        {"an empty package name", [](UpdateTest& t) { return t.Announced(t.Serve("velmora-1.1", t.Package()), ""); },
         false},
        {"an empty download address", [](UpdateTest& t) { return t.Announced(""); }},
        {"a missing package", [](UpdateTest& t) { return t.Announced(t.m_service.BaseUrl() + "releases/none"); }},
        {"a redirect",
         [](UpdateTest& t) { return t.Announced(t.m_service.BaseUrl() + "click?pid=mm_10011550_0_0&item=1001"); }},
        {"an address nobody listens on",
         [](UpdateTest& t) {
             // Started only to get a free port and stopped at once, so the address refuses
             // connections.
             service::testing::ReplyServer gone;
             const std::string url = gone.BaseUrl() + "velmora-1.1";
             gone.Stop();
             return t.Announced(url);
         }},
        {"an unsigned package",
         [](UpdateTest& t) {
             return t.Announced(t.Serve("velmora-1.1", BuildZip({{"velmora-1.1.bin", t.NewProgram(), kProgram}})));
         }},
        {"a package with one byte changed",
         [](UpdateTest& t) {
             std::string bytes = t.Package();
             // Flipping the low bit of one byte a third of the way in leaves the size unchanged,
             // so only the signature check can catch it.
             bytes[bytes.size() / 3] ^= 0x01;
             return t.Announced(t.Serve("velmora-1.1", bytes));
         }},
        {"a truncated package",
         [](UpdateTest& t) {
             const std::string bytes = t.Package();
             // Cutting the last ten bytes leaves a zip whose end no longer matches its signature.
             return t.Announced(t.Serve("velmora-1.1", bytes.substr(0, bytes.size() - 10)));
         }},
        {"bytes after the comment",
         [](UpdateTest& t) { return t.Announced(t.Serve("velmora-1.1", t.Package() + "trailer")); }},
        {"another key",
         [&](UpdateTest& t) {
             const std::string archive = BuildZip({{"velmora-1.1.bin", t.NewProgram(), kProgram}});
             return t.Announced(t.Serve("velmora-1.1", Signed(archive, statement, *otherKey)));
         }},
        {"another product",
         [](UpdateTest& t) {
             const std::string archive = BuildZip({{"velmora-1.1.bin", t.NewProgram(), kProgram}});
             return t.Announced(t.Serve("velmora-1.1", Signed(archive, {"other", "v1.1", "velmora-1.1"})));
         }},
        {"an older signed version",
         [](UpdateTest& t) { return t.Announced(t.Serve("velmora-1.1", t.Package("v0.9"))); }},
        {"a genuine older version, announced as such",
         [](UpdateTest& t) {
             // v0.9 is older than the running v1.0; the row expects failure before any download,
             // so the version comparison comes before the fetch.
             return t.Announced(t.Serve("velmora-0.9", t.Package("v0.9", "velmora-0.9")), "v0.9", "velmora-0.9");
         },
         false},
        {"a genuine package of the running version, spelt longer",
         [](UpdateTest& t) {
             // v1.0.0 counts as the running v1.0 and is refused before download, even though its
             // text differs and therefore starts the update.
             return t.Announced(t.Serve("velmora-1.1", t.Package("v1.0.0")), "v1.0.0", "velmora-1.1");
         },
         false},
        {"a genuine package whose version is no version",
         [](UpdateTest& t) {
             // A version with a suffix cannot be compared and is refused before download.
             return t.Announced(t.Serve("velmora-1.1", t.Package("v1.1-beta")), "v1.1-beta", "velmora-1.1");
         },
         false},
        {"a package signed under another name",
         [](UpdateTest& t) {
             // The signature covers the name velmora-1.2 while the reply announces velmora-1.1, so
             // the signed name must match the announced one.
             return t.Announced(t.Serve("velmora-1.1", t.Package("v1.1", "velmora-1.2")), "velmora-1.1");
         }},
        {"a genuine package with a hostile entry",
         [](UpdateTest& t) {
             // Signed with the right key and statement, so only the entry that climbs out of the
             // program folder can cause the refusal.
             const std::string archive =
                 BuildZip({{"velmora-1.1.bin", t.NewProgram(), kProgram}, {"../../escaped.txt", "x", kFile}});
             return t.Announced(t.Serve("velmora-1.1", Signed(archive, {"velmora", "v1.1", "velmora-1.1"})));
         }},
        {"a genuine package that unpacks no program",
         [](UpdateTest& t) {
             // A validly signed package that yields no program file must still fail rather than
             // leave nothing to start.
             const std::string archive = BuildZip({{"README", "no dot, so never unpacked", kFile}});
             return t.Announced(t.Serve("velmora-1.1", Signed(archive, {"velmora", "v1.1", "velmora-1.1"})));
         }},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const SOFT_INFO info = c.announce(*this);
        // Answering yes to any question means a refusal here cannot come from a "no".
        FakeHost host(true);
        {
            TMyUpdate updater(Settings());
            // StartUpdate still returns true for every row; the refusal shows only as
            // WM_UPDATE_FAILED.
            ASSERT_TRUE(updater.StartUpdate(&host, info, "v1.0"));
            EXPECT_EQ(host.WaitForMessage(), WM_UPDATE_FAILED);
            EXPECT_FALSE(updater.FailureReason().empty());
            EXPECT_FALSE(updater.ReplacePending());
        }
        EXPECT_EQ(host.Messages(), std::vector<int>{WM_UPDATE_FAILED});
        EXPECT_TRUE(host.Questions().empty());
        // Whatever the refusal, the program folder holds only the untouched old file, no script is
        // written and no program runs.
        EXPECT_EQ(TreeOf(App()), std::vector<std::string>{kOldName});
        EXPECT_EQ(ReadBytes(OldProgram()), "old program");
        EXPECT_TRUE(TreeOf(Cwd()).empty());
        EXPECT_FALSE(Exists(Marker()));
        EXPECT_FALSE(Exists(m_root.Path() / "escaped.txt"));
        if (!c.downloads) {
            EXPECT_TRUE(TreeOf(Tmp()).empty());
        }
        // The temporary folder is emptied between rows, so a later row's empty-folder check sees
        // only what that row left.
        std::filesystem::remove_all(Tmp());
        std::filesystem::create_directories(Tmp());
    }
}

TEST_F(UpdateTest, AProgramFolderThatCannotBeWrittenFailsBeforeTheDownload) {
    // Root writes through permission bits, so the test takes a folder no one can create
    // files in when it runs as root.
    std::filesystem::path program = "/proc/velmora";
    if (geteuid() != 0) {
        std::filesystem::create_directories(m_root.Path() / "locked");
        program = m_root.Path() / "locked" / "velmora";
        WriteBytes(program, "old program");
        // Owner read and execute without write: the old file stays readable, but nothing new can
        // be created beside it.
        std::filesystem::permissions(m_root.Path() / "locked",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    service::testing::ReplyServer packages;
    UpdateSettings settings = Settings();
    settings.program_file = program;
    FakeHost host;
    {
        TMyUpdate updater(settings);
        ASSERT_TRUE(updater.StartUpdate(&host, Announced(packages.BaseUrl() + "velmora-1.1"), "v1.0"));
        EXPECT_EQ(host.WaitForMessage(), WM_UPDATE_FAILED);
        EXPECT_NE(updater.FailureReason().find("cannot be written"), std::string::npos) << updater.FailureReason();
    }
    // No request reached the package server, so the writability check runs before the download.
    EXPECT_TRUE(packages.Targets().empty());
    EXPECT_TRUE(TreeOf(Tmp()).empty());
    if (geteuid() != 0) {
        // Write permission is restored so TempDir can remove the tree.
        std::filesystem::permissions(m_root.Path() / "locked", std::filesystem::perms::owner_all);
    }
}

class ReplaceQuestionTest : public UpdateTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplaceQuestionTest, AnExistingFileIsReplacedOnlyOnYesAndTheUpdateGoesOn) {
    const bool yes = GetParam();
    // An existing readme.txt collides with the unpacked one and causes exactly one question with
    // this text and title.
    WriteBytes(App() / "readme.txt", "old readme");
    FakeHost host(yes);
    {
        TMyUpdate updater(Settings());
        ASSERT_TRUE(updater.StartUpdate(&host, Announced(Serve("velmora-1.1", Package())), "v1.0"));
        ASSERT_EQ(host.WaitForMessage(), WM_UPDATE_LAUNCHED) << updater.FailureReason();
    }
    using Question = std::pair<std::string, std::string>;
    EXPECT_EQ(host.Questions(), (std::vector<Question>{{"Replace existing file readme.txt?", "File Exists Alert"}}));
    // Only yes replaces the file; on no the update still launches, and the old program is still
    // removed.
    EXPECT_EQ(ReadBytes(App() / "readme.txt"), yes ? "new readme" : "old readme");
    EXPECT_TRUE(Eventually([&] { return Exists(Marker()) && !Exists(OldProgram()); }));
}

INSTANTIATE_TEST_SUITE_P(YesAndNo, ReplaceQuestionTest, ::testing::Bool());

TEST_F(UpdateTest, TheRunningFileNamedByTheReplyIsReplacedInPlaceAndNeverRemoved) {
    const std::filesystem::path running = App() / "velmora-1.1.bin";
    std::filesystem::rename(OldProgram(), running);
    UpdateSettings settings = Settings();
    // The running program's file has the very name the package unpacks its program to.
    settings.program_file = running;
    FakeHost host(true);
    {
        TMyUpdate updater(settings);
        ASSERT_TRUE(updater.StartUpdate(&host, Announced(Serve("velmora-1.1", Package())), "v1.0"));
        ASSERT_EQ(host.WaitForMessage(), WM_UPDATE_LAUNCHED) << updater.FailureReason();
        ASSERT_TRUE(Eventually([&] { return Exists(Marker()); }));
    }
    // The script is written during destruction, so its absence now is final.
    EXPECT_TRUE(TreeOf(Cwd()).empty());
    // After the yes, the running file holds the new program's bytes, replaced in place.
    EXPECT_EQ(ReadBytes(running), NewProgram());
    ASSERT_EQ(host.Questions().size(), 1u);
    EXPECT_EQ(host.Questions()[0].first, "Replace existing file velmora-1.1.bin?");
}

TEST_F(UpdateTest, TheScriptLeavesAUserFileOfItsNameAlone) {
    // A file of the script's name already in the working folder belongs to the user and must
    // survive.
    WriteBytes(Cwd() / kScriptName, "the user's own script");
    FakeHost host;
    {
        TMyUpdate updater(Settings());
        ASSERT_TRUE(updater.StartUpdate(&host, Announced(Serve("velmora-1.1", Package())), "v1.0"));
        ASSERT_EQ(host.WaitForMessage(), WM_UPDATE_LAUNCHED) << updater.FailureReason();
    }
    // The script, and the folder made for it, go once the old program file has gone.
    EXPECT_TRUE(Eventually([&] { return !Exists(OldProgram()) && TreeOf(Cwd()).size() == 1; })) << TreeOf(Cwd()).size();
    EXPECT_EQ(TreeOf(Cwd()), std::vector<std::string>{kScriptName});
    // Its content must be unchanged, so the clean-up script was written elsewhere and never
    // overwrote it.
    EXPECT_EQ(ReadBytes(Cwd() / kScriptName), "the user's own script");
}

struct KeptProgram {
    std::string what;
    // Prepares the program folder; answers the running program's file.
    std::function<std::filesystem::path(const std::filesystem::path& app, const std::filesystem::path& marker)> prepare;
};

// "No" to the question about the new program file keeps what is at that name, and then
// nothing is started: neither whatever was planted there nor, when the reply names the
// running program's own file, the running program, which would only check in and ask again.
TEST_F(UpdateTest, AProgramFileKeptOnNoIsNeverStarted) {
    const std::vector<KeptProgram> cases = {
        {"a link planted at the new program's name",
         [](const std::filesystem::path& app, const std::filesystem::path& marker) {
             // The planted program sits outside the case's folder and is linked at the name the
             // package unpacks to; on "no" the link stays, and its marker shows whether it was
             // started.
             const std::filesystem::path planted = app.parent_path() / (app.filename().string() + "-planted");
             WriteProgram(planted, marker);
             std::filesystem::create_symlink(planted, app / "velmora-1.1.bin");
             // The running program here is a separate file, so only the link is at stake.
             WriteBytes(app / "velmora", "old program");
             return app / "velmora";
         }},
        {"the running program named by the reply",
         [](const std::filesystem::path& app, const std::filesystem::path& marker) {
             // The running program itself has the unpacked name and would write the marker if
             // started.
             WriteProgram(app / "velmora-1.1.bin", marker);
             return app / "velmora-1.1.bin";
         }},
    };
    // One served package for both rows, announced as v1.1 with package name velmora-1.1.
    const std::string url = Serve("velmora-1.1", Package());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Each case in a folder of its own, so that what a wrongly started program does
        // cannot disturb the next.
        const std::filesystem::path app = m_root.Path() / ("kept-" + std::to_string(i));
        const std::filesystem::path marker = app.parent_path() / (app.filename().string() + "-ran");
        std::filesystem::create_directories(app);
        UpdateSettings settings = Settings();
        settings.program_file = cases[i].prepare(app, marker);
        // Reading follows the link, so kept is the content currently reached at the new program's
        // name, compared again after the update.
        const std::string kept = ReadBytes(app / "velmora-1.1.bin");
        FakeHost host(false);
        {
            TMyUpdate updater(settings);
            ASSERT_TRUE(updater.StartUpdate(&host, Announced(url), "v1.0"));
            // Answering no for the program file ends the update as failed, with nothing to start.
            EXPECT_EQ(host.WaitForMessage(), WM_UPDATE_FAILED) << updater.FailureReason();
            EXPECT_FALSE(updater.ReplacePending());
        }
        EXPECT_EQ(host.Messages(), std::vector<int>{WM_UPDATE_FAILED});
        using Question = std::pair<std::string, std::string>;
        EXPECT_EQ(host.Questions(),
                  (std::vector<Question>{{"Replace existing file velmora-1.1.bin?", "File Exists Alert"}}));
        EXPECT_EQ(ReadBytes(app / "velmora-1.1.bin"), kept);
        EXPECT_TRUE(TreeOf(Cwd()).empty());
        EXPECT_FALSE(Exists(marker));
    }
}

TEST_F(UpdateTest, LeftoversOfAnInterruptedUpdateAreRemovedWhenTheNextOneStarts) {
    // What a kill between the steps leaves: partly written files beside the program and
    // beside the package, and the kept copy of a file that was being replaced.
    const std::vector<std::filesystem::path> leftovers = {App() / ".velmora-1.1.bin.part-a1B2c3",
                                                          App() / ".readme.txt.part-Zz9Yy8.old",
                                                          Tmp() / ".velmora-1.1.part-Qq1Ww2"};
    // Names that only look alike, and the partial download of another package.
    const std::vector<std::filesystem::path> others = {App() / "notes.part-abcdef", App() / ".config.part-2",
                                                       App() / ".draft.part-abcdef.bak", Tmp() / ".other.part-abc123"};
    // The removed names start with a dot, end in ".part-" plus six letters and digits, or that
    // plus ".old", and name a file of this package. The kept names lack the dot, have a shorter
    // suffix, carry another ending or belong to another package.
    for (const auto& path : leftovers) WriteBytes(path, "partial");
    for (const auto& path : others) WriteBytes(path, "someone's");
    FakeHost host;
    {
        TMyUpdate updater(Settings());
        ASSERT_TRUE(updater.StartUpdate(&host, Announced(Serve("velmora-1.1", Package())), "v1.0"));
        ASSERT_EQ(host.WaitForMessage(), WM_UPDATE_LAUNCHED) << updater.FailureReason();
    }
    for (const auto& path : leftovers) EXPECT_FALSE(Exists(path)) << path;
    for (const auto& path : others) EXPECT_EQ(ReadBytes(path), "someone's") << path;
}

TEST_F(UpdateTest, AnUpdateAtWorkInTheSameFolderIsLeftAlone) {
    // Another update's staged file, while that update holds the folder.
    const std::filesystem::path staged = App() / ".velmora-1.1.bin.part-a1B2c3";
    WriteBytes(staged, "partial");
    const int folder = open(App().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // An exclusive flock on the program folder stands for an update already at work there.
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    service::testing::ReplyServer packages;
    FakeHost host;
    {
        TMyUpdate updater(Settings());
        ASSERT_TRUE(updater.StartUpdate(&host, Announced(packages.BaseUrl() + "velmora-1.1"), "v1.0"));
        EXPECT_EQ(host.WaitForMessage(), WM_UPDATE_FAILED);
        // The updater fails naming the other update, leaves its staged file alone and fetches
        // nothing.
        EXPECT_NE(updater.FailureReason().find("another update"), std::string::npos) << updater.FailureReason();
    }
    close(folder);
    EXPECT_EQ(ReadBytes(staged), "partial");
    EXPECT_TRUE(packages.Targets().empty());
}

TEST_F(UpdateTest, OnlyAnotherVersionTextStartsAnUpdate) {
    service::testing::ReplyServer packages;
    // Only text equal to the running "v1.0", or an empty version, declines to start; a different
    // case or a trailing space counts as another version. The empty package name makes each
    // started update fail before its download.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"v1.0", false}, {"", false}, {"V1.0", true}, {"v0.9", true}, {"v1.0 ", true}};
    for (const auto& [version, starts] : cases) {
        SCOPED_TRACE("version \"" + version + "\"");
        SOFT_INFO info = Announced(packages.BaseUrl() + "velmora-1.1", "");  // fails before the download
        info.version = version;
        FakeHost host;
        {
            TMyUpdate updater(Settings());
            EXPECT_EQ(updater.StartUpdate(&host, info, "v1.0"), starts);
            if (starts) {
                EXPECT_EQ(host.WaitForMessage(), WM_UPDATE_FAILED);
                // An updater takes one update; a second StartUpdate on it returns false.
                EXPECT_FALSE(updater.StartUpdate(&host, info, "v1.0")) << "a second update";
            }
        }
        EXPECT_EQ(host.Messages().size(), starts ? 1u : 0u);
        EXPECT_TRUE(TreeOf(Cwd()).empty());
    }
    EXPECT_TRUE(packages.Targets().empty());
}

TEST_F(UpdateTest, ClosingDuringTheDownloadCancelsItWithoutAMessage) {
    service::testing::ReplyServer packages;  // outlives the updater
    httpd::HttpResponse stalled;
    stalled.body = Package();
    // The reply is held for ten minutes, so the download is still in progress when the updater is
    // destroyed.
    packages.Reply(httpd::testing::DelayedReply(stalled, 10min));
    UpdateSettings settings = Settings();
    settings.read_timeout_ms = 0;  // only the cancel can end this download
    FakeHost host;
    {
        TMyUpdate updater(settings);
        ASSERT_TRUE(updater.StartUpdate(&host, Announced(packages.BaseUrl() + "velmora-1.1"), "v1.0"));
        // Waiting until the request has reached the server ensures destruction happens during the
        // download, not before it.
        ASSERT_TRUE(Eventually([&] { return !packages.Targets().empty(); }));
    }
    // Cancelling posts no message, and the temporary, program and script folders are left as they
    // were before the update.
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(TreeOf(App()), std::vector<std::string>{kOldName});
    EXPECT_TRUE(TreeOf(Tmp()).empty());
    EXPECT_TRUE(TreeOf(Cwd()).empty());
}

}  // namespace
}  // namespace velmora::update
