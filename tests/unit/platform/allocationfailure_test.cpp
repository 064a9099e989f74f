// Replaces the global operator new of this test program with one that can be told to fail,
// so code can be run out of memory at every allocation in turn without using any.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "platform/textcodec.h"

namespace {

// Allocations left before the next one fails on this thread; negative: none fails.
thread_local long t_allocationsBeforeFailure = -1;

void* Allocate(std::size_t size) {
    if (t_allocationsBeforeFailure == 0) {
        t_allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (t_allocationsBeforeFailure > 0) --t_allocationsBeforeFailure;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace velmora::platform {
namespace {

TEST(Utf8ToGbkWithReferences, RunningOutOfMemoryGivesNoPartialPage) {
    // Characters GBK lacks grow the page past its first reservation, so it allocates again.
    std::string page = "<p>中文";
    for (int i = 0; i < 200; ++i) page += "\xF0\x9F\x98\x80";  // U+1F600
    const std::string whole = Utf8ToGbkWithReferences(page);
    ASSERT_GT(whole.size(), page.size());
    bool completed = false;
    for (long failAt = 0; !completed && failAt < 64; ++failAt) {
        std::string gbk;
        bool threw = false;
        t_allocationsBeforeFailure = failAt;
        try {
            gbk = Utf8ToGbkWithReferences(page);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool failed = t_allocationsBeforeFailure == -1;
        t_allocationsBeforeFailure = -1;
        if (!threw) {
            // The allocation that was to fail never came, or the call had to say it failed.
            EXPECT_FALSE(failed) << "failing allocation " << failAt << " went unreported";
            EXPECT_EQ(gbk, whole) << "failing allocation " << failAt;
            completed = true;
        }
    }
    EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace velmora::platform
