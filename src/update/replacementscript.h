#pragma once

#include <filesystem>
#include <string>

namespace velmora::update {

// How often, and how far apart, the script tries to remove the old program file before it
// gives up: the file goes as soon as the old process lets go of it (at once on Linux, where
// a running program's file may be unlinked), and a file that cannot be removed at all (no
// rights) must not keep a process spinning forever.
inline constexpr int kScriptTries = 15;
inline constexpr int kScriptPauseSeconds = 1;

// The text of the script that removes `old_program` and then `script` itself, both named by
// their full paths so that the script works from any folder: a POSIX shell script for
// /bin/sh, or on Windows a batch file.
std::string ReplacementScript(const std::filesystem::path& old_program, const std::filesystem::path& script);

}  // namespace velmora::update
