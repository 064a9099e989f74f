#include "service/catalogueclient.h"

#include <utility>

namespace velmora::service {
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

}  // namespace

CatalogueClient::CatalogueClient() {
    m_http.SetReadTimeoutMs(kReadTimeoutMs);
    m_http.SetTotalTimeoutMs(kTotalTimeoutMs);
}

CatalogueClient::~CatalogueClient() = default;

bool CatalogueClient::Refuse(std::string reason) {
    m_failure.kind = FailureKind::RefusedConditions;
    m_failure.detail = std::move(reason);
    return false;
}

void CatalogueClient::SetInternalFailure(std::string detail) noexcept {
    m_failure.kind = FailureKind::Internal;
    m_failure.status = 0;
    m_failure.detail.clear();
    try {
        m_failure.detail = std::move(detail);
    } catch (...) {
        // The kind alone still tells what happened.
    }
}

platform::XmlNode CatalogueClient::FetchDocument(const std::string& url, std::string_view markerElement) {
    m_xml.Clear();
    platform::HttpResult reply = m_http.Get(url);
    if (!reply.ok()) {
        m_failure.kind = KindOf(reply.error);
        m_failure.status = reply.status;
        m_failure.detail = std::move(reply.detail);
        m_failure.reason = ErrorDocumentReason(reply.errorBody);
        return {};
    }
    const platform::XmlError parsed = m_xml.Parse(reply.body);
    if (parsed != platform::XmlError::None) {
        m_failure.kind = FailureKind::NotXml;
        m_failure.detail = platform::XmlErrorName(parsed);
        return {};
    }
    const platform::XmlNode root = m_xml.DocumentElement();
    if (root.IsNull() || root.FirstChildElement(markerElement).IsNull()) {
        m_failure.kind = FailureKind::MissingElement;
        m_failure.detail = "reply has no \"" + std::string(markerElement) + "\"";
        // A service may refuse with its error document under a success status, as the
        // marketplace itself does.
        m_failure.reason = ErrorDocumentReason(root);
        return {};
    }
    return root;
}

}  // namespace velmora::service
