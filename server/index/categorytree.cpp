#include "index/categorytree.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace velmora::server::index {

namespace {

constexpr std::uint32_t kUnnumbered = 0xFFFFFFFFu;

void FileUnderParents(const std::vector<CategoryRecord>& categories, CategoryTree& tree) {
    for (std::size_t i = 0; i < categories.size(); ++i) tree.position.emplace(categories[i].cid, i);
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const CategoryRecord& c = categories[i];
        const std::int64_t parent = c.parentCid == c.cid ? 0 : c.parentCid;
        tree.children[parent].push_back(i);
    }
    for (auto& [parent, list] : tree.children) {
        std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(categories[a].sortOrder, categories[a].cid) <
                   std::tie(categories[b].sortOrder, categories[b].cid);
        });
    }
}

// Depth first without recursion: an imported chain of categories can be as deep as the table
// is long, deeper than the stack allows.
void Walk(const std::vector<CategoryRecord>& categories, std::size_t root, std::uint32_t& next, CategoryTree& tree) {
    if (tree.first[root] != kUnnumbered) return;
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // position, next child to visit
    tree.first[root] = next++;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        auto& [at, nextChild] = stack.back();
        const auto it = tree.children.find(categories[at].cid);
        if (it != tree.children.end() && nextChild < it->second.size()) {
            const std::size_t child = it->second[nextChild++];
            if (tree.first[child] == kUnnumbered) {
                tree.first[child] = next++;
                stack.emplace_back(child, 0);
            }
            continue;
        }
        tree.end[at] = next;
        stack.pop_back();
    }
}

// A category not reached from any root hangs, through its parent links, off a cycle: climbs
// those links to the cycle and gives the cycle's first category in table (cid) order.
// `climbed` holds, per position, the last climb that passed it (from + 1), so one vector
// serves every climb.
std::size_t CycleRoot(const std::vector<CategoryRecord>& categories, std::size_t from, const CategoryTree& tree,
                      std::vector<std::size_t>& climbed) {
    std::size_t at = from;
    while (climbed[at] != from + 1) {
        climbed[at] = from + 1;
        at = tree.position.at(categories[at].parentCid);
    }
    // `at` is on the cycle: go round it once.
    std::size_t root = at;
    for (std::size_t k = tree.position.at(categories[at].parentCid); k != at;
         k = tree.position.at(categories[k].parentCid)) {
        root = std::min(root, k);
    }
    return root;
}

}  // namespace

CategoryTree NumberCategoryTree(const std::vector<CategoryRecord>& categories) {
    CategoryTree tree;
    FileUnderParents(categories, tree);
    tree.first.assign(categories.size(), kUnnumbered);
    tree.end.assign(categories.size(), kUnnumbered);
    std::uint32_t next = 0;
    if (const auto top = tree.children.find(0); top != tree.children.end()) {
        // Copied: Walk looks children up while this list is being walked.
        const std::vector<std::size_t> roots = top->second;
        for (const std::size_t root : roots) Walk(categories, root, next, tree);
    }
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const CategoryRecord& c = categories[i];
        if (c.parentCid != 0 && c.parentCid != c.cid && !tree.position.contains(c.parentCid)) {
            Walk(categories, i, next, tree);
        }
    }
    std::vector<std::size_t> climbed(categories.size(), 0);
    for (std::size_t i = 0; i < categories.size(); ++i) {
        if (tree.first[i] == kUnnumbered) Walk(categories, CycleRoot(categories, i, tree, climbed), next, tree);
    }
    return tree;
}

}  // namespace velmora::server::index
