#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::update {

// How often, and how far apart, the script tries to remove the old program file before it
// gives up: the file goes as soon as the old process lets go of it (at once on Linux, where
// a running program's file may be unlinked), and a file that cannot be removed at all (no
// rights) must not keep a process spinning forever.
inline constexpr int kScriptTries = 15;
inline constexpr int kScriptPauseSeconds = 1;

// The text of the script that removes `old_program` and then `script` itself with the folder
// it lies in, all named by their full paths so that the script works from any folder: a
// POSIX shell script for /bin/sh, or on Windows a batch file.
std::string ReplacementScript(const std::filesystem::path& old_program, const std::filesystem::path& script);

// Writes that script as kScriptName into a new folder of its own inside `parent`, and answers
// the script's path, or nullopt with a reason. The folder is made by mkdtemp and the script
// created exclusively, so both are new, this user's alone, and named by no one else: a file
// that someone else keeps under the script's name (a user's own update.sh, or a link planted
// there) is never written over or removed. On failure nothing is left behind.
std::optional<std::filesystem::path> CreateReplacementScript(const std::filesystem::path& old_program,
                                                             const std::filesystem::path& parent, std::string* error);

}  // namespace velmora::update
