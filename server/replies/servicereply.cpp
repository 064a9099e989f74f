/*
 * Builds the service's HTTP responses. Errors become the marketplace-style XML error document with
 * status 400, using codes 40 and 41 for missing and invalid arguments. Plain text, HTML and XML
 * replies set only the content type and body; the text reply also sets the status.
 */
#include "replies/servicereply.h"

#include "platform/htmltext.h"

namespace velmora::server {

using httpd::HttpResponse;
using platform::AppendXmlEscaped;

ApiError Invalid(std::string_view name, std::string subMsg) {
    // The sub-code joins a fixed prefix and the parameter name: Invalid("pid", ...) gives code 41
    // and sub-code isv.invalid-parameter:pid.
    return {41, "Invalid Arguments", "isv.invalid-parameter:" + std::string(name), std::move(subMsg)};
}

ApiError Missing(std::string_view name) {
    return {40, "Missing Required Arguments", "isv.missing-parameter:" + std::string(name),
            "parameter " + std::string(name) + " is required"};
}

HttpResponse ErrorReply(const ApiError& error) {
    HttpResponse response;
    response.status = 400;
    response.contentType = std::string(kXmlType);
    std::string& body = response.body;
    // The numeric code is written as is. The three text fields pass through XML escaping, so a '<'
    // or '&' in them cannot break the document.
    body += kXmlDeclaration;
    body += "<error_response><code>" + std::to_string(error.code) + "</code><msg>";
    AppendXmlEscaped(body, error.msg);
    body += "</msg><sub_code>";
    AppendXmlEscaped(body, error.subCode);
    body += "</sub_code><sub_msg>";
    AppendXmlEscaped(body, error.subMsg);
    body += "</sub_msg></error_response>";
    return response;
}

HttpResponse TextReply(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::move(body);
    return response;
}

HttpResponse HtmlReply(std::string body) {
    HttpResponse response;
    response.contentType = std::string(kHtmlType);
    response.body = std::move(body);
    return response;
}

HttpResponse XmlReply(std::string body) {
    HttpResponse response;
    response.contentType = std::string(kXmlType);
    response.body = std::move(body);
    return response;
}

}  // namespace velmora::server
