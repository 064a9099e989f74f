#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "userdata/result.h"

namespace velmora::userdata {

inline constexpr std::size_t kMaxPromotionTemplateBytes = 64 * 1024;

// The user's promotion template stored in `file` (DefaultPromotionTemplateFile()), or
// DefaultPromotionTemplate() when there is none yet. A file over kMaxPromotionTemplateBytes
// is an Error.
Result<std::string> LoadPromotionTemplate(const std::filesystem::path& file);

// Stores the template, replacing the file in one step (the old one stays whole until the new
// one is complete); the file's folder is created when missing. An empty text removes the
// file, which brings back the default. Invalid over kMaxPromotionTemplateBytes.
Status SavePromotionTemplate(const std::filesystem::path& file, std::string_view text);

}  // namespace velmora::userdata
