#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::fuzz {

// The fuzzer's bytes as text; the byte values are kept as they are.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of its own under the system temp folder, for the readers that need a file.
// Removed with everything in it by the destructor, so a run leaves nothing behind.
class TempFolder final {
public:
    explicit TempFolder(std::string_view purpose);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Removes everything inside, so each input starts from an empty folder.
    void Empty() const;

private:
    std::filesystem::path m_path;
};

// Writes `bytes` to `path`, replacing the file; false when it cannot.
bool WriteBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmora::fuzz
