#include "service/servicefailure.h"

namespace velmora::service {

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
    if ((failure.kind == FailureKind::Status || failure.kind == FailureKind::Redirect) && failure.status != 0) {
        line += " " + std::to_string(failure.status);
    }
    if (!failure.detail.empty()) {
        line += ": " + failure.detail;
    }
    return line;
}

}  // namespace velmora::service
