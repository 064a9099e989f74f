#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

namespace velmora::userdata::testing {

// An SQLite VFS over the default one whose writes fail as on a full disk (SQLITE_FULL, what
// SQLite makes of ENOSPC) once a byte budget is spent. While it lives it is the default VFS,
// so every connection opened meanwhile goes through it; the previous default comes back
// with its end.
class FullDiskVfs final {
public:
    FullDiskVfs();
    ~FullDiskVfs();
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    bool Registered() const { return m_registered; }
    // From now on, `bytes` more bytes are written; the write that would go beyond fails whole.
    void LimitTo(std::int64_t bytes) { s_remaining = bytes; }
    void Unlimit() { s_remaining = -1; }

private:
    static std::atomic<std::int64_t> s_remaining;  // -1: no limit
    friend int FullDiskWrite(sqlite3_file*, const void*, int, sqlite3_int64);

    sqlite3_vfs m_vfs{};
    bool m_registered = false;
};

}  // namespace velmora::userdata::testing
