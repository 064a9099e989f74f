/*
 * Holds the steps the catalogue clients share. The constructor sets both time-outs. FetchBody
 * turns an HTTP error into a ServiceFailure. FetchDocument clears m_xml, fetches, and lets
 * detail::ParseReplyDocument parse into m_xml and record failures in m_failure. Operations run
 * inside RunOperation, which resets m_failure first, so a failure left by these helpers is the one
 * LastFailure reports.
 */
#include "service/catalogueclient.h"

#include <utility>

#include "service/replyreader.h"

namespace velmora::service {
namespace {

// Each HTTP error maps to the failure kind of the same name. A value outside the enumerators is
// reported as Transport.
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

}  // namespace

// These are set once here; later changes go through Http().
CatalogueClient::CatalogueClient() {
    m_http.SetReadTimeoutMs(kReadTimeoutMs);
    m_http.SetTotalTimeoutMs(kTotalTimeoutMs);
}

CatalogueClient::~CatalogueClient() = default;

bool CatalogueClient::Refuse(std::string reason) {
    // Status and reason are left as RunOperation's reset left them.
    m_failure.kind = FailureKind::RefusedConditions;
    m_failure.detail = std::move(reason);
    return false;
}

void CatalogueClient::SetInternalFailure(std::string detail) noexcept {
    m_failure.kind = FailureKind::Internal;
    // The status is zeroed and the old detail cleared first, so nothing from an earlier failure
    // sits beside the Internal kind.
    m_failure.status = 0;
    m_failure.detail.clear();
    try {
        m_failure.detail = std::move(detail);
    } catch (...) {
        // The kind alone still tells what happened.
    }
}

std::optional<std::string> CatalogueClient::FetchBody(const std::string& url) {
    platform::HttpResult reply = m_http.Get(url);
    if (!reply.ok()) {
        m_failure.kind = KindOf(reply.error);
        m_failure.status = reply.status;
        m_failure.detail = std::move(reply.detail);
        // The reason comes from the error reply's body, so a status failure can still say what the
        // service answered.
        m_failure.reason = ErrorDocumentReason(reply.errorBody);
        return std::nullopt;
    }
    return std::move(reply.body);
}

platform::XmlNode CatalogueClient::FetchDocument(const std::string& url, std::string_view markerElement) {
    // Clearing first means a failed fetch leaves no earlier document whose nodes could pass for
    // this reply.
    m_xml.Clear();
    const std::optional<std::string> body = FetchBody(url);
    if (!body) {
        return {};
    }
    // The returned node points into m_xml, so it stays valid only until the next FetchDocument or
    // parse.
    return detail::ParseReplyDocument(*body, markerElement, m_xml, m_failure);
}

}  // namespace velmora::service
