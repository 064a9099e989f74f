/*
 * Drives RunProgram in process, with string streams standing in for standard output and error, and
 * checks exit codes and exact text. Help and version succeed with status 0 and write only to
 * standard output. Wrong usage gives status 2, a reason line and then the usage line on the error
 * stream. An exception escaping a command gives status 1 and one line. Further cases check that
 * the two spellings of option values agree, that the first load reads the index `generate` saved,
 * and how the default database path follows the environment. Tests that set the global
 * CatalogueIndex load-step hook reset it to nullptr before they end, so later loads are not
 * affected.
 */
#include "commands/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../../../fixtures/scopedenv.h"
#include "fixturecatalogue.h"
#include "index/catalogueindex.h"

namespace velmora::server {
namespace {

// What the item step of the index load throws in the case being run.
int g_throwKind = 0;

// Acts only at the "items" step and passes every other step through. g_throwKind picks the thrown
// type: 0 gives std::bad_alloc, 1 gives a std::runtime_error with a message, and any other value
// gives a plain int. One hook thus covers a memory failure, a described standard error and an
// exception of no standard type.
void ThrowAtItems(std::string_view step) {
    if (step != "items") return;
    if (g_throwKind == 0) throw std::bad_alloc();
    if (g_throwKind == 1) throw std::runtime_error("disk on fire");
    throw 7;
}

TEST(Program, AnErrorThatEscapesACommandIsOneLineAndStatusOne) {
    testing::TempDir dir;
    testing::WriteFixtureDatabase(dir.Path() / "c.db");
    // Installed before the loop, so each serve run below fails while loading the catalogue's
    // items.
    CatalogueIndex::SetLoadStepHook(ThrowAtItems);
    struct Case {
        int kind;
        const char* err;
    };
    // Each thrown type maps to one fixed line with the program-name prefix. bad_alloc becomes a
    // memory message, the runtime_error keeps its what() text, and the int becomes a generic line.
    const std::vector<Case> cases = {
        {0, "velmora-service: not enough memory to load the catalogue\n"},
        {1, "velmora-service: disk on fire\n"},
        {2, "velmora-service: unexpected error\n"},
    };
    for (const Case& c : cases) {
        g_throwKind = c.kind;
        std::ostringstream out;
        std::ostringstream err;
        int status = -1;
        // The exception must end as a status inside RunProgram, not escape to the test. Port 0
        // lets the system choose any free port.
        EXPECT_NO_THROW(
            status = RunProgram({"serve", "--db", (dir.Path() / "c.db").string(), "--listen", "127.0.0.1:0"}, out, err))
            << c.err;
        EXPECT_EQ(status, 1) << c.err;
        EXPECT_EQ(err.str(), c.err);
        // No case writes anything to standard output; the message goes only to the error stream.
        EXPECT_EQ(out.str(), "");
    }
    // Reset so later loads in this process run without the throwing hook.
    CatalogueIndex::SetLoadStepHook(nullptr);
}

// Exit code and the full text of both streams from one in-process run. The code starts at -1, so
// an unset value is never mistaken for 0, 1 or 2.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

Outcome RunService(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunProgram(args, out, err);
    return {code, out.str(), err.str()};
}

// Space-joined arguments, used only in failure messages; each argument is followed by a space,
// including the last.
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += arg + " ";
    return text;
}

TEST(ProgramCommandLine, HelpOnEveryCommandGoesToStandardOutput) {
    const struct {
        std::vector<std::string> args;
        const char* usage;
    } cases[] = {
        {{"--help"}, "usage: velmora-service [OPTIONS] COMMAND\n"},
        {{"help"}, "usage: velmora-service [OPTIONS] COMMAND\n"},
        {{"serve", "--help"}, "usage: velmora-service serve [OPTIONS]\n"},
        {{"serve", "--db", "x.db", "-h"}, "usage: velmora-service serve [OPTIONS]\n"},
        {{"generate", "--help"}, "usage: velmora-service generate [OPTIONS]\n"},
        {{"import", "--help"}, "usage: velmora-service import [OPTIONS] list\n"},
        {{"publish", "--help"}, "usage: velmora-service publish [OPTIONS]\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = RunService(c.args);
        // Help counts as success even after other options, as in "serve --db x.db -h". find is
        // used rather than equality because the help text goes on past the usage line.
        EXPECT_EQ(run.code, 0) << Joined(c.args);
        EXPECT_NE(run.out.find(c.usage), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << Joined(c.args);
    }
    // The program's help names its commands; each command's help names its options.
    const std::string program = RunService({"--help"}).out;
    // Commands are listed indented by two spaces and followed by a space, so a command name
    // elsewhere in the prose does not satisfy the check.
    for (const char* command : {"serve", "generate", "import", "publish"}) {
        EXPECT_NE(program.find(std::string("  ") + command + " "), std::string::npos) << command;
    }
    EXPECT_NE(RunService({"serve", "--help"}).out.find("--reply-cache N"), std::string::npos);
    // --store URL appears in the help of all four commands.
    for (const char* command : {"serve", "generate", "import", "publish"}) {
        EXPECT_NE(RunService({command, "--help"}).out.find("--store URL"), std::string::npos) << command;
    }
}

TEST(ProgramCommandLine, WrongUsageIsAReasonAndTheUsageLineWithStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"--bogus"}, "--bogus"},
        {{"serve", "--bogus"}, "--bogus"},
        {{"serve", "stray"}, "stray"},
        {{"serve", "--db"}, "--db"},
        {{"serve", "--threads", "many"}, "--threads"},
        {{"serve", "--threads", "257"}, "--threads"},
        {{"serve", "--timeout", "0"}, "--timeout"},
        {{"serve", "--listen", "8686"}, "HOST:PORT"},
        {{"serve", "--listen", "h:65536"}, "HOST:PORT"},
        {{"serve", "--public-url", "ftp://h/"}, "http or https"},
        {{"generate", "--seed", "-1", "--db", "x.db"}, "--seed"},
        {{"generate", "--db", ""}, "--db: needs a value"},
        {{"import", "", "--db", "x.db"}, "list"},
        {{"import", "--db", "x.db"}, "list is required"},
        {{"import", "a.csv", "b.csv", "--db", "x.db"}, "b.csv"},
        {{"publish", "--version", "v1", "--file", "f.zip"}, "--package is required"},
        {{"publish", "--version"}, "--version"},
    };
    // Reasons are matched only as substrings. For example "--threads" covers both the non-number
    // "many" and the rejected 257, and "8686" fails because it has no host, so the reason names
    // HOST:PORT.
    for (const auto& c : cases) {
        const Outcome run = RunService(c.args);
        EXPECT_EQ(run.code, 2) << Joined(c.args);
        EXPECT_EQ(run.out, "") << Joined(c.args);
        const std::size_t lineEnd = run.err.find('\n');
        // ASSERT ends the whole test if any case writes no newline, because the substr calls below
        // need a line end.
        ASSERT_NE(lineEnd, std::string::npos) << Joined(c.args);
        const std::string reason = run.err.substr(0, lineEnd);
        EXPECT_TRUE(reason.starts_with("velmora-service")) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The text after the reason line must begin with the usage line.
        EXPECT_TRUE(run.err.substr(lineEnd + 1).starts_with("usage: velmora-service")) << run.err;
    }
}

