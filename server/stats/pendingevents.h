#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server {

// A statistics page load or an affiliate click, as the statistics record it.
struct StatsEvent {
    enum class Kind : char { Load = 'L', ItemClick = 'I', ShopClick = 'S' };
    Kind kind = Kind::Load;
    std::string pid;          // empty for a load without a publisher
    std::int64_t numIid = 0;  // of an item click
    std::string shop;         // of a shop click
    std::int64_t at = 0;      // Unix seconds
    // Of a click that a balancer may send to several instances: the id it gave the request,
    // the same on every copy. Empty when there is none.
    std::string requestId;

    bool operator==(const StatsEvent&) const = default;

    // A click on an item (with its id) or on a shop (without one), and a statistics-page load:
    // the one place that knows which fields each kind carries, for every store.
    static StatsEvent Click(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop,
                            std::int64_t at, std::string_view requestId = {}) {
        return {numIid ? Kind::ItemClick : Kind::ShopClick,
                std::string(pid),
                numIid.value_or(0),
                std::string(shop),
                at,
                std::string(requestId)};
    }
    static StatsEvent Load(std::string_view pid, std::int64_t at) {
        return {Kind::Load, std::string(pid), 0, {}, at, {}};
    }
};

// 128 random bits in hex: what tells one pending file or one journal's instance from another.
std::string NewStatsToken();

// One event as a line of text, ending in a line end; the same without the line end back.
// Text fields are percent-encoded, so a line holds no tab or line end of its own. A click's
// request id, when it has one, is a last field of its own, so a click without one is the same
// line as before ids existed and those lines still read. Lines that do not parse (another
// program's, or cut short) give nullopt.
std::string StatsEventLine(const StatsEvent& event);
std::optional<StatsEvent> ParseStatsEventLine(std::string_view line);

// Writes all of `bytes` at the open file's offset, retrying short writes and interruptions.
bool WriteAll(int fd, std::string_view bytes);

// Events the database could not take when they happened (another process, an import, held
// its write lock), kept in a file beside it until it can. A click is acknowledged to its
// client only once it is in the database or in this file, and the file outlives the
// process, so a click that was redirected is recorded even across a stop or a crash.
//
// The file starts with a line naming it by a random token; the database remembers, in the
// same transaction that stores the events, how far into which file it has taken them, so
// events are stored once even when the process dies between storing them and removing
// the file. One line per event follows, written with a single append.
//
// Not thread-safe: its owner serialises the calls.
class PendingEvents final {
public:
    explicit PendingEvents(std::filesystem::path path);

    // Whether the file exists. A last line that an interrupted append left unfinished is
    // ended here, so that the next append starts a line of its own.
    bool Exists();
    // Appends `event`, creating the file when there is none; false when it cannot be written.
    bool Append(const StatsEvent& event);

    struct Contents {
        std::string token;
        // Each event with the byte offset just past its line.
        std::vector<std::pair<StatsEvent, std::uint64_t>> events;
        std::uint64_t size = 0;
    };
    // The file's token and whole lines; nullopt when it cannot be read. Lines that do not
    // parse are skipped.
    std::optional<Contents> Read() const;
    void Remove();
    // Renames the file to the same name with ".unreadable" added.
    void SetAside();

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace velmora::server
