/*
 * Exercises UnpackArchive, which reads a zip package and writes the files whose stored path
 * matches "*.*" flat into one folder, and the name checks in entryname.h. UnpackTest keeps each
 * archive as package.zip beside an empty "app" folder, so a tree of the shared root shows anything
 * written inside or outside the target. The tests cover selection, flattening, permission bits and
 * the replace question for existing files. They also cover restoring files when putting them in
 * place fails or is cancelled, and hostile archives that must each be refused with nothing left
 * behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixturecatalogue.h"
#include "update/entryname.h"
#include "update/unpacker.h"
#include "zipfixtures.h"

namespace velmora::update {
namespace {

using server::testing::TempDir;
using testing::BuildRawZip;
using testing::BuildZip;
using testing::RawCentral;
using testing::RawLocal;
using testing::ReadBytes;
using testing::TreeOf;
using testing::WriteBytes;

constexpr std::uint32_t kFile = 0100644;

std::string RandomBytes(std::size_t n) {
    // A fixed seed gives the same bytes on every run; random bytes barely shrink under deflate.
    std::mt19937 rng(7);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

// A folder "root" holding the package and an empty "app" folder to unpack into; whatever an
// archive manages to write, inside or outside "app", shows in the tree of "root".
class UnpackTest : public ::testing::Test {
protected:
    // Runs before each test, so the unpack target exists and starts empty.
    void SetUp() override { std::filesystem::create_directories(Dest()); }
    std::filesystem::path Dest() const { return m_root.Path() / "app"; }
    std::filesystem::path Package() const { return m_root.Path() / "package.zip"; }

    UnpackOutcome Unpack(const std::string& archive, UpdateSettings limits = {},
                         std::function<bool(const std::string&)> replace = nullptr) {
        WriteBytes(Package(), archive);
        // No cancel flag is passed; the test that cancels calls UnpackArchive directly.
        return UnpackArchive(Package(), Dest(), limits, replace, nullptr);
    }

    TempDir m_root;
};

TEST_F(UnpackTest, WritesSelectedFilesFlatWithPermissionBitsOnly) {
    const auto outcome = Unpack(BuildZip({
        {"velmora-1.1.bin", "program", 0100755},
        {"docs/", "", 040755},
        {"docs/deep/ReadMe.TXT", "readme", 0100640},
        {"bin\\tool.sh", "tool", 0106755},  // set-user-id and set-group-id are dropped
        {"LICENSE", "no dot, not selected", kFile},
        {"dos.dat", "made on Windows", std::nullopt},
        {"dir.d/data", "the dot of a folder selects it", kFile},
    }));
    ASSERT_TRUE(outcome.ok) << outcome.problem;
    // The written list follows archive order and holds only the last part of each path. "docs/" is
    // a folder and "LICENSE" has no dot anywhere in its path, so neither is selected; "dir.d/data"
    // is selected through its folder's dot.
    EXPECT_EQ(outcome.written,
              (std::vector<std::string>{"velmora-1.1.bin", "ReadMe.TXT", "tool.sh", "dos.dat", "data"}));
    EXPECT_EQ(TreeOf(Dest()),
              (std::vector<std::string>{"ReadMe.TXT", "data", "dos.dat", "tool.sh", "velmora-1.1.bin"}));
    EXPECT_EQ(ReadBytes(Dest() / "ReadMe.TXT"), "readme");
    // Only permission bits survive: 0106755 becomes 0755, and "dos.dat", stored with MS-DOS
    // attributes, gets 0644.
    const std::map<std::string, unsigned> modes = {
        {"velmora-1.1.bin", 0755}, {"ReadMe.TXT", 0640}, {"tool.sh", 0755}, {"dos.dat", 0644}};
    for (const auto& [name, mode] : modes) {
        struct stat info {};
        // lstat rather than stat, so a link put in place of a file would fail the regular-file
        // check.
        ASSERT_EQ(lstat((Dest() / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, mode) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    }
}

TEST_F(UnpackTest, AnArchiveWithoutSelectedFilesUnpacksNothingAndSucceeds) {
    // "folder.d/" matches the pattern but is a folder entry, so nothing is written, and that still
    // counts as success.
    const auto outcome = Unpack(BuildZip({{"README", "x", kFile}, {"folder.d/", "", 040755}}));
    EXPECT_TRUE(outcome.ok) << outcome.problem;
    EXPECT_TRUE(TreeOf(Dest()).empty());
}

TEST_F(UnpackTest, ExistingFilesAreReplacedOnlyWhenTheAnswerIsYes) {
    WriteBytes(Dest() / "keep.txt", "old keep");
    WriteBytes(Dest() / "swap.txt", "old swap");
    std::vector<std::string> asked;
    const auto outcome = Unpack(
        BuildZip({{"keep.txt", "new keep", kFile}, {"swap.txt", "new swap", kFile}, {"fresh.txt", "fresh", kFile}}), {},
        [&](const std::string& name) {
            asked.push_back(name);
            return name == "swap.txt";
        });
    ASSERT_TRUE(outcome.ok) << outcome.problem;
    // The question is asked only for names that already exist, in archive order; "fresh.txt" is
    // written without asking.
    EXPECT_EQ(asked, (std::vector<std::string>{"keep.txt", "swap.txt"}));
    EXPECT_EQ(ReadBytes(Dest() / "keep.txt"), "old keep");
    EXPECT_EQ(ReadBytes(Dest() / "swap.txt"), "new swap");
    EXPECT_EQ(ReadBytes(Dest() / "fresh.txt"), "fresh");
    // The refused file's staged copy is gone too.
    EXPECT_EQ(TreeOf(Dest()), (std::vector<std::string>{"fresh.txt", "keep.txt", "swap.txt"}));
}

TEST_F(UnpackTest, AnExistingLinkIsReplacedNotWrittenThrough) {
    WriteBytes(m_root.Path() / "victim", "victim");
    std::filesystem::create_symlink(m_root.Path() / "victim", Dest() / "a.txt");
    // The callback agrees to replace, so the link itself must give way to a plain file while its
    // target keeps its bytes.
    const auto outcome = Unpack(BuildZip({{"a.txt", "new", kFile}}), {}, [](const std::string&) { return true; });
    ASSERT_TRUE(outcome.ok) << outcome.problem;
    EXPECT_EQ(ReadBytes(m_root.Path() / "victim"), "victim");
    EXPECT_FALSE(std::filesystem::is_symlink(Dest() / "a.txt"));
    EXPECT_EQ(ReadBytes(Dest() / "a.txt"), "new");
}

TEST_F(UnpackTest, AFailureWhilePuttingFilesInPlaceRestoresWhatTheyReplaced) {
    WriteBytes(Dest() / "a.txt", "old a");
    // No file can take the place of a folder, so the last of the three fails.
    std::filesystem::create_directories(Dest() / "b.txt");
    WriteBytes(Dest() / "b.txt" / "inside", "inside");
    // Archive order puts "b.txt" last, so by the time the folder blocks it, "a.txt" has already
    // replaced its old copy and "c.txt" has been placed.
    const auto outcome =
        Unpack(BuildZip({{"a.txt", "new a", kFile}, {"c.txt", "new c", kFile}, {"b.txt", "new b", kFile}}), {},
               [](const std::string&) { return true; });
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.problem.find("b.txt"), std::string::npos) << outcome.problem;
    EXPECT_EQ(ReadBytes(Dest() / "a.txt"), "old a");
    // The tree has no "c.txt" and no staged copies in either folder, and "a.txt" is back with its
    // old bytes.
    EXPECT_EQ(TreeOf(m_root.Path()),
              (std::vector<std::string>{"app/", "app/a.txt", "app/b.txt/", "app/b.txt/inside", "package.zip"}));
}

TEST_F(UnpackTest, ClosingWhileTheQuestionsAreAskedPutsNothingInPlace) {
    WriteBytes(Dest() / "a.txt", "old a");
    WriteBytes(Dest() / "b.txt", "old b");
    WriteBytes(Package(), BuildZip({{"a.txt", "new a", kFile}, {"b.txt", "new b", kFile}, {"c.txt", "new c", kFile}}));
    std::atomic<bool> cancel{false};
    // The flag is raised from inside the question for "b.txt" while the answer stays yes, so only
    // cancellation can stop the replacing.
    const auto outcome = UnpackArchive(
        Package(), Dest(), {},
        [&](const std::string& name) {
            if (name == "b.txt") cancel = true;
            return true;
        },
        &cancel);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(ReadBytes(Dest() / "a.txt"), "old a");
    EXPECT_EQ(ReadBytes(Dest() / "b.txt"), "old b");
    // "c.txt" did not exist before, so nobody was asked about it, yet it must not appear either.
    EXPECT_EQ(TreeOf(Dest()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// One refused archive: `archive` builds the bytes only when the case runs, and `limits` defaults
// to the stock settings.
struct HostileCase {
    std::string what;
    std::function<std::string()> archive;
    // Part of the refusal's reason, which shows that the right check refused it; empty where
    // either of two checks may (the zip reader refuses exact duplicates before ours does).
    std::string reason;
    UpdateSettings limits = {};
};

TEST_F(UnpackTest, HostileArchivesAreRefusedWithNothingWritten) {
    // An absolute path inside the temporary root, used as an entry name and as a link target, so
    // any escape would show in the root's tree.
    const std::string outside = (m_root.Path() / "outside.txt").string();
    UpdateSettings smallTotal;
    // 1 MiB, so the 2 MiB of stored random bytes below exceed the total while their packed and
    // unpacked sizes stay equal.
    smallTotal.max_unpacked_bytes = 1 << 20;
    const std::vector<HostileCase> cases = {
        {"traversal with /",
         [] {
             return BuildZip({{"ok.txt", "ok", kFile}, {"../outside.txt", "x", kFile}});
         },
         "parent-folder"},
        {"traversal with \\",
         [] {
             return BuildZip({{"ok.txt", "ok", kFile}, {"..\\outside.txt", "x", kFile}});
         },
         "parent-folder"},
        {"traversal inside a path",
         [] {
             return BuildZip({{"a/b/../../../outside.txt", "x", kFile}});
         },
         "parent-folder"},
        {"absolute path",
         [&] {
             return BuildZip({{outside, "x", kFile}});
         },
         "absolute"},
        {"absolute path with \\",
         [] {
             return BuildZip({{"\\outside.txt", "x", kFile}});
         },
         "absolute"},
        {"drive path",
         [] {
             return BuildZip({{"C:\\outside.txt", "x", kFile}});
         },
         "drive"},
        {"drive-relative path",
         [] {
             return BuildZip({{"c:outside.txt", "x", kFile}});
         },
         "drive"},
        {"a name that is a dot",
         [] {
             return BuildZip({{"ok.txt", "ok", kFile}, {"a/.", "x", kFile}});
         },
         "folder reference"},
        {"symbolic link",
         [&] {
             return BuildZip({{"ok.txt", "ok", kFile}, {"link.txt", outside, 0120777}});
         },
         "link"},
        {"character device",
         [] {
             return BuildZip({{"dev.txt", "", 0020666}});
         },
         "special file"},
        {"named pipe",
         [] {
             return BuildZip({{"fifo.txt", "", 0010644}});
         },
         "special file"},
        {"zip bomb",
         [] {
             // Thirty MiB of zeros deflate to a tiny fraction of that size, which the ratio check
             // refuses.
             return BuildZip({{"ok.txt", "ok", kFile}, {"bomb.txt", std::string(30 << 20, '\0'), kFile}});
         },
         "times its size"},
        {"over the total cap",
         [] {
             return BuildZip({{"big.bin", RandomBytes(2 << 20), kFile, false}});
         },
         "bytes", smallTotal},
        {"overlapping entries",
         [] {
             // Two central names both point at local entry 0, whose own header names only "a.txt".
             return BuildRawZip({{"a.txt", "data"}}, {{"a.txt", 0}, {"b.txt", 0}});
         },
         "inconsistent"},
        {"duplicate names",
         [] {
             // With an empty reason, find returns 0, so any refusal passes the reason check.
             return BuildRawZip({{"x.txt", "one"}, {"x.txt", "two"}}, {{"x.txt", 0}, {"x.txt", 1}});
         },
         ""},
        {"names equal once flattened",
         [] {
             // Flattened, both become "x.txt" apart from case, and the clash must be refused.
             return BuildZip({{"a/x.txt", "one", kFile}, {"b/X.TXT", "two", kFile}});
         },
         "two entries"},
        {"100,000 entries",
         [] {
             std::vector<testing::ZipEntrySpec> entries;
             // Each entry is empty and stored, so the archive stays small while the count goes
             // over the limit.
             for (int i = 0; i < 100000; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", "", kFile, false});
             return BuildZip(entries);
         },
         "entries, more than"},
        {"truncated",
         [] {
             const std::string whole = BuildZip({{"a.txt", RandomBytes(4000), kFile}, {"b.txt", "b", kFile}});
             // Cutting the bytes in half loses the central directory and end record at the tail.
             return whole.substr(0, whole.size() / 2);
         },
         "Not a zip archive"},
        {"a damaged second entry",
         [] {
             // The first file unpacks in full before the second fails its checksum; it must
             // not stay behind.
             std::string whole =
                 BuildZip({{"a.txt", "first file", kFile, false}, {"b.txt", "second file", kFile, false}});
             // The entries are stored, so the text appears in the archive as written; toggling the
             // 0x20 bit changes one letter's case and the checksum no longer matches.
             whole[whole.find("second file")] ^= 0x20;
             return whole;
         },
         "CRC"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = Unpack(c.archive(), c.limits);
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.problem.empty());
        EXPECT_NE(outcome.problem.find(c.reason), std::string::npos) << outcome.problem;
        // Only the target folder and the package remain: nothing was written inside "app" or
        // beside it.
        EXPECT_EQ(TreeOf(m_root.Path()), (std::vector<std::string>{"app/", "package.zip"}));
    }
}

TEST_F(UnpackTest, ALinkMadeByTheZipCommandIsRefused) {
    const auto work = m_root.Path() / "work";
    std::filesystem::create_directories(work);
    // A real link to a system file, which the zip command stores as a link because of --symlinks.
    std::filesystem::create_symlink("/etc/passwd", work / "passwd.txt");
    WriteBytes(work / "ok.txt", "ok");
    const std::string command = "cd '" + work.string() + "' && zip -q --symlinks ../made.zip ok.txt passwd.txt";
    // Needs the zip command on the path; the test stops here if it is missing or fails.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string archive = ReadBytes(m_root.Path() / "made.zip");
    // The work folder and made.zip are removed before unpacking, so the tree check sees only what
    // the unpacker wrote.
    std::filesystem::remove_all(work);
    std::filesystem::remove(m_root.Path() / "made.zip");
    const auto outcome = Unpack(archive);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.problem.find("link"), std::string::npos) << outcome.problem;
    EXPECT_TRUE(TreeOf(Dest()).empty());
}

TEST(EntryName, BareNamesAndStoredPaths) {
    // Bare names may hold non-ASCII letters, spaces, a leading dot, and a colon after the second
    // character. "C:" and "C:a" read as drives, and a NUL inside the string is refused.
    for (const char* bare : {"velmora-1.1", "a.txt", "名字.bin", "with space", ".hidden", "ab:c"}) {
        EXPECT_EQ(BareNameProblem(bare), std::nullopt) << bare;
    }
    for (const std::string& notBare :
         std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "/a", "C:", "C:a", std::string("a\0b", 3)}) {
        EXPECT_NE(BareNameProblem(notBare), std::nullopt) << notBare;
    }
    // Stored paths may use either separator and may hold dots inside a part, like "a..b.txt" or
    // "..a". A whole ".." part, a leading separator, a drive prefix and the empty path are
    // refused.
    for (const char* fine : {"a.txt", "a/b/c.txt", "a\\b.txt", "./a.txt", "a..b.txt", "..a/b.txt", "a/"}) {
        EXPECT_EQ(StoredPathProblem(fine), std::nullopt) << fine;
    }
    for (const char* hostile : {"", "..", "../a", "a/../b", "a\\..\\b", "a/..", "/a", "\\a", "C:/a", "z:a"}) {
        EXPECT_NE(StoredPathProblem(hostile), std::nullopt) << hostile;
    }
}

TEST(EntryName, TheSelectionPatternTakesPathsWithADot) {
    for (const char* selected : {"a.txt", "dir.d/data", "A.B", ".x", "x.", "a/b/c.TXT"}) {
        // "*" crosses "/", so the dot may sit anywhere in the path, even first or last.
        EXPECT_TRUE(WildcardMatch("*.*", selected)) << selected;
    }
    for (const char* skipped : {"README", "dir/file", ""}) EXPECT_FALSE(WildcardMatch("*.*", skipped)) << skipped;
    // Matching ignores case and is anchored at the end, so a trailing ".bak" fails "*.txt".
    EXPECT_TRUE(WildcardMatch("*.TXT", "a/b.txt"));
    EXPECT_FALSE(WildcardMatch("*.txt", "a.txt.bak"));
}

}  // namespace
}  // namespace velmora::update