TEST(ProgramCommandLine, AnswersVersion) {
    const Outcome run = RunService({"--version"});
    EXPECT_EQ(run.code, 0);
    // The top-level --version prints the program name and the build's VELMORA_VERSION.
    EXPECT_EQ(run.out, "velmora-service " VELMORA_VERSION "\n");
    EXPECT_EQ(run.err, "");
    // A command's own --version (the release to publish) is still that command's.
    EXPECT_NE(RunService({"publish", "--version"}).err.find("--version"), std::string::npos);
}

// Each pair spells the same options with and without "="; the outcome must be the same, and
// the value must have reached the check that the case trips.
TEST(ProgramCommandLine, BothSpellingsOfAValueMeanTheSame) {
    testing::TempDir dir;
    const std::string db = (dir.Path() / "g.db").string();
    const struct {
        std::vector<std::string> spaced;
        std::vector<std::string> joined;
        int code;
        const char* text;
    } cases[] = {
        {{"serve", "--threads", "0"}, {"serve", "--threads=0"}, 2, "--threads"},
        {{"serve", "--listen", "nowhere"}, {"serve", "--listen=nowhere"}, 2, "HOST:PORT"},
        {{"publish", "--version", "v1'1", "--package", "p", "--file", "f.zip"},
         {"publish", "--version=v1'1", "--package=p", "--file=f.zip"},
         2,
         "the version must"},
        {{"generate", "--items", "40", "--seed", "3", "--db", db},
         {"generate", "--items=40", "--seed=3", "--db=" + db},
         0,
         "generating 40 items (seed 3)"},
        // A repeated option keeps its last value.
        {{"generate", "--items", "5", "--db", db, "--items", "40", "--seed", "3"},
         {"generate", "--items=5", "--items=40", "--seed=3", "--db=" + db},
         0,
         "generating 40 items (seed 3)"},
    };
    // Both spellings must give the same code and byte-identical streams. The generate cases reuse
    // one database path, so the joined run has to succeed after the spaced run has already written
    // it.
    for (const auto& c : cases) {
        const Outcome spaced = RunService(c.spaced);
        const Outcome joined = RunService(c.joined);
        EXPECT_EQ(spaced.code, c.code) << Joined(c.spaced) << spaced.err;
        EXPECT_EQ(joined.code, c.code) << Joined(c.joined) << joined.err;
        EXPECT_EQ(spaced.out, joined.out) << Joined(c.joined);
        EXPECT_EQ(spaced.err, joined.err) << Joined(c.joined);
        EXPECT_NE((spaced.out + spaced.err).find(c.text), std::string::npos) << spaced.out << spaced.err;
    }
}

