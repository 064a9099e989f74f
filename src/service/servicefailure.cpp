/*
 * Turns a client failure into text for people: each kind gets a short name, and DescribeFailure
 * joins that name with the HTTP status, the detail and the service's own reason.
 * ErrorDocumentReason takes that reason from an error_response document, from either a raw body or
 * an already parsed document element. It prefers sub_msg over msg and flattens the result to one
 * trimmed line.
 */
#include "service/servicefailure.h"

#include "platform/utf8.h"

namespace velmora::service {

// Every enumerator has a case; "unknown" is reached only for a value outside the enumeration, such
// as one cast from an integer.
const char* FailureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::None:
            return "none";
        case FailureKind::RefusedConditions:
            return "refused conditions";
        case FailureKind::InvalidUrl:
            return "invalid URL";
        case FailureKind::Connect:
            return "connection failed";
        case FailureKind::Timeout:
            return "time-out";
        case FailureKind::Redirect:
            return "redirect";
        case FailureKind::Status:
            return "HTTP status";
        case FailureKind::TooLarge:
            return "reply too large";
        case FailureKind::Cancelled:
            return "cancelled";
        case FailureKind::Transport:
            return "transfer failed";
        case FailureKind::NotXml:
            return "not XML";
        case FailureKind::MissingElement:
            return "missing element";
        case FailureKind::ElementContent:
            return "element content";
        case FailureKind::Internal:
            return "internal error";
    }
    return "unknown";
}

std::string DescribeFailure(const ServiceFailure& failure) {
    std::string line = FailureKindName(failure.kind);
    // For these kinds the detail is dropped: Status with 404 and reason "x" gives "HTTP status
    // 404: x", and a status of 0 leaves out the number.
    const bool statusKind = failure.kind == FailureKind::Status || failure.kind == FailureKind::Redirect;
    if (statusKind) {
        // The status is the whole story of the transfer's own detail, so only the
        // service's words follow it.
        if (failure.status != 0) {
            line += " " + std::to_string(failure.status);
        }
        if (!failure.reason.empty()) {
            line += ": " + failure.reason;
        }
        return line;
    }
    // Other kinds give, for example, "not XML: <detail> (the service says: <reason>)", each part
    // only when it is not empty.
    if (!failure.detail.empty()) {
        line += ": " + failure.detail;
    }
    if (!failure.reason.empty()) {
        line += " (the service says: " + failure.reason + ")";
    }
    return line;
}

namespace {

// The reason goes to terminals and logs: line breaks would split it and control codes (C0,
// DEL and C1, which some terminals obey) could rewrite the screen, so each becomes a space.
std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        // A length of 0 means the bytes at i are no valid UTF-8; that byte alone becomes one space
        // and decoding resumes at the next byte.
        const std::size_t length = platform::DecodeUtf8(text, i, &c);
        if (length == 0) {
            line += ' ';
            ++i;
            continue;
        }
        // A tab, a newline, DEL (0x7F) or U+0085 each become a space, while other characters are
        // copied with their original bytes.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            line += ' ';
        } else {
            line.append(text.substr(i, length));
        }
        i += length;
    }
    // Trims the spaces at both ends, so "  a b  " gives "a b" and a text of only spaces or control
    // codes gives an empty string.
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

std::string ElementText(platform::XmlNode parent, std::string_view name) {
    // When Text() gives no value, the element's text counts as empty.
    return OneLine(parent.FirstChildElement(name).Text().value_or(std::string()));
}

}  // namespace

std::string ErrorDocumentReason(std::string_view body) {
    platform::XmlDocument document;
    // An empty body is not parsed at all, and any parse error gives an empty reason rather than a
    // failure.
    if (body.empty() || document.Parse(body) != platform::XmlError::None) {
        return {};
    }
    return ErrorDocumentReason(document.DocumentElement());
}

std::string ErrorDocumentReason(const platform::XmlNode& root) {
    if (root.IsNull() || root.Name() != "error_response") {
        return {};
    }
    std::string reason = ElementText(root, "sub_msg");
    // The check is made after flattening, so a sub_msg holding only spaces or control codes falls
    // back to msg.
    return reason.empty() ? ElementText(root, "msg") : reason;
}

}  // namespace velmora::service
