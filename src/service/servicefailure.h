#pragma once

#include <string>
#include <string_view>

#include "platform/xmldocument.h"

namespace velmora::service {

// Why the last client call answered false. The clients' operations still answer only
// true/false, as the window expects; this reason is for the CLI, logs and tests.
enum class FailureKind {
    None,
    RefusedConditions,  // a required condition is empty; nothing was sent
    InvalidUrl,         // the script URL was not usable
    Connect,            // no connection
    Timeout,            // the reply stalled longer than the read time-out
    Redirect,           // a 3xx reply (redirects are not followed)
    Status,             // any other non-2xx reply
    TooLarge,           // the reply body exceeded the size cap
    Cancelled,          // the transfer was aborted through the cancel flag
    Transport,          // the connection broke, or another transfer failure
    NotXml,             // the body is not a well-formed, acceptable XML document
    MissingElement,     // the document element lacks the element that marks a good reply
    ElementContent,     // a field element holds something other than text
    Internal,           // an unexpected error (e.g. out of memory) inside the client
};

const char* FailureKindName(FailureKind kind);

struct ServiceFailure {
    FailureKind kind = FailureKind::None;
    long status = 0;     // the HTTP status for Status and Redirect, else 0
    std::string detail;  // one line, for people
    // Why the service says it refused, from the error document it answered with (its
    // sub_msg, else its msg), flattened to one line; empty when it gave none.
    std::string reason;

    bool failed() const { return kind != FailureKind::None; }
};

// One line saying what went wrong, e.g. "HTTP status 404", "HTTP status 400: page_no must
// be from 1 to 99" or "reply has no \"item_cats\"".
std::string DescribeFailure(const ServiceFailure& failure);

// The reason in a reply of the marketplace's error document form, <error_response> with
// <sub_msg> and <msg>: the sub_msg, else the msg, on one line. Empty for any other body.
std::string ErrorDocumentReason(std::string_view body);
// The same for a document already parsed, given its document element.
std::string ErrorDocumentReason(const platform::XmlNode& root);

}  // namespace velmora::service
