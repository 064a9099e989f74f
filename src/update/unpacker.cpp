#include "update/unpacker.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <set>

#include "platform/stagedfile.h"
#include "platform/ziparchive.h"
#include "update/entryname.h"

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

}  // namespace

UnpackOutcome UnpackArchive(const std::filesystem::path& package, const std::filesystem::path& dest_folder,
                            const UpdateSettings& limits, const std::function<bool(const std::string&)>& replace,
                            const std::atomic<bool>* cancel) {
    UnpackOutcome outcome;
    auto fail = [&](std::string problem) {
        outcome.ok = false;
        outcome.problem = std::move(problem);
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

        // First pass: the whole archive is judged before a single byte is written.
        std::vector<PlannedFile> plan;
        std::set<std::string> names;
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto entry = archive.Entry(i, &error);
            if (!entry) return fail(error);
            const std::string& path = entry->name;
            if (auto problem = StoredPathProblem(path)) return fail("entry \"" + path + "\": " + *problem);
            bool folder = NamesFolder(path);
            if (entry->unixMode) {
                const std::uint32_t type = *entry->unixMode & S_IFMT;
                if (type == S_IFDIR) {
                    folder = true;
                } else if (type != S_IFREG && type != 0) {
                    return fail("entry \"" + path + "\" is a link or a special file");
                }
            } else if ((entry->dosAttributes & kDosFolder) != 0) {
                folder = true;
            }
            if (folder || !WildcardMatch(kSelection, path)) continue;
            const std::string name(BareNameOf(path));
            if (auto problem = BareNameProblem(name)) return fail("entry \"" + path + "\": " + *problem);
            if (entry->encrypted) return fail("entry \"" + path + "\" is encrypted");
            // Compared without case too: on a case-blind file system both would land in one file.
            if (!names.insert(Lowered(name)).second) return fail("two entries unpack to \"" + name + "\"");
            if (entry->size > limits.max_unpacked_bytes - total) {
                return fail("the archive unpacks to more than " + std::to_string(limits.max_unpacked_bytes) + " bytes");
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
            return fail("the archive unpacks to more than " + std::to_string(limits.max_unpack_ratio) +
                        " times its size");
        }

        // Second pass: every file in full under a temporary name.
        std::filesystem::create_directories(dest_folder, ec);
        std::vector<platform::StagedFile> staged;
        staged.reserve(plan.size());
        for (const PlannedFile& file : plan) {
            if (Cancelled(cancel)) return fail("cancelled");
            auto target = platform::StagedFile::Create(dest_folder, file.name, &error);
            if (!target) return fail(error);
            const bool read = archive.ReadEntry(
                file.index, file.size,
                [&](std::string_view bytes) { return !Cancelled(cancel) && target->Write(bytes); }, &error);
            if (!read) return fail(Cancelled(cancel) ? "cancelled" : "\"" + file.name + "\": " + error);
            if (!target->Finish(file.permissions)) return fail("cannot write \"" + file.name + "\"");
            staged.push_back(std::move(*target));
        }

        // Last: into place, asking before an existing file is replaced.
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const std::filesystem::path final = dest_folder / plan[i].name;
            const auto status = std::filesystem::symlink_status(final, ec);
            if (std::filesystem::exists(status) && !(replace && replace(plan[i].name))) continue;
            if (!staged[i].CommitAs(final, &error)) return fail(error);
            outcome.written.push_back(plan[i].name);
        }
        outcome.ok = true;
        return outcome;
    } catch (const std::exception& e) {
        return fail(std::string("cannot unpack: ") + e.what());
    } catch (...) {
        return fail("cannot unpack");
    }
}

}  // namespace velmora::update
