#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace velmora::server::index {

// Asks the kernel to back the whole 2 MB pages inside [data, data + size) with huge pages,
// before the memory is first written. Reading a snapshot fills a few hundred megabytes of
// fresh memory; at 4 KB a page that is about 90,000 page faults, which cost most of the
// read on a virtual machine. A hint only: where transparent huge pages are off nothing
// changes, and nothing outside the range is touched.
inline void AdviseHugePages(const void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (data == nullptr || end <= begin) return;
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace velmora::server::index
