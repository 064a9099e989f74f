#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "userdata/result.h"
#include "userdata/selectionlist.h"

namespace velmora::userdata {

// The keywords the user searched for, kept across restarts in the same file as the selection
// list (and with the same guarantees): the most recent first, each once (searching for one
// again moves it to the front; keywords compare byte for byte, so "abc" and "ABC" are two),
// at most `capacity` of them (the oldest fall off).
class KeywordHistory final {
public:
    static constexpr std::size_t kDefaultCapacity = 50;

    static Result<KeywordHistory> Open(const std::filesystem::path& file, std::size_t capacity = kDefaultCapacity,
                                       OpenMode mode = OpenMode::CreateIfMissing);

    KeywordHistory(KeywordHistory&&) noexcept;
    KeywordHistory& operator=(KeywordHistory&&) noexcept;
    KeywordHistory(const KeywordHistory&) = delete;
    KeywordHistory& operator=(const KeywordHistory&) = delete;
    ~KeywordHistory();

    // Puts the keyword first. An empty keyword is not kept (and is no Error).
    Status Remember(std::string_view keyword);
    // The most recent first, at most `capacity`.
    Result<std::vector<std::string>> Recent() const;
    Status Clear();

private:
    KeywordHistory(std::unique_ptr<detail::Database> db, std::size_t capacity);

    std::unique_ptr<detail::Database> m_db;
    std::size_t m_capacity = kDefaultCapacity;
};

}  // namespace velmora::userdata
