#include "index/indexsnapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "catalogue/catalogue.h"
#include "index/hugepages.h"
#include "index/rankings.h"

namespace velmora::server::index {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'I', 'D', 'X', 0, 1};
// Bumped whenever the layout or the meaning of a section changes.
constexpr std::uint32_t kFormatVersion = 2;
// Written as is and compared on reading, so a file from a machine of the other byte order
// is refused rather than misread.
constexpr std::uint32_t kByteOrderMark = 0x01020304u;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A fast 64-bit checksum of the byte stream, the same however the stream is cut into calls:
// a truncated or damaged file fails it before any of its contents is believed. Not a
// defence against a crafted file; the structural checks after reading are.
class Checksum final {
public:
    void Add(const void* bytes, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        std::size_t k = 0;
        // Complete a word begun by the previous call first.
        while (m_pendingBytes != 0 && k < size) Take(p[k++]);
        for (; k + 8 <= size; k += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + k, 8);
            Mix(word);
        }
        while (k < size) Take(p[k++]);
    }
    std::uint64_t Value() const {
        Checksum end = *this;
        end.Mix(end.m_pending ^ (std::uint64_t{end.m_pendingBytes} << 60));
        return end.m_hash;
    }

private:
    void Take(unsigned char byte) {
        m_pending |= std::uint64_t{byte} << (8 * m_pendingBytes);
        if (++m_pendingBytes == 8) {
            Mix(m_pending);
            m_pending = 0;
            m_pendingBytes = 0;
        }
    }
    void Mix(std::uint64_t word) {
        m_hash ^= word;
        m_hash *= 0x9E3779B97F4A7C15ull;
        m_hash ^= m_hash >> 29;
    }
    std::uint64_t m_hash = 0x243F6A8885A308D3ull;
    std::uint64_t m_pending = 0;
    unsigned m_pendingBytes = 0;
};

class Writer final {
public:
    explicit Writer(std::FILE* file) : m_file(file) {}
    template <typename T>
    void Value(const T& value) {
        Bytes(&value, sizeof(T));
    }
    template <typename T>
    bool Section(const std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        Value(static_cast<std::uint64_t>(values.size()));
        Bytes(values.data(), values.size() * sizeof(T));
        return m_ok;
    }
    bool Section(const std::string& text) {
        Value(static_cast<std::uint64_t>(text.size()));
        Bytes(text.data(), text.size());
        return m_ok;
    }
    bool Finish() {
        Value(m_sum.Value());
        return m_ok;
    }

private:
    void Bytes(const void* data, std::size_t size) {
        m_sum.Add(data, size);
        if (m_ok && size > 0) m_ok = std::fwrite(data, 1, size, m_file) == size;
    }
    std::FILE* m_file;
    Checksum m_sum;
    bool m_ok = true;
};

class Reader final {
public:
    Reader(std::FILE* file, std::uint64_t fileSize) : m_file(file), m_left(fileSize) {}
    template <typename T>
    bool Value(T& value) {
        return Bytes(&value, sizeof(T));
    }
    // A length is checked against what is left of the file before anything is allocated, so
    // a damaged length cannot ask for more memory than the file could fill.
    template <typename T>
    bool Section(std::vector<T>& values) {
        std::uint64_t count = 0;
        if (!Value(count) || count > m_left / sizeof(T)) return false;
        values.clear();
        values.shrink_to_fit();
        values.reserve(static_cast<std::size_t>(count));
        AdviseHugePages(values.data(), values.capacity() * sizeof(T));
        return Chunks(static_cast<std::size_t>(count) * sizeof(T), [&](const unsigned char* bytes, std::size_t size) {
            const auto* first = reinterpret_cast<const T*>(bytes);
            values.insert(values.end(), first, first + size / sizeof(T));
        });
    }
    bool Section(std::string& text) {
        std::uint64_t count = 0;
        if (!Value(count) || count > m_left) return false;
        text.clear();
        text.shrink_to_fit();
        text.reserve(static_cast<std::size_t>(count));
        AdviseHugePages(text.data(), text.capacity());
        return Chunks(static_cast<std::size_t>(count), [&](const unsigned char* bytes, std::size_t size) {
            text.append(reinterpret_cast<const char*>(bytes), size);
        });
    }
    bool Finish() {
        const std::uint64_t expected = m_sum.Value();
        std::uint64_t stored = 0;
        return Bytes(&stored, sizeof stored) && stored == expected && m_left == 0;
    }

private:
    // Reads through a small buffer that stays in the cache and appends from it: reading
    // straight into a resized array would first fill the whole array with zeros, one more
    // pass over a few hundred megabytes of fresh memory.
    template <typename Append>
    bool Chunks(std::size_t size, Append append) {
        alignas(8) unsigned char buffer[64 * 1024];
        while (size > 0) {
            const std::size_t step = std::min(size, sizeof buffer);
            if (!Bytes(buffer, step)) return false;
            append(buffer, step);
            size -= step;
        }
        return true;
    }

