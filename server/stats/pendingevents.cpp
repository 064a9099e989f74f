/*
 * Keeps statistics events that could not be stored yet in an append-only text file. The file
 * starts with a header line made of a fixed prefix and a random token, followed by one line per
 * event. StatsEventLine and ParseStatsEventLine convert between events and lines. Append writes a
 * new file's header and first event together, Exists ends an unfinished last line before the next
 * append, and Read returns the token, each parsed event with the offset just past its line, and
 * the file's size. Every open uses O_NOFOLLOW.
 */
#include "stats/pendingevents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <random>
#include <string_view>

#include "platform/fileio.h"
#include "platform/hextext.h"
#include "platform/urltext.h"
#include "text/numbertext.h"

namespace velmora::server {

namespace {

// The token follows this prefix directly, then a line end.
constexpr std::string_view kHeader = "velmora-service pending statistics ";
// Far more than a night of clicks during an import; a file past this is not read back.
constexpr std::size_t kMostBytes = std::size_t{1} << 30;

}  // namespace

// Draws four 32-bit words and splits each one into 4 bytes, low byte first, giving the 16 bytes
// that are hex-encoded.
std::string NewStatsToken() {
    std::random_device device;
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t word = device();
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>((word >> (8 * k)) & 0xFF);
    }
    return platform::HexEncode(bytes);
}

// Fields are separated by tabs: kind, time, pid, then the item id or shop, then a click's request
// id. An item click at 100 for pid "p1" with item 42 gives "I\t100\tp1\t42\n".
std::string StatsEventLine(const StatsEvent& event) {
    std::string line(1, static_cast<char>(event.kind));
    line += '\t' + std::to_string(event.at) + '\t' + platform::UrlComponentEncode(event.pid);
    if (event.kind == StatsEvent::Kind::ItemClick) line += '\t' + std::to_string(event.numIid);
    if (event.kind == StatsEvent::Kind::ShopClick) line += '\t' + platform::UrlComponentEncode(event.shop);
    if (event.kind != StatsEvent::Kind::Load && !event.requestId.empty()) {
        line += '\t' + platform::UrlComponentEncode(event.requestId);
    }
    return line + '\n';
}

std::optional<StatsEvent> ParseStatsEventLine(std::string_view line) {
    // Splits the line into at most 5 fields. Because `start <= size` is allowed, a trailing tab
    // yields an empty last field. An empty line yields a single field and is refused.
    std::array<std::string_view, 5> fields{};
    std::size_t count = 0;
    std::size_t start = 0;
    for (; start <= line.size() && count < fields.size(); ++count) {
        const std::size_t tab = std::min(line.find('\t', start), line.size());
        fields[count] = line.substr(start, tab - start);
        start = tab + 1;
    }
    // More fields than any event has: not a line this program wrote.
    if (start <= line.size() || count < 3 || fields[0].size() != 1) return std::nullopt;
    StatsEvent event;
    // Any character is cast here; one that is not a known kind falls through to the default case
    // and is refused.
    event.kind = static_cast<StatsEvent::Kind>(fields[0][0]);
    const auto pid = platform::PercentDecode(fields[2]);
    if (!ParseInt64(fields[1], &event.at) || !pid) return std::nullopt;
    event.pid = *pid;
    switch (event.kind) {
        case StatsEvent::Kind::Load:
            // A load with any field past the pid is refused, so a load never carries a request id.
            return count == 3 ? std::optional(event) : std::nullopt;
        case StatsEvent::Kind::ItemClick:
            if (count < 4 || !ParseInt64(fields[3], &event.numIid)) return std::nullopt;
            break;
        case StatsEvent::Kind::ShopClick: {
            const auto shop = count >= 4 ? platform::PercentDecode(fields[3]) : std::nullopt;
            if (!shop) return std::nullopt;
            event.shop = *shop;
            break;
        }
        default:
            return std::nullopt;
    }
    if (count == 5) {
        auto requestId = platform::PercentDecode(fields[4]);
        // An empty id is refused because the writer leaves the field out instead of writing it
        // empty.
        if (!requestId || requestId->empty()) return std::nullopt;
        event.requestId = std::move(*requestId);
    }
    return event;
}

// Retries short writes and EINTR. On any other error it returns false, and part of `bytes` may
// already be written.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

// Closes its descriptor on destruction. It cannot be copied, so each descriptor is closed exactly
// once, and a negative value (a failed open) is never closed.
class FileDescriptor final {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

PendingEvents::PendingEvents(std::filesystem::path path) : m_path(std::move(path)) {}

bool PendingEvents::Exists() {
    // Opened for writing, not just checked, because a newline may need to be added. O_APPEND makes
    // that write land at the end. Any open failure, not only absence, returns false.
    const FileDescriptor file(::open(m_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0) return false;
    struct stat info {};
    char last = '\n';
    if (::fstat(file.Get(), &info) == 0 && info.st_size > 0 && ::pread(file.Get(), &last, 1, info.st_size - 1) == 1 &&
        last != '\n') {
        WriteAll(file.Get(), "\n");
    }
    return true;
}

bool PendingEvents::Append(const StatsEvent& event) {
    std::string bytes = StatsEventLine(event);
    // The first open does not create the file, and only ENOENT leads on to creating one; any other
    // failure returns false.
    FileDescriptor file(::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0) {
        if (errno != ENOENT) return false;
        // A new file: its header goes out in the same write as its first event.
        FileDescriptor created(
            ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (created.Get() < 0) return false;
        return WriteAll(created.Get(), std::string(kHeader) + NewStatsToken() + "\n" + bytes);
    }
    return WriteAll(file.Get(), bytes);
}

std::optional<PendingEvents::Contents> PendingEvents::Read() const {
    std::string error;
    // A missing file, an unreadable one or one larger than the cap gives nullopt.
    const auto bytes = platform::ReadFileCapped(m_path, kMostBytes, &error);
    if (!bytes) return std::nullopt;
    const std::string_view text(*bytes);
    const std::size_t headerEnd = text.find('\n');
    if (!text.starts_with(kHeader) || headerEnd == std::string_view::npos) return std::nullopt;
    Contents contents;
    contents.token = std::string(text.substr(kHeader.size(), headerEnd - kHeader.size()));
    // `size` counts every byte, including an unfinished tail. With a 68-byte header line, the
    // event "L\t5\tp\n" is recorded with offset 74.
    contents.size = text.size();
    for (std::size_t start = headerEnd + 1; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) break;  // an append cut short
        // A line that does not parse is skipped, but `start` still moves past it, so later offsets
        // stay exact.
        if (auto event = ParseStatsEventLine(text.substr(start, end - start))) {
            contents.events.emplace_back(std::move(*event), end + 1);
        }
        start = end + 1;
    }
    return contents;
}

void PendingEvents::Remove() {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
}

void PendingEvents::SetAside() {
    std::error_code ec;
    // A failed rename is ignored through the error code.
    std::filesystem::rename(m_path, m_path.string() + ".unreadable", ec);
}

}  // namespace velmora::server
