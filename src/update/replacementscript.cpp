#include "update/replacementscript.h"

namespace velmora::update {
namespace {

#ifdef _WIN32
// Inside double quotes only the percent sign is still special to the batch interpreter.
std::string BatchQuoted(const std::filesystem::path& path) {
    std::string quoted = "\"";
    for (const char c : path.string()) {
        quoted += c;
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
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}
#endif

}  // namespace

std::string ReplacementScript(const std::filesystem::path& old_program, const std::filesystem::path& script) {
    const std::string tries = std::to_string(kScriptTries);
    const std::string pause = std::to_string(kScriptPauseSeconds);
#ifdef _WIN32
    // ping is the pause: it needs no console, unlike timeout, and the script runs hidden.
    const std::string old = BatchQuoted(old_program);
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
           BatchQuoted(script) + "\r\n";
#else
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
           ShellQuoted(script) + "\n";
#endif
}

}  // namespace velmora::update
