#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "update/updatesettings.h"
#include "update/writtenfile.h"

namespace velmora::update {

struct UnpackOutcome {
    bool ok = false;
    std::string problem;               // why not, when !ok
    std::vector<std::string> written;  // bare names put into the folder, in archive order
    std::vector<WrittenFile> files;    // the same files, as they were written
};

// Unpacks the entries of a zip archive whose stored path matches "*.*" into `dest_folder`,
// each under its bare name, with the stored permission bits (never set-id bits). Folder
// entries are skipped. `replace` is asked, with the bare name, for each file that already
// exists; false keeps the old file.
//
// The whole archive is checked before anything is written, and refused if any entry is
// hostile: a path that is absolute, has a drive or a ".." folder; a link, device, pipe or
// socket; an encrypted entry; two selected entries with one bare name; more entries than
// allowed, or more unpacked bytes than the caps allow. Every file is then unpacked under a
// temporary name, every question asked, and only then are they renamed into place. What a
// file replaces is kept until all are in place and put back when one fails, so a failure
// leaves the folder as it was: no file, whole or partial, of the archive, and none of its
// files lost. `cancel` stops the work between pieces, and before the renames.
UnpackOutcome UnpackArchive(const std::filesystem::path& package, const std::filesystem::path& dest_folder,
                            const UpdateSettings& limits, const std::function<bool(const std::string&)>& replace,
                            const std::atomic<bool>* cancel);

}  // namespace velmora::update
