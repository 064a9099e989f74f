#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "httpd/httpserver.h"
#include "misbehavingreplies.h"

namespace velmora::service::testing {

// An in-process HTTP server on loopback that answers every request with the response set
// last and records the request targets it saw.
class ReplyServer final {
public:
    ReplyServer() {
        std::string error;
        httpd::HttpServerOptions options;
        options.threads = 2;
        m_started = m_server.Start(
            options, [this](const httpd::HttpRequest& request) { return Answer(request); }, &error);
        EXPECT_TRUE(m_started) << error;
    }
    ReplyServer(const ReplyServer&) = delete;
    ReplyServer& operator=(const ReplyServer&) = delete;

    void Reply(httpd::HttpResponse response) {
        const std::lock_guard lock(m_mutex);
        m_response = std::move(response);
    }
    void ReplyXml(std::string body) {
        httpd::HttpResponse response;
        response.contentType = "text/xml";
        response.body = std::move(body);
        Reply(std::move(response));
    }

    std::vector<std::string> Targets() const {
        const std::lock_guard lock(m_mutex);
        return m_targets;
    }

    // The server root without its trailing "/", so that root + target is the URL requested.
    std::string Root() const {
        const std::string base = m_server.BaseUrl();
        return base.substr(0, base.size() - 1);
    }
    std::string BaseUrl() const { return m_server.BaseUrl(); }
    void Stop() { m_server.Stop(); }

private:
    httpd::HttpResponse Answer(const httpd::HttpRequest& request) {
        const std::lock_guard lock(m_mutex);
        m_targets.push_back(request.target);
        return m_response;
    }

    mutable std::mutex m_mutex;
    httpd::HttpResponse m_response;
    std::vector<std::string> m_targets;
    httpd::HttpServer m_server;  // last: stopped before the state its handler uses goes away
    bool m_started = false;
};

}  // namespace velmora::service::testing
