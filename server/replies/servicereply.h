#pragma once

#include <string>
#include <string_view>

#include "httpd/httpserver.h"

namespace velmora::server {

inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
inline constexpr std::string_view kXmlType = "text/xml; charset=utf-8";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

// A refusal of a catalogue script, in the marketplace's terms.
struct ApiError {
    int code = 41;
    std::string msg;
    std::string subCode;
    std::string subMsg;
};

ApiError Invalid(std::string_view name, std::string subMsg);
ApiError Missing(std::string_view name);

// Refusals are answered with 400 and the marketplace's error document; it has no
// "total_results" and no "item_cats", so the client counts the request as failed.
httpd::HttpResponse ErrorReply(const ApiError& error);

httpd::HttpResponse TextReply(int status, std::string body);
httpd::HttpResponse HtmlReply(std::string body);
httpd::HttpResponse XmlReply(std::string body);

}  // namespace velmora::server
