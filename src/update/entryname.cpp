/*
 * Judges names and stored archive paths that come from outside, splits a path's bare name off, and
 * matches paths against selection patterns. The name and path checks share IsSeparator, so "/" and
 * "\" are treated alike there. Each check returns the first problem it meets as a short reason, or
 * nullopt.
 */
#include "update/entryname.h"

namespace velmora::update {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A letter followed by a colon, such as "C:" or "c:x", counts as a drive prefix; nothing after the
// colon is examined.
bool HasDrivePrefix(std::string_view text) {
    if (text.size() < 2 || text[1] != ':') return false;
    const char c = text[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Folds only ASCII capitals; every other byte, including those of multi-byte characters, must
// match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> BareNameProblem(std::string_view name) {
    if (name.empty()) return "empty name";
    if (name == "." || name == "..") return "a folder reference";
    for (const char c : name) {
        if (IsSeparator(c)) return "holds a folder separator";
        if (c == '\0') return "holds a NUL byte";
    }
    if (HasDrivePrefix(name)) return "holds a drive prefix";
    return std::nullopt;
}

std::optional<std::string> StoredPathProblem(std::string_view path) {
    if (path.empty()) return "empty name";
    if (IsSeparator(path[0])) return "absolute path";
    if (HasDrivePrefix(path)) return "drive path";
    std::size_t start = 0;
    // Using <= also visits the empty segment after a trailing separator; e.g. "a/../b" splits into
    // "a", ".." and "b" and fails on the second.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (path.substr(start, end - start) == "..") return "parent-folder reference";
        start = end + 1;
    }
    return std::nullopt;
}

bool NamesFolder(std::string_view path) { return !path.empty() && IsSeparator(path.back()); }

// e.g. "dir\file.txt" gives "file.txt", and "dir/" gives an empty view.
std::string_view BareNameOf(std::string_view path) {
    std::size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1])) --i;
    return path.substr(i);
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    // Greedy matching with one backtrack point per star, linear in practice.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = t;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            // On a mismatch after a star, the star takes one more character of the text and
            // matching restarts just after it; e.g. "*.*" against "abc" never finds a dot, leaves
            // p at 1 and fails.
            p = starAt + 1;
            t = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace velmora::update
