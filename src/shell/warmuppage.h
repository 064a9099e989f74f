#pragma once

#include <string>

namespace velmora::shell {

// The result view's start page, in the page charset (GBK) as the layouts' builders give
// theirs. Nobody sees it: the view lies below the collapsed
// window until the first tab opens, and that tab's page replaces it. It is the list layout
// laid out over a page of sample items, so that the engine, while the user types, loads what
// the first result page would otherwise wait for: the code and caches that lay out the
// layout's items, its styles and its font. The items stand in a box of no height: the page
// never reaches past the view, so the window's scroll bar stays off. The sample items name no
// address, so the page asks nothing of the service.
std::string WarmUpPageText();

}  // namespace velmora::shell