    bool Bytes(void* data, std::size_t size) {
        if (size > m_left) return false;
        if (size > 0 && std::fread(data, 1, size, m_file) != size) return false;
        m_left -= size;
        m_sum.Add(data, size);
        return true;
    }
    std::FILE* m_file;
    std::uint64_t m_left;
    Checksum m_sum;
};

// Every saved array, in file order; one list for both directions so they cannot disagree.
template <typename Io, typename Data, typename Extra>
bool Sections(Io& io, Data& d, Extra& extra) {
    bool ok = io.Section(d.numIid) && io.Section(d.titleBytes) && io.Section(d.titleStart) && io.Section(d.arena) &&
              io.Section(d.nick) && io.Section(d.picture) && io.Section(d.detailUrl) && io.Section(d.shopTitle) &&
              io.Section(d.province) && io.Section(d.city) && io.Section(d.cid) && io.Section(d.price) &&
              io.Section(d.volume) && io.Section(d.commissionRate) && io.Section(d.commissionNum) &&
              io.Section(d.commissionVolume) && io.Section(d.credit) && io.Section(d.guarantee) &&
              io.Section(d.byNumIid) && io.Section(d.postingStart) && io.Section(d.postings);
    for (std::size_t k = 0; ok && k < kSortKeyCount; ++k) ok = io.Section(d.ranked[k]);
    return ok && io.Section(extra.placeBytes) && io.Section(extra.placeEnds) && io.Section(extra.subtreeCids) &&
           io.Section(extra.subtreeRanges) && io.Section(extra.gramKeys) && io.Section(extra.gramValues);
}

// The parts kept in maps and tables, flattened for the file.
struct Flat {
    std::string placeBytes;
    std::vector<std::uint32_t> placeEnds;
    std::vector<std::int64_t> subtreeCids;
    std::vector<ItemRange> subtreeRanges;
    std::vector<std::uint64_t> gramKeys;
    std::vector<std::uint32_t> gramValues;
};

void WriteStamp(Writer& w, const CatalogueStamp& s) {
    w.Value(s.size);
    w.Value(s.mtimeNs);
    w.Value(s.walSize);
    w.Value(s.walMtimeNs);
    w.Value(s.header);
    w.Section(s.revision);
}

bool ReadStamp(Reader& r, CatalogueStamp& s) {
    return r.Value(s.size) && r.Value(s.mtimeNs) && r.Value(s.walSize) && r.Value(s.walMtimeNs) && r.Value(s.header) &&
           r.Section(s.revision);
}

template <typename T>
bool Ascending(const std::vector<T>& values, bool strictly) {
    for (std::size_t k = 1; k < values.size(); ++k) {
        if (values[k] < values[k - 1] || (strictly && values[k] == values[k - 1])) return false;
    }
    return true;
}

bool Offsets(const std::vector<std::uint32_t>& ends, std::size_t textSize) {
    return !ends.empty() && ends.front() == 0 && ends.back() == textSize && Ascending(ends, false);
}

// Everything a search or an item view indexes with, checked once here so that no saved
// number is used as an offset unchecked.
bool ItemsAreSound(const IndexData& d) {
    const std::size_t n = d.numIid.size();
    if (n >= 0xFFFFFFF0u || d.titleStart.size() != n + 1 || !Offsets(d.titleStart, d.titleBytes.size())) return false;
    for (const auto* refs : {&d.nick, &d.picture, &d.detailUrl, &d.shopTitle}) {
        if (refs->size() != n) return false;
        for (const StrRef ref : *refs) {
            if (std::uint64_t{ref.offset} + ref.length > d.arena.size()) return false;
        }
    }
    for (const auto* column : {&d.cid, &d.price, &d.volume, &d.commissionRate, &d.commissionNum, &d.commissionVolume}) {
        if (column->size() != n) return false;
    }
    if (d.province.size() != n || d.city.size() != n || d.credit.size() != n || d.guarantee.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (d.province[i] >= d.places.size() || d.city[i] >= d.places.size()) return false;
        if (d.credit[i] > 20 || d.guarantee[i] > 1) return false;
    }
    if (d.byNumIid.size() != n) return false;
    for (std::size_t k = 0; k < n; ++k) {
        if (d.byNumIid[k] >= n || (k > 0 && d.numIid[d.byNumIid[k]] <= d.numIid[d.byNumIid[k - 1]])) return false;
    }
    return true;
}

bool PostingsAreSound(const IndexData& d) {
    const std::size_t n = d.numIid.size();
    if (d.postingStart.size() != d.grams.Size() + 1 || !Offsets(d.postingStart, d.postings.size())) return false;
    for (std::size_t t = 0; t + 1 < d.postingStart.size(); ++t) {
        for (std::uint32_t k = d.postingStart[t]; k < d.postingStart[t + 1]; ++k) {
            if (d.postings[k] >= n || (k > d.postingStart[t] && d.postings[k] <= d.postings[k - 1])) return false;
        }
    }
    return true;
}

