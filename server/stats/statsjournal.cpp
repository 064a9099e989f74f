#include "stats/statsjournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/fileio.h"
#include "stats/pendingevents.h"
#include "text/numbertext.h"

namespace velmora::server {

namespace {

constexpr std::string_view kHeader = "velmora-service statistics journal\t";
// A journal holds at most the events waiting for the store, which refuses clicks past a
// million of them; a file past this is not one this program wrote.
constexpr std::size_t kMostBytes = std::size_t{1} << 30;

std::string BatchLine(std::int64_t sequence) { return "B\t" + std::to_string(sequence) + '\n'; }

std::string Describe(const std::filesystem::path& path, const char* what) {
    return "statistics journal " + path.string() + ": " + what + ": " + std::strerror(errno);
}

// The header's instance id and next sequence, from "<id>\t<sequence>".
bool ParseHeader(std::string_view rest, std::string* instance, std::int64_t* nextSequence) {
    const std::size_t tab = rest.find('\t');
    if (tab == 0 || tab == std::string_view::npos) return false;
    *instance = std::string(rest.substr(0, tab));
    return ParseInt64(rest.substr(tab + 1), nextSequence) && *nextSequence >= 1 &&
           std::all_of(instance->begin(), instance->end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

StatsJournal::~StatsJournal() { Close(); }

void StatsJournal::Close() {
    if (m_fd >= 0) ::close(m_fd);
    // Closing the lock's descriptor releases the lock.
    if (m_lockFd >= 0) ::close(m_lockFd);
    m_fd = -1;
    m_lockFd = -1;
}

std::optional<StatsJournal::Contents> StatsJournal::Open(const std::filesystem::path& path, std::string* error) {
    Close();
    m_path = path;
    // A file of its own for the lock: the journal itself is replaced by renames, which a lock
    // on it would not survive.
    const std::string lockPath = path.string() + ".lock";
    m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        *error = Describe(lockPath, "cannot open its lock");
        return std::nullopt;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK
                     ? "statistics journal " + path.string() +
                           " is in use by another running instance; each instance needs a journal of its own"
                     : Describe(lockPath, "cannot lock it");
        Close();
        return std::nullopt;
    }

    Contents contents;
    std::string readError;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        m_instance = NewStatsToken();
    } else {
        const auto bytes = platform::ReadFileCapped(path, kMostBytes, &readError);
        if (!bytes) {
            *error = "cannot read the statistics journal " + path.string() + ": " + readError;
            Close();
            return std::nullopt;
        }
        const std::string_view text(*bytes);
        const std::size_t headerEnd = text.find('\n');
        if (!text.starts_with(kHeader) || headerEnd == std::string_view::npos ||
            !ParseHeader(text.substr(kHeader.size(), headerEnd - kHeader.size()), &m_instance,
                         &contents.nextSequence)) {
            *error = path.string() + " is not a statistics journal";
            Close();
            return std::nullopt;
        }
        // Only whole lines: a line without its end was cut short by a kill mid-write, and its
        // first part could read as another event.
        for (std::size_t start = headerEnd + 1, end; (end = text.find('\n', start)) != std::string_view::npos;
             start = end + 1) {
            const std::string_view line = text.substr(start, end - start);
            std::int64_t sequence = 0;
            if (line.starts_with("B\t") && ParseInt64(line.substr(2), &sequence)) {
                if (!contents.unbatched.empty()) {
                    contents.batches.push_back({sequence, std::move(contents.unbatched)});
                    contents.unbatched.clear();
                }
                contents.nextSequence = std::max(contents.nextSequence, sequence + 1);
            } else if (auto event = ParseStatsEventLine(line)) {
                contents.unbatched.push_back(std::move(*event));
            }
        }
    }
    // Written again at once: a new journal gets its header, and an old one loses a cut-short
    // last line before anything is appended behind it.
    if (!Rewrite(contents.nextSequence, contents.batches, contents.unbatched)) {
        *error = Describe(path, "cannot write it");
        Close();
        return std::nullopt;
    }
    return contents;
}

bool StatsJournal::Append(const StatsEvent& event) {
    const std::string line = StatsEventLine(event);
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (written == line.size()) return true;
    // A part of the line (a full disk) must not run into the next one: it is cut off again.
    struct stat info {};
    if (written > 0 && (::fstat(m_fd, &info) != 0 || ::ftruncate(m_fd, info.st_size - static_cast<off_t>(written)))) {
        // The journal can no longer be trusted to keep lines apart: nothing more is appended
        // until a rewrite makes a new one.
        ::close(m_fd);
        m_fd = -1;
    }
    return false;
}

bool StatsJournal::CloseBatch(std::int64_t sequence) { return m_fd >= 0 && WriteAll(m_fd, BatchLine(sequence)); }

bool StatsJournal::Rewrite(std::int64_t nextSequence, std::span<const StatsBatch> batches,
                           std::span<const StatsEvent> unbatched) {
    std::string text = std::string(kHeader) + m_instance + '\t' + std::to_string(nextSequence) + '\n';
    for (const StatsBatch& batch : batches) {
        for (const StatsEvent& event : batch.events) text += StatsEventLine(event);
        text += BatchLine(batch.sequence);
    }
    for (const StatsEvent& event : unbatched) text += StatsEventLine(event);

    // Under the lock no other process writes this name; one a killed rewrite left is stale.
    const std::string staged = m_path.string() + ".new";
    ::unlink(staged.c_str());
    // Opened for appending and kept: after the rename it is the journal.
    const int fd = ::open(staged.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (!WriteAll(fd, text) || ::rename(staged.c_str(), m_path.c_str()) != 0) {
        ::close(fd);
        ::unlink(staged.c_str());
        return false;
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    return true;
}

std::string StatsJournalName(const std::string& host, std::uint16_t port) {
    std::string name = "statistics-";
    for (char c : host) name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return name + '-' + std::to_string(port) + ".journal";
}

}  // namespace velmora::server
