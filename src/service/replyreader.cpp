#include "service/replyreader.h"

namespace velmora::service::detail {

namespace {

// Text content is UTF-8 from the parser, which is already the program's text encoding; the
// step is kept so that a build with another program encoding has one place to convert.
std::string ToProgramText(std::string text) { return text; }

}  // namespace

std::optional<std::string> ReadText(platform::XmlNode element, std::string_view name, ServiceFailure& failure) {
    if (element.IsNull()) {
        return std::string();
    }
    std::optional<std::string> text = element.Text();
    if (!text) {
        failure.kind = FailureKind::ElementContent;
        failure.detail = "element \"" + std::string(name) + "\" holds more than text";
        return std::nullopt;
    }
    return ToProgramText(std::move(*text));
}

std::optional<std::string> ReadField(platform::XmlNode parent, std::string_view name, ServiceFailure& failure) {
    return ReadText(parent.FirstChildElement(name), name, failure);
}

}  // namespace velmora::service::detail
