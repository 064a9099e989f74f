#pragma once

#include <cstddef>

namespace velmora::server::index {

// The one cost rule every plan uses to find a page: the first `need` of `matches` items in a
// ranking of `itemCount`. Walking the ranking from the top and keeping the matches finds them
// after about need * itemCount / matches steps when the matches are spread over the ranking;
// ranking the matches themselves costs at least one step per match. Walk when that is fewer
// steps: matches * matches > need * itemCount.
inline bool WalkingTheRankingIsCheaper(std::size_t matches, std::size_t need, std::size_t itemCount) {
    return static_cast<double>(matches) * static_cast<double>(matches) >
           static_cast<double>(need) * static_cast<double>(itemCount);
}

}  // namespace velmora::server::index
