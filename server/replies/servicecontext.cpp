/*
 * Returns the current Unix time in whole seconds, from the options' clock function when one is
 * set, else from the system clock.
 */
#include "replies/servicecontext.h"

#include <chrono>

namespace velmora::server {

std::int64_t ServiceContext::Now() const {
    if (options.clock) return options.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace velmora::server
