#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/httpclient.h"
#include "platform/xmldocument.h"
#include "service/servicefailure.h"

namespace velmora::service {

// What the two catalogue clients (item search and categories) share: the HTTP client and
// the XML document they own, their time-outs, the fetch of a reply that must carry a marker
// element, and how an operation becomes true or false with a reason kept for LastFailure.
// The clients differ only in their conditions, their URL and the rows they read.
class CatalogueClient {
public:
    // The read time-out the catalogue protocol asks for: the reply stalls this long and the
    // request fails.
    static constexpr int kReadTimeoutMs = 15000;
    // No reply may take longer than this in all, however steadily it trickles in.
    static constexpr int kTotalTimeoutMs = 60000;

    CatalogueClient(const CatalogueClient&) = delete;
    CatalogueClient& operator=(const CatalogueClient&) = delete;

    // Why the last operation answered false (kind None after a true answer).
    const ServiceFailure& LastFailure() const { return m_failure; }

    // The HTTP client, so the owner can set a cancel flag and tests can read or shorten the
    // read time-out. It keeps its connection between this client's requests.
    platform::HttpClient& Http() { return m_http; }
    const platform::HttpClient& Http() const { return m_http; }

protected:
    CatalogueClient();
    ~CatalogueClient();

    // Runs one operation's steps with a fresh failure record; whatever they throw becomes
    // an Internal failure and false, so no error escapes the operation.
    template <typename Steps>
    bool RunOperation(Steps&& steps) noexcept {
        m_failure = {};
        try {
            return steps();
        } catch (const std::exception& e) {
            SetInternalFailure(e.what());
        } catch (...) {
            SetInternalFailure({});
        }
        return false;
    }

    // The conditions were not acceptable: nothing is sent. Always false.
    bool Refuse(std::string reason);

    // GETs `url`: the reply body, or nullopt with the failure recorded.
    std::optional<std::string> FetchBody(const std::string& url);

    // Discards the previous document, GETs `url`, parses the body into m_xml and requires
    // `markerElement` under the document element. The document element, or a null node
    // with the failure recorded.
    platform::XmlNode FetchDocument(const std::string& url, std::string_view markerElement);

    platform::HttpClient m_http;
    platform::XmlDocument m_xml;
    ServiceFailure m_failure;

private:
    void SetInternalFailure(std::string detail) noexcept;
};

}  // namespace velmora::service