// Step names the load hook sees in SavesTheIndexTheFirstStartReads; cleared before the load.
std::vector<std::string> g_loadSteps;

// The first start after `generate` reads the index generate saved, without building it.
TEST(ProgramGenerate, SavesTheIndexTheFirstStartReads) {
    testing::TempDir dir;
    const std::string db = (dir.Path() / "g.db").string();
    const Outcome run = RunService({"generate", "--items", "200", "--db", db});
    ASSERT_EQ(run.code, 0) << run.err;
    // The saved index path is the database path with ".index" appended.
    EXPECT_NE(run.out.find("index saved to " + db + ".index"), std::string::npos) << run.out;

    g_loadSteps.clear();
    // A load from the saved file passes the "snapshot" step and never reaches "items", which is
    // the step that builds the index.
    CatalogueIndex::SetLoadStepHook([](std::string_view step) { g_loadSteps.emplace_back(step); });
    const auto index = testing::LoadFixtureIndex(db);
    CatalogueIndex::SetLoadStepHook(nullptr);
    // 200 matches the --items value that generate was given.
    EXPECT_EQ(index->ItemCount(), 200u);
    EXPECT_NE(std::find(g_loadSteps.begin(), g_loadSteps.end(), "snapshot"), g_loadSteps.end());
    EXPECT_EQ(std::find(g_loadSteps.begin(), g_loadSteps.end(), "items"), g_loadSteps.end()) << "built again";
}

using velmora::testing::ScopedEnv;

// Without --db the commands use the user's data folder, made on first use and shown in the
// help; they never fall back to the current folder.
TEST(ProgramDefaultDatabase, IsInTheUsersDataFolderAndShownInTheHelp) {
    testing::TempDir dir;
    const std::string data = (dir.Path() / "data").string();
    // STATE_DIRECTORY is cleared because, as the next test shows, it takes priority over
    // XDG_DATA_HOME.
    const ScopedEnv state("STATE_DIRECTORY", nullptr);
    const ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
    const ScopedEnv home("HOME", dir.Path().c_str());
    // Expected default: XDG_DATA_HOME, then "velmora", then catalogue.db.
    const std::filesystem::path db = dir.Path() / "data" / "velmora" / "catalogue.db";

    for (const char* command : {"serve", "generate", "import", "publish"}) {
        const Outcome help = RunService({command, "--help"});
        // Every command's help shows the resolved default path.
        EXPECT_NE(help.out.find("(default " + db.string() + ")"), std::string::npos) << help.out;
    }
    const Outcome generated = RunService({"generate", "--items", "40"});
    ASSERT_EQ(generated.code, 0) << generated.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(db));
    struct stat folder {};
    ASSERT_EQ(::stat(db.parent_path().c_str(), &folder), 0);
    // 0077 selects the group and other permission bits, and all of them must be clear. A folder
    // made 0700 passes; 0755 would fail.
    EXPECT_EQ(folder.st_mode & 0077, 0u) << "the data folder is the user's own";
}

TEST(ProgramDefaultDatabase, IsTheStateFolderUnderSystemd) {
    testing::TempDir dir;
    const ScopedEnv state("STATE_DIRECTORY", dir.Path().c_str());
    const ScopedEnv xdg("XDG_DATA_HOME", (dir.Path() / "elsewhere").c_str());
    const Outcome generated = RunService({"generate", "--items", "40"});
    ASSERT_EQ(generated.code, 0) << generated.err;
    // Under STATE_DIRECTORY the database sits directly in that folder, and the XDG folder is not
    // even created.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "catalogue.db"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "elsewhere"));
}

TEST(ProgramDefaultDatabase, IsRequiredWhenNoFolderIsNamed) {
    testing::TempDir dir;
    const ScopedEnv state("STATE_DIRECTORY", nullptr);
    const ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    const ScopedEnv home("HOME", nullptr);
    // Run from an empty folder, so a database made in the current folder would show.
    const std::filesystem::path was = std::filesystem::current_path();
    // The working directory is shared by the whole process, so it is restored right after the run
    // and before any expectation.
    std::filesystem::current_path(dir.Path());
    const Outcome generated = RunService({"generate", "--items", "40"});
    std::filesystem::current_path(was);
    // With no folder named by the environment, generate refuses with usage status 2, and the empty
    // current folder shows that nothing was written there.
    EXPECT_EQ(generated.code, 2);
    EXPECT_NE(generated.err.find("--db is required"), std::string::npos) << generated.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace velmora::server
