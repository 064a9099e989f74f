#include "update/unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>

#include "platform/stagedfile.h"
#include "platform/ziparchive.h"
#include "update/entryname.h"
#include "update/programfolder.h"

namespace velmora::update {
namespace {

constexpr const char* kSelection = "*.*";
constexpr std::uint8_t kDosReadOnly = 0x01;
constexpr std::uint8_t kDosFolder = 0x10;

struct PlannedFile {
    std::uint64_t index = 0;
    std::string name;
    std::uint64_t size = 0;
    unsigned permissions = 0644;
};

std::string Lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// First pass: the whole archive is judged before a single byte is written. Fills `plan`
// with the files to unpack; the reason when the archive is refused.
std::optional<std::string> PlanFiles(platform::ZipArchive& archive, std::uint64_t count, std::uint64_t packedBytes,
                                     const UpdateSettings& limits, std::vector<PlannedFile>& plan) {
    std::string error;
    std::set<std::string> names;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto entry = archive.Entry(i, &error);
        if (!entry) return error;
        const std::string& path = entry->name;
        if (auto problem = StoredPathProblem(path)) return "entry \"" + path + "\": " + *problem;
        bool folder = NamesFolder(path);
        if (entry->unixMode) {
            const std::uint32_t type = *entry->unixMode & S_IFMT;
            if (type == S_IFDIR) {
                folder = true;
            } else if (type != S_IFREG && type != 0) {
                return "entry \"" + path + "\" is a link or a special file";
            }
        } else if ((entry->dosAttributes & kDosFolder) != 0) {
            folder = true;
        }
        if (folder || !WildcardMatch(kSelection, path)) continue;
        const std::string name(BareNameOf(path));
        if (auto problem = BareNameProblem(name)) return "entry \"" + path + "\": " + *problem;
        if (entry->encrypted) return "entry \"" + path + "\" is encrypted";
        // Compared without case too: on a case-blind file system both would land in one file.
        if (!names.insert(Lowered(name)).second) return "two entries unpack to \"" + name + "\"";
        if (entry->size > limits.max_unpacked_bytes - total) {
            return "the archive unpacks to more than " + std::to_string(limits.max_unpacked_bytes) + " bytes";
        }
        total += entry->size;
        PlannedFile file{i, name, entry->size, 0644};
        if (entry->unixMode) {
            file.permissions = *entry->unixMode & 0777;
        } else if ((entry->dosAttributes & kDosReadOnly) != 0) {
            file.permissions = 0444;
        }
        plan.push_back(std::move(file));
    }
    // When the product would overflow, no total can exceed it.
    const std::uint64_t ratio = limits.max_unpack_ratio;
    if (ratio > 0 && packedBytes <= UINT64_MAX / ratio && total > packedBytes * ratio) {
        return "the archive unpacks to more than " + std::to_string(limits.max_unpack_ratio) + " times its size";
    }
    return std::nullopt;
}

// Second pass: every file in full under a temporary name in `dest_folder`. The reason when
// one cannot be written or the update is cancelled.
std::optional<std::string> StageFiles(platform::ZipArchive& archive, const std::vector<PlannedFile>& plan,
                                      const std::filesystem::path& dest_folder, const std::atomic<bool>* cancel,
                                      std::vector<platform::StagedFile>& staged, std::vector<WrittenFile>& written) {
    std::error_code ec;
    std::string error;
    std::filesystem::create_directories(dest_folder, ec);
    staged.reserve(plan.size());
    written.reserve(plan.size());
    for (const PlannedFile& file : plan) {
        if (Cancelled(cancel)) return "cancelled";
        auto target = platform::StagedFile::Create(dest_folder, file.name, &error);
        if (!target) return error;
        ContentDigest digest;
        const bool read = archive.ReadEntry(
            file.index, file.size,
            [&](std::string_view bytes) {
                digest.Add(bytes);
                return !Cancelled(cancel) && target->Write(bytes);
            },
            &error);
        if (!read) return Cancelled(cancel) ? "cancelled" : "\"" + file.name + "\": " + error;
        if (!target->Finish(file.permissions)) return "cannot write \"" + file.name + "\"";
        written.push_back({file.name, target->Identity(), digest.Finish()});
        staged.push_back(std::move(*target));
    }
    return std::nullopt;
}

// The files put into place so far, with what each of them replaced: a file that is replaced
// is first kept under a second name (a hard link, so its own name never stands empty), and
// unless Keep is called, destruction puts the folder back as it was, newest first.
class PlacedFiles final {
public:
    PlacedFiles() = default;
    PlacedFiles(const PlacedFiles&) = delete;
    PlacedFiles& operator=(const PlacedFiles&) = delete;
    ~PlacedFiles() {
        for (auto it = m_placed.rbegin(); it != m_placed.rend(); ++it) {
            if (m_kept) {
                if (!it->replaced.empty()) unlink(it->replaced.c_str());
            } else if (it->replaced.empty()) {
                unlink(it->target.c_str());
            } else {
                rename(it->replaced.c_str(), it->target.c_str());
            }
        }
    }

