#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::update {

// Rules for the names that come from outside: the package name of the check-in reply and
// the stored paths of the archive's entries. Both `/` and `\` count as folder separators,
// whatever the system, since an archive made on either system may carry either.

// Why `name` is not a bare file name (empty, "." or "..", a folder separator, a drive
// prefix, a NUL byte), or nullopt when it is one.
std::optional<std::string> BareNameProblem(std::string_view name);

// Why a stored path may not be unpacked at all (empty, absolute, a drive prefix, or a ".."
// folder anywhere in it), or nullopt. Such a path marks the whole archive as hostile, even
// though flattening would drop its folder part.
std::optional<std::string> StoredPathProblem(std::string_view path);

// An entry whose stored path ends in a separator only names a folder.
bool NamesFolder(std::string_view path);

// The part after the last separator.
std::string_view BareNameOf(std::string_view path);

// `*` matches any run of characters, separators included; letters match without regard to
// case. The unpacking selection "*.*" thus takes every stored path that holds a dot.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace velmora::update
