#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::platform {

// Starts `argv[0]` (a full path, not searched for) with these arguments and does not wait
// for it. The program runs detached: in a session of its own, with its standard streams on
// /dev/null and no other inherited descriptor, default signal handling and no blocked
// signals, and it is not a child of this process, so it outlives this process and is never
// left as a zombie. False, with a reason, when it could not be started (for instance the file
// is missing or not executable).
bool StartDetached(const std::vector<std::string>& argv, std::string* error);

// Starts the program file open for reading at `fd`, as StartDetached does, but without a
// name to look up (fexecve): what runs is the file that was opened and checked, whatever its
// name leads to by then. `argv[0]` is only the name the program is given. The descriptor is
// not passed on, except to a "#!" script, whose interpreter reads the script through it.
bool StartDetachedFile(int fd, const std::vector<std::string>& argv, std::string* error);

// The file of the running program, found through /proc/self/exe; empty when unknown.
// TODO: Windows versions of both (CreateProcess with DETACHED_PROCESS, GetModuleFileName);
// this file and the staged-file helpers are POSIX only.
std::filesystem::path OwnProgramFile();

}  // namespace velmora::platform