    bool Place(platform::StagedFile& file, const std::filesystem::path& target, std::string* error) {
        Placed placed{target, {}};
        struct stat existing {};
        if (lstat(target.c_str(), &existing) == 0) {
            // Beside the staged file, whose name is new and unique: link never writes over.
            placed.replaced = file.Path().string() + std::string(kKeptSuffix);
            if (linkat(AT_FDCWD, target.c_str(), AT_FDCWD, placed.replaced.c_str(), 0) != 0) {
                if (error) *error = "cannot keep " + target.string() + " while it is replaced: " + std::strerror(errno);
                return false;
            }
        }
        if (!file.CommitAs(target, error)) {
            if (!placed.replaced.empty()) unlink(placed.replaced.c_str());
            return false;
        }
        m_placed.push_back(std::move(placed));
        return true;
    }

    // Every file is in place: what they replaced goes for good.
    void Keep() { m_kept = true; }

private:
    struct Placed {
        std::filesystem::path target;
        std::filesystem::path replaced;  // empty when the file replaced nothing
    };
    std::vector<Placed> m_placed;
    bool m_kept = false;
};

}  // namespace

UnpackOutcome UnpackArchive(const std::filesystem::path& package, const std::filesystem::path& dest_folder,
                            const UpdateSettings& limits, const std::function<bool(const std::string&)>& replace,
                            const std::atomic<bool>* cancel) {
    UnpackOutcome outcome;
    auto fail = [&](std::string problem) {
        outcome.ok = false;
        outcome.problem = std::move(problem);
        outcome.written.clear();
        outcome.files.clear();
        return outcome;
    };
    try {
        std::error_code ec;
        const auto packedBytes = std::filesystem::file_size(package, ec);
        if (ec) return fail("cannot read " + package.string() + ": " + ec.message());
        platform::ZipArchive archive;
        std::string error;
        if (!archive.Open(package, &error)) return fail(error);
        const std::uint64_t count = archive.EntryCount();
        if (count > limits.max_entries) {
            return fail("the archive has " + std::to_string(count) + " entries, more than " +
                        std::to_string(limits.max_entries));
        }

        std::vector<PlannedFile> plan;
        if (auto problem = PlanFiles(archive, count, packedBytes, limits, plan)) return fail(*problem);
        std::vector<platform::StagedFile> staged;
        std::vector<WrittenFile> written;
        if (auto problem = StageFiles(archive, plan, dest_folder, cancel, staged, written)) return fail(*problem);

        // Every question before the first rename, so that the folder changes in one short run
        // rather than while a question waits for the user.
        std::vector<bool> wanted;
        wanted.reserve(plan.size());
        for (const PlannedFile& file : plan) {
            const auto status = std::filesystem::symlink_status(dest_folder / file.name, ec);
            wanted.push_back(!std::filesystem::exists(status) || (replace && replace(file.name)));
        }
        if (Cancelled(cancel)) return fail("cancelled");

        // Last: into place, all or nothing.
        PlacedFiles placed;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            if (!wanted[i]) continue;
            if (!placed.Place(staged[i], dest_folder / plan[i].name, &error)) return fail(error);
            outcome.written.push_back(plan[i].name);
            outcome.files.push_back(std::move(written[i]));
        }
        placed.Keep();
        outcome.ok = true;
        return outcome;
    } catch (const std::exception& e) {
        return fail(std::string("cannot unpack: ") + e.what());
    } catch (...) {
        return fail("cannot unpack");
    }
}

}  // namespace velmora::update