bool Unflatten(Flat& flat, IndexData& d) {
    if (!Offsets(flat.placeEnds, flat.placeBytes.size())) return false;
    d.places.clear();
    d.placeIds.clear();
    for (std::size_t k = 0; k + 1 < flat.placeEnds.size(); ++k) {
        std::string name = flat.placeBytes.substr(flat.placeEnds[k], flat.placeEnds[k + 1] - flat.placeEnds[k]);
        if (!d.placeIds.emplace(name, static_cast<std::uint32_t>(k)).second) return false;
        d.places.push_back(std::move(name));
    }
    // Place 0 is the unknown place, which area filters never match.
    if (d.places.empty() || !d.places.front().empty()) return false;
    if (flat.subtreeCids.size() != flat.subtreeRanges.size()) return false;
    d.subtreeItems.clear();
    for (std::size_t k = 0; k < flat.subtreeCids.size(); ++k) {
        const ItemRange range = flat.subtreeRanges[k];
        if (range.lo > range.hi || range.hi > d.numIid.size()) return false;
        d.subtreeItems[flat.subtreeCids[k]] = range;
    }
    return d.grams.Adopt(std::move(flat.gramKeys), std::move(flat.gramValues));
}

bool ReadUnchecked(const std::filesystem::path& path, const CatalogueStamp& stamp, IndexData& d) {
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || info.st_size < 0) return false;
    Reader r(file.get(), static_cast<std::uint64_t>(info.st_size));
    char magic[sizeof kMagic] = {};
    std::uint32_t version = 0;
    std::uint32_t byteOrder = 0;
    CatalogueStamp saved;
    if (!r.Value(magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !r.Value(version) ||
        version != kFormatVersion || !r.Value(byteOrder) || byteOrder != kByteOrderMark || !ReadStamp(r, saved) ||
        !(saved == stamp)) {
        return false;
    }
    Flat flat;
    if (!Sections(r, d, flat) || !r.Finish()) return false;
    return Unflatten(flat, d) && ItemsAreSound(d) && PostingsAreSound(d) && IndexRankPositions(d);
}

std::int64_t ModificationNs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace

std::optional<CatalogueStamp> StampCatalogue(sqlite3* db, const std::filesystem::path& dbPath) {
    CatalogueStamp stamp;
    if (const std::optional<catalogue::CatalogueRevision> revision = catalogue::ReadCatalogueRevision(db)) {
        stamp.revision = revision->id + "\n" + std::to_string(revision->count) + "\n" + revision->definitions;
        return stamp;
    }
    struct stat info {};
    if (stat(dbPath.c_str(), &info) != 0) return std::nullopt;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.mtimeNs = ModificationNs(info);
    std::filesystem::path wal = dbPath;
    wal += "-wal";
    // Readers of a database in WAL mode create and truncate an empty log as they open and
    // close it; only a log with content can hold changes the file does not show yet.
    if (stat(wal.c_str(), &info) == 0 && info.st_size > 0) {
        stamp.walSize = static_cast<std::uint64_t>(info.st_size);
        stamp.walMtimeNs = ModificationNs(info);
    }
    File file(std::fopen(dbPath.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    // A file shorter than the header keeps zeros there; its size is in the stamp anyway, so how
    // much was read does not matter. (A (void) cast does not quiet the unused-result warning
    // that fortified builds give fread.)
    [[maybe_unused]] const std::size_t read = std::fread(stamp.header.data(), 1, stamp.header.size(), file.get());
    return stamp;
}

std::filesystem::path SnapshotPathFor(const std::filesystem::path& dbPath) {
    std::filesystem::path path = dbPath;
    path += ".index";
    return path;
}

bool WriteSnapshot(const std::filesystem::path& path, const CatalogueStamp& stamp, const IndexData& d) {
    std::filesystem::path temporary = path;
    temporary += ".tmp" + std::to_string(getpid());
    bool ok = false;
    try {
        Flat flat;
        for (const std::string& place : d.places) {
            flat.placeEnds.push_back(static_cast<std::uint32_t>(flat.placeBytes.size()));
            flat.placeBytes += place;
        }
        flat.placeEnds.push_back(static_cast<std::uint32_t>(flat.placeBytes.size()));
        for (const auto& [cid, range] : d.subtreeItems) {
            flat.subtreeCids.push_back(cid);
            flat.subtreeRanges.push_back(range);
        }
        flat.gramKeys = d.grams.Keys();
        flat.gramValues = d.grams.Values();
        File file(std::fopen(temporary.c_str(), "wb"), &std::fclose);
        if (!file) return false;
        Writer w(file.get());
        w.Value(kMagic);
        w.Value(kFormatVersion);
        w.Value(kByteOrderMark);
        WriteStamp(w, stamp);
        Sections(w, d, flat);
        ok = w.Finish();
        ok = std::fclose(file.release()) == 0 && ok;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(temporary, path, ec);
    if (!ok || ec) std::filesystem::remove(temporary, ec);
    return ok && !ec;
}

bool ReadSnapshot(const std::filesystem::path& path, const CatalogueStamp& stamp, IndexData& d) {
    try {
        return ReadUnchecked(path, stamp, d);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace velmora::server::index
