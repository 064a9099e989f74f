/*
 * Loads and stores the user's promotion template file. A file that is missing or empty yields the
 * built-in default, and saving an empty text deletes the file so that the default comes back.
 */
#include "userdata/promotiontemplate.h"

#include <system_error>

#include "platform/fileio.h"
#include "userdata/datafolder.h"
#include "userdata/promotion.h"

namespace velmora::userdata {

Result<std::string> LoadPromotionTemplate(const std::filesystem::path& file) {
    std::error_code ec;
    // When exists itself fails (ec set), this does not return the default; the read below then
    // reports the error.
    if (!std::filesystem::exists(file, ec) && !ec) return std::string(DefaultPromotionTemplate());
    std::string error;
    auto text = platform::ReadFileCapped(file, kMaxPromotionTemplateBytes, &error);
    if (!text) return Error{ErrorKind::Io, error};
    if (text->empty()) return std::string(DefaultPromotionTemplate());
    return std::move(*text);
}

Status SavePromotionTemplate(const std::filesystem::path& file, std::string_view text) {
    // The length is checked before the file or its folder is touched.
    if (text.size() > kMaxPromotionTemplateBytes) {
        return Error{ErrorKind::Invalid,
                     "the template is longer than " + std::to_string(kMaxPromotionTemplateBytes / 1024) + " KB"};
    }
    if (text.empty()) {
        std::error_code ec;
        // Removing a file that is already gone sets no error, so clearing twice succeeds.
        std::filesystem::remove(file, ec);
        if (ec) return Error{ErrorKind::Io, "cannot remove " + file.string() + ": " + ec.message()};
        return {};
    }
    if (file.has_parent_path()) {
        if (Status made = EnsureFolder(file.parent_path()); !made) return made;
    }
    std::string error;
    // Mode 0600 gives read and write to the owner only.
    if (!platform::WriteFileReplacing(file, text, 0600, &error)) return Error{ErrorKind::Io, error};
    return {};
}

}  // namespace velmora::userdata
