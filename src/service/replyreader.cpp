#include "service/replyreader.h"

namespace velmora::service::detail {

namespace {

FailureKind KindOf(platform::HttpError error) {
    using platform::HttpError;
    switch (error) {
        case HttpError::None:
            return FailureKind::None;
        case HttpError::InvalidUrl:
            return FailureKind::InvalidUrl;
        case HttpError::Connect:
            return FailureKind::Connect;
        case HttpError::Timeout:
            return FailureKind::Timeout;
        case HttpError::Redirect:
            return FailureKind::Redirect;
        case HttpError::Status:
            return FailureKind::Status;
        case HttpError::TooLarge:
            return FailureKind::TooLarge;
        case HttpError::Cancelled:
            return FailureKind::Cancelled;
        case HttpError::Transport:
            return FailureKind::Transport;
    }
    return FailureKind::Transport;
}

// Text content is UTF-8 from the parser, which is already the program's text encoding; the
// step is kept so that a build with another program encoding has one place to convert.
std::string ToProgramText(std::string text) { return text; }

}  // namespace

platform::XmlNode FetchReply(platform::HttpClient& http, platform::XmlDocument& xml, const std::string& url,
                             std::string_view markerElement, ServiceFailure& failure) {
    platform::HttpResult reply = http.Get(url);
    if (!reply.ok()) {
        failure.kind = KindOf(reply.error);
        failure.status = reply.status;
        failure.detail = reply.detail;
        return {};
    }
    const platform::XmlError parsed = xml.Parse(reply.body);
    if (parsed != platform::XmlError::None) {
        failure.kind = FailureKind::NotXml;
        failure.detail = platform::XmlErrorName(parsed);
        return {};
    }
    const platform::XmlNode root = xml.DocumentElement();
    if (root.IsNull() || root.FirstChildElement(markerElement).IsNull()) {
        failure.kind = FailureKind::MissingElement;
        failure.detail = "reply has no \"" + std::string(markerElement) + "\"";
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
