/*
 * Gives each fuzzer a scratch folder under the system temp folder and writes input bytes to files
 * in it; filesystem errors land in error codes and are ignored, never thrown.
 */
#include "fuzzsupport.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace velmora::fuzz {

TempFolder::TempFolder(std::string_view purpose) {
    // The process id keeps two fuzzers of one target (or a fuzzer and its merge step) apart.
    m_path = std::filesystem::temp_directory_path() /
             ("velmora-fuzz-" + std::string(purpose) + "-" + std::to_string(::getpid()));
    std::error_code ec;
    // Clears whatever a finished run with the same purpose and process id left behind.
    std::filesystem::remove_all(m_path, ec);
    std::filesystem::create_directories(m_path, ec);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void TempFolder::Empty() const {
    std::error_code ec;
    // On error this overload yields an empty range, so nothing is removed.
    for (const auto& entry : std::filesystem::directory_iterator(m_path, ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
}

bool WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // False if the file failed to open or the write failed.
    return static_cast<bool>(out);
}

}  // namespace velmora::fuzz
