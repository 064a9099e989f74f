/*
 * Checks OpenWrittenFile, which opens a file by name only if it is still the file recorded in a
 * WrittenFile: a plain file with the same device and inode numbers and the same content digest.
 * The first test changes the file after recording it and expects each change refused with its own
 * reason; the changes swap, rewrite, remove or replace the file. The second shows that the
 * descriptor from a successful open keeps running the checked bytes after the name is pointed
 * elsewhere.
 */
#include "update/writtenfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixturecatalogue.h"
#include "platform/process.h"
#include "zipfixtures.h"

namespace velmora::update {
namespace {

using namespace std::chrono_literals;
using server::testing::TempDir;
using testing::ReadBytes;
using testing::WriteBytes;

// `path` as a WrittenFile, taken as the unpacker takes it: the file it is now, and `bytes`.
WrittenFile Written(const std::filesystem::path& path, const std::string& bytes) {
    // lstat records the identity of the name itself, not of anything a link there would lead to.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot examine " + path.string());
    ContentDigest digest;
    // The bytes go in as two Add calls, as a reader feeding chunks would; the unchanged case
    // passes only if that gives the digest OpenWrittenFile gets from the file.
    digest.Add(bytes.substr(0, 3));
    digest.Add(bytes.substr(3));
    return {path.filename().string(),
            {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
            digest.Finish()};
}

struct Change {
    std::string what;
    std::function<void(const std::filesystem::path& program, const std::filesystem::path& folder)> apply;
    std::string reason;  // part of the refusal; empty: the file still opens
};

TEST(WrittenFile, OpensOnlyTheSameFileWithTheSameContent) {
    const std::string bytes = "#!/bin/sh\necho new version\n";
    const std::vector<Change> cases = {
        {"nothing", [](const auto&, const auto&) {}, ""},
        {"a link to it at its name",
         [](const auto& program, const auto& folder) {
             // The original moves aside and a link takes its name, so identity and content behind
             // the link still match; the open must refuse to follow the link.
             std::filesystem::rename(program, folder / "elsewhere");
             std::filesystem::create_symlink(folder / "elsewhere", program);
         },
         "cannot be opened"},
        {"a copy of it put in its place",
         [&](const auto& program, const auto& folder) {
             WriteBytes(folder / "copy", bytes);
             // Same bytes under a new inode, so only the identity check can tell it apart.
             std::filesystem::rename(folder / "copy", program);
         },
         "no longer the file"},
        {"other bytes written into it",
         [](const auto& program, const auto&) { WriteBytes(program, "#!/bin/sh\nevil\n"); }, "no longer holds"},
        {"one byte added", [&](const auto& program, const auto&) { WriteBytes(program, bytes + "\n"); },
         "no longer holds"},
        {"removed", [](const auto& program, const auto&) { std::filesystem::remove(program); }, "cannot be opened"},
        {"a pipe in its place",
         [](const auto& program, const auto&) {
             std::filesystem::remove(program);
             ASSERT_EQ(mkfifo(program.c_str(), 0600), 0);
         },
         "not a plain file"},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::filesystem::path program = folder.Path() / "velmora-1.1.bin";
        WriteBytes(program, bytes);
        const WrittenFile written = Written(program, bytes);
        // The record is taken first, then the change is made, and only then must the open judge
        // the file against the record.
        c.apply(program, folder.Path());
        std::string problem;
        const auto opened = OpenWrittenFile(program, written, &problem);
        if (c.reason.empty()) {
            ASSERT_TRUE(opened) << problem;
            EXPECT_GE(opened->Fd(), 0);
        } else {
            EXPECT_FALSE(opened);
            EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        }
    }
}

TEST(WrittenFile, WhatStartsIsTheFileThatWasCheckedWhateverItsNameLeadsToByThen) {
    TempDir folder;
    const std::filesystem::path program = folder.Path() / "velmora-1.1.bin";
    const std::filesystem::path marker = folder.Path() / "marker";
    auto script = [&](const std::string& who) {
        return "#!/bin/sh\necho '" + who + "' $# > '" + marker.string() + "'\n";
    };
    WriteBytes(program, script("checked"));
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::string problem;
    const auto opened = OpenWrittenFile(program, Written(program, script("checked")), &problem);
    ASSERT_TRUE(opened) << problem;

    // After the open succeeds, a different script is renamed onto the same name; the open
    // descriptor still refers to the checked file.
    WriteBytes(folder.Path() / "other", script("swapped in"));
    std::filesystem::permissions(folder.Path() / "other", std::filesystem::perms::owner_all);
    std::filesystem::rename(folder.Path() / "other", program);
    // The expected marker "checked 0" shows that the checked script ran, not the one now at its
    // name, and that it got no positional arguments.
    ASSERT_TRUE(platform::StartDetachedFile(opened->Fd(), {program.string()}, &problem)) << problem;
    // Polled until the script's one line is whole; a bound, not a measurement.
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    auto written = [&] {
        // The marker counts as whole only once it ends in a newline, so a half-written line cannot
        // end the wait early.
        return std::filesystem::exists(marker) && !ReadBytes(marker).empty() && ReadBytes(marker).back() == '\n';
    };
    while (!written() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ReadBytes(marker), "checked 0\n");
}

}  // namespace
}  // namespace velmora::update
