/*
 * Tests ParseWindowArguments, which reads the window program's arguments before Qt starts. An
 * empty result means the window should start; a code means the arguments have been answered and
 * the program should end with that code. Parse collects both streams and passes the version "1.0".
 * Qt's own options pass through silently, help and version print to standard output with 0, and
 * anything else is wrong usage, reported on standard error with 2.
 */
#include "cmdline/windowoptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::cmdline {
namespace {

struct Outcome {
    std::optional<int> code;
    std::string out;
    std::string err;
};

Outcome Parse(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const auto code = ParseWindowArguments(args, "1.0", out, err);
    return {code, out.str(), err.str()};
}

// Joins the arguments for failure messages.
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) text += arg + " ";
    return text;
}

// Qt options pass in both the single- and double-dash forms, with separate or attached values;
// everything after --webEngineArgs is left unread, so its --help prints nothing.
TEST(WindowOptions, QtsOwnOptionsStartTheWindow) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-platform", "offscreen"},
        {"--platform", "offscreen"},
        {"-style=fusion", "-reverse"},
        {"-qwindowgeometry", "800x600", "-stylesheet", "skin.qss"},
        // The web engine's words are not read, even where they look like ours.
        {"--webEngineArgs", "--no-sandbox", "--help"},
    };
    for (const auto& args : cases) {
        const Outcome run = Parse(args);
        EXPECT_FALSE(run.code.has_value()) << Joined(args);
        EXPECT_EQ(run.out + run.err, "") << Joined(args);
    }
}

// Help works after Qt options and lists them too, as the "-platform NAME" case shows; the version
// line is built from the version string passed in.
TEST(WindowOptions, HelpAndVersionPrintAndEndWithoutQt) {
    const struct {
        std::vector<std::string> args;
        const char* text;
    } cases[] = {
        {{"--help"}, "usage: velmora [OPTIONS]"},
        {{"-h"}, "usage: velmora [OPTIONS]"},
        {{"-platform", "xcb", "--help"}, "-platform NAME"},
        {{"--version"}, "velmora 1.0\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = Parse(c.args);
        EXPECT_EQ(run.code, 0) << Joined(c.args);
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << Joined(c.args);
    }
}

// An unknown option, a bare file name, and a value attached to --version or --help are all refused
// with 2.
TEST(WindowOptions, AnythingElseIsWrongUsage) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "--bogus"},           {{"-platform", "offscreen", "--bogus"}, "--bogus"},
        {{"catalogue.db"}, "catalogue.db"}, {{"--version=2"}, "version was given"},
        {{"--help=yes"}, "help was given"},
    };
    for (const auto& c : cases) {
        const Outcome run = Parse(c.args);
        EXPECT_EQ(run.code, 2) << Joined(c.args);
        EXPECT_EQ(run.out, "") << Joined(c.args);
        ASSERT_FALSE(run.err.empty()) << Joined(c.args);
        // Only the first line of standard error is checked; it must start with "velmora: " and
        // name the fault.
        const std::string reason = run.err.substr(0, run.err.find('\n'));
        EXPECT_TRUE(reason.starts_with("velmora: ")) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

}  // namespace
}  // namespace velmora::cmdline
