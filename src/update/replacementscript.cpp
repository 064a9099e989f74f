/*
 * Builds and writes a script that deletes the old program file and then removes itself and its own
 * folder. ReplacementScript quotes each path for the target interpreter. Its loop makes up to
 * kScriptTries attempts, pausing between them. CreateReplacementScript makes a fresh folder with
 * mkdtemp and creates the script there exclusively with mode 0700. If writing or closing fails, it
 * removes both the script and the folder again.
 */
#include "update/replacementscript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "update/updatesettings.h"

namespace velmora::update {
namespace {

#ifdef _WIN32
// Inside double quotes only the percent sign is still special to the batch interpreter.
std::string BatchQuoted(const std::filesystem::path& path) {
    std::string quoted = "\"";
    for (const char c : path.string()) {
        quoted += c;
        // Each percent sign is doubled so the interpreter does not expand it, e.g. a%b is written
        // as a%%b inside the quotes.
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}
#else
// Single quotes keep every byte literal, line breaks included; a quote inside is closed,
// escaped and reopened.
std::string ShellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : path.string()) {
        if (c == '\'') {
            // The quote is closed, an escaped quote is added, and the quote is reopened, so a path
            // it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}
#endif

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        // A write interrupted by a signal is retried. A short write drops the bytes already
        // written and loops, while zero or another error fails.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::string ReplacementScript(const std::filesystem::path& old_program, const std::filesystem::path& script) {
    const std::string tries = std::to_string(kScriptTries);
    const std::string pause = std::to_string(kScriptPauseSeconds);
#ifdef _WIN32
    // ping is the pause: it needs no console, unlike timeout, and the script runs hidden.
    const std::string old = BatchQuoted(old_program);
    // ping -n is given kScriptPauseSeconds + 1 because its echoes are about a second apart with
    // the first sent at once, so 2 echoes wait about 1 second.
    return "@echo off\r\n"
           "set tries=0\r\n"
           ":loop\r\n"
           "del " +
           old +
           "\r\n"
           "if not exist " +
           old +
           " goto done\r\n"
           "set /a tries+=1\r\n"
           "if %tries% geq " +
           tries +
           " goto done\r\n"
           "ping -n " +
           std::to_string(kScriptPauseSeconds + 1) +
           " 127.0.0.1 >nul\r\n"
           "goto loop\r\n"
           ":done\r\n"
           "del " +
           BatchQuoted(script) + " & rmdir " + BatchQuoted(script.parent_path()) + "\r\n";
#else
    // The loop ends early only when the path neither exists nor is a link. The extra -L test is
    // needed because -e follows links, so a dangling link would otherwise look gone.
    return "#!/bin/sh\n"
           "old=" +
           ShellQuoted(old_program) +
           "\n"
           "tries=0\n"
           "while [ \"$tries\" -lt " +
           tries +
           " ]; do\n"
           "    rm -f -- \"$old\"\n"
           "    if [ ! -e \"$old\" ] && [ ! -L \"$old\" ]; then break; fi\n"
           "    tries=$((tries + 1))\n"
           "    sleep " +
           pause +
           "\n"
           "done\n"
           "rm -f -- " +
           ShellQuoted(script) + "\nrmdir -- " + ShellQuoted(script.parent_path()) + "\n";
#endif
}

std::optional<std::filesystem::path> CreateReplacementScript(const std::filesystem::path& old_program,
                                                             const std::filesystem::path& parent, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return std::nullopt;
    };
    std::error_code ec;
    // mkdtemp replaces the six X characters in a writable buffer. absolute keeps the paths written
    // into the script independent of the current folder.
    const std::string pattern = std::filesystem::absolute(parent / "velmora-update-XXXXXX", ec).string();
    if (ec) return fail("cannot name a folder in " + parent.string());
    std::vector<char> folderName(pattern.begin(), pattern.end());
    folderName.push_back('\0');
    if (mkdtemp(folderName.data()) == nullptr) return fail("cannot make a folder in " + parent.string());
    const std::filesystem::path folder(folderName.data());
    const std::filesystem::path script = folder / kScriptName;
    const int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool written = fd >= 0 && WriteAll(fd, ReplacementScript(old_program, script));
    // A failing close counts as a failed write, so the half-written script is removed.
    if (fd >= 0 && close(fd) != 0) written = false;
    if (!written) {
        fail("cannot write " + script.string());
        unlink(script.c_str());
        rmdir(folder.c_str());
        return std::nullopt;
    }
    return script;
}

}  // namespace velmora::update
