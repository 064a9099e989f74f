#include "service/replyreader.h"

namespace velmora::service::detail {

namespace {

// Text content is UTF-8 from the parser, which is already the program's text encoding; the
// step is kept so that a build with another program encoding has one place to convert.
std::string ToProgramText(std::string text) { return text; }

}  // namespace

platform::XmlNode ParseReplyDocument(std::string_view body, std::string_view markerElement, platform::XmlDocument& xml,
                                     ServiceFailure& failure) {
    const platform::XmlError parsed = xml.Parse(body);
    if (parsed != platform::XmlError::None) {
        failure.kind = FailureKind::NotXml;
        failure.detail = platform::XmlErrorName(parsed);
        return {};
    }
    const platform::XmlNode root = xml.DocumentElement();
    if (root.IsNull() || root.FirstChildElement(markerElement).IsNull()) {
        failure.kind = FailureKind::MissingElement;
        failure.detail = "reply has no \"" + std::string(markerElement) + "\"";
        // A service may refuse with its error document under a success status, as the
        // marketplace itself does.
        failure.reason = ErrorDocumentReason(root);
        return {};
    }
    return root;
}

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
