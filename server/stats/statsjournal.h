#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stats/pendingevents.h"

namespace velmora::server {

// Events written to a shared store together, under (instance id, sequence).
struct StatsBatch {
    std::int64_t sequence = 0;
    std::vector<StatsEvent> events;
};

// An instance's own record of the events it answered but has not seen in a shared store yet,
// so that an instance killed between answering a click and writing its batch still gets it
// counted, exactly once, when it starts again.
//
// Every event is appended with one write before its click is answered; once that write has
// returned the kernel holds the bytes, so they outlive the process however it ends (not a
// power cut: nothing is synced). When events become a batch a line closing the batch is
// appended before the batch is sent, so a restart sends the same events under the same key
// and the store drops a batch it already has. The file starts with a line holding the
// instance's id, which therefore stays the same across restarts, and the sequence to go on
// from. A last line without its line end (the process killed mid-write) is ignored.
//
// A lock on a file beside the journal (flock, released by the kernel when the process ends)
// keeps a second running instance from taking the same journal and id.
//
// Not thread-safe: its owner serialises the calls.
class StatsJournal final {
public:
    // What an earlier run left: the batches it formed, in order, and the events after them.
    struct Contents {
        std::vector<StatsBatch> batches;
        std::vector<StatsEvent> unbatched;
        std::int64_t nextSequence = 1;
    };

    StatsJournal() = default;
    ~StatsJournal();
    StatsJournal(const StatsJournal&) = delete;
    StatsJournal& operator=(const StatsJournal&) = delete;

    // Locks the journal at `path` and reads what it holds, or makes a new one with a new
    // instance id when there is none. nullopt, with the reason on `error`, when another
    // process holds it, or it cannot be read or made, or it is not a journal.
    std::optional<Contents> Open(const std::filesystem::path& path, std::string* error);

    const std::string& InstanceId() const { return m_instance; }
    const std::filesystem::path& Path() const { return m_path; }

    // One event, in a single write; false when it could not be written.
    bool Append(const StatsEvent& event);
    // Closes a batch: the events appended since the last closed batch are batch `sequence`.
    bool CloseBatch(std::int64_t sequence);
    // Replaces the journal by one that holds only `batches` (still to be written, closed) and
    // `unbatched`, going on from `nextSequence`: what the store has is dropped. A new file
    // renamed over the old, so a kill at any moment leaves one or the other whole.
    bool Rewrite(std::int64_t nextSequence, std::span<const StatsBatch> batches, std::span<const StatsEvent> unbatched);

private:
    void Close();

    std::filesystem::path m_path;
    std::string m_instance;
    int m_lockFd = -1;
    int m_fd = -1;  // the journal, opened for appending
};

// The journal's name for an instance listening on `host`:`port`, so that instances on one
// machine keep journals of their own.
std::string StatsJournalName(const std::string& host, std::uint16_t port);

}  // namespace velmora::server
