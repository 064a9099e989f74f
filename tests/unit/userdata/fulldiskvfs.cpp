/*
 * Wraps the default SQLite VFS so that each opened file holds a pointer to the base VFS's own
 * file, stored just after the wrapper header in the same allocation. Every file and VFS method
 * forwards to the base, except writes: FullDiskWrite counts them against the shared byte budget
 * s_remaining. The constructor registers the wrapper as default VFS, and the destructor drops the
 * limit and makes the base the default again, so connections must be opened while the object
 * lives.
 */
#include "fulldiskvfs.h"

namespace velmora::userdata::testing {

// Starts at -1 (no limit) and is shared by every connection and every instance.
std::atomic<std::int64_t> FullDiskVfs::s_remaining{-1};

namespace {

// The VFS that was default when the constructor ran; all forwarding functions call into it.
sqlite3_vfs* g_base = nullptr;

// Our file: the header SQLite sees, followed by the base VFS's own file.
struct ShimFile {
    sqlite3_file header;
    sqlite3_file* real;
};

// Valid only for files opened by ShimOpen, which sets real.
sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }

int ShimClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int ShimRead(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off) {
    return Real(f)->pMethods->xRead(Real(f), buf, amt, off);
}
int ShimTruncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int ShimSync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int ShimFileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int ShimLock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int ShimUnlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int ShimCheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int ShimFileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int ShimSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int ShimDeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShimShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShimShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShimShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
int ShimFetch(sqlite3_file* f, sqlite3_int64 off, int amt, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), off, amt, out);
}
int ShimUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), off, p); }

}  // namespace

// Sits outside the anonymous namespace so it is the function the header names as friend and may
// use s_remaining. With a budget of 50000, a 4096-byte write leaves 45904. A write larger than
// what is left fails with SQLITE_FULL, writes nothing and sets the budget to 0, so later nonempty
// writes fail too until LimitTo or Unlimit.
int FullDiskWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
    std::int64_t remaining = FullDiskVfs::s_remaining.load();
    if (remaining >= 0) {
        if (amt > remaining) {
            FullDiskVfs::s_remaining = 0;
            return SQLITE_FULL;
        }
        FullDiskVfs::s_remaining = remaining - amt;
    }
    return Real(f)->pMethods->xWrite(Real(f), buf, amt, off);
}

namespace {

// Version 3 lets SQLite call the shared memory and memory-map methods too, each forwarded to the
// base file.
const sqlite3_io_methods kShimMethods = {
    3,
    ShimClose,
    ShimRead,
    FullDiskWrite,
    ShimTruncate,
    ShimSync,
    ShimFileSize,
    ShimLock,
    ShimUnlock,
    ShimCheckReservedLock,
    ShimFileControl,
    ShimSectorSize,
    ShimDeviceCharacteristics,
    ShimShmMap,
    ShimShmLock,
    ShimShmBarrier,
    ShimShmUnmap,
    ShimFetch,
    ShimUnfetch,
};

int ShimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // The base file lives in the bytes after ShimFile, which the szOsFile set in the constructor
    // reserves.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    const int rc = g_base->xOpen(g_base, name, shim->real, flags, outFlags);
    // SQLite calls xClose only when pMethods is set, so it stays unset for a failed open.
    shim->header.pMethods = rc == SQLITE_OK && shim->real->pMethods != nullptr ? &kShimMethods : nullptr;
    return rc;
}

int ShimDelete(sqlite3_vfs*, const char* name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int ShimAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_base->xAccess(g_base, name, flags, out);
}
int ShimFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_base->xFullPathname(g_base, name, n, out);
}
int ShimRandomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
int ShimSleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int ShimCurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int ShimGetLastError(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }
int ShimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

}  // namespace

FullDiskVfs::FullDiskVfs() {
    g_base = sqlite3_vfs_find(nullptr);
    if (g_base == nullptr) return;
    m_vfs.iVersion = 2;
    // SQLite allocates this many bytes per open file: room for the wrapper and, after it, the base
    // VFS's own file.
    m_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_base->szOsFile;
    m_vfs.mxPathname = g_base->mxPathname;
    m_vfs.zName = "velmora-full-disk";
    m_vfs.xOpen = ShimOpen;
    m_vfs.xDelete = ShimDelete;
    m_vfs.xAccess = ShimAccess;
    m_vfs.xFullPathname = ShimFullPathname;
    m_vfs.xRandomness = ShimRandomness;
    m_vfs.xSleep = ShimSleep;
    m_vfs.xCurrentTime = ShimCurrentTime;
    m_vfs.xGetLastError = ShimGetLastError;
    m_vfs.xCurrentTimeInt64 = ShimCurrentTimeInt64;
    // The 1 makes it the default VFS; when registration fails, Registered stays false and the
    // destructor leaves the VFS list alone.
    m_registered = sqlite3_vfs_register(&m_vfs, 1) == SQLITE_OK;
}

FullDiskVfs::~FullDiskVfs() {
    Unlimit();
    if (m_registered) {
        sqlite3_vfs_unregister(&m_vfs);
        // Registering the base again with 1 makes it the default once more.
        sqlite3_vfs_register(g_base, 1);
    }
}

}  // namespace velmora::userdata::testing
