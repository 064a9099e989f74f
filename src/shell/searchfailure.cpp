/*
 * Turns a service failure into what the window says about it. NoticeFor chooses which box to show.
 * UnreachableText builds the unreachable box's text from a sentence chosen by the failure's kind,
 * the service's own reason when it gave one, the address and a closing hint.
 */
#include "shell/searchfailure.h"

namespace velmora::shell {

using service::FailureKind;

FailureNotice NoticeFor(const service::ServiceFailure& failure) {
    switch (failure.kind) {
        case FailureKind::Cancelled:
            return FailureNotice::None;
        case FailureKind::InvalidUrl:
        case FailureKind::Connect:
        case FailureKind::Timeout:
        case FailureKind::Redirect:
        case FailureKind::Status:
        case FailureKind::TooLarge:
        case FailureKind::Transport:
        case FailureKind::NotXml:
            return FailureNotice::Unreachable;
        // These kinds leave the switch and reach the NoResults return below it: the service
        // answered, or the request was never sent.
        case FailureKind::None:
        case FailureKind::RefusedConditions:
        case FailureKind::MissingElement:
        case FailureKind::ElementContent:
        case FailureKind::Internal:
            break;
    }
    return FailureNotice::NoResults;
}

namespace {

std::string Reason(const service::ServiceFailure& failure, int readTimeoutSeconds) {
    // The status is turned into text once. Only the Redirect and Status sentences use it, so
    // status 503 shows as "HTTP 503".
    const std::string status = std::to_string(failure.status);
    switch (failure.kind) {
        case FailureKind::InvalidUrl:
            return "服务地址无法使用。";
        case FailureKind::Connect:
            return "连接不上服务：连接被拒绝，或服务所在的机器没有响应。";
        case FailureKind::Timeout:
            // The timeout sentence names the configured wait, so 30 reads as "超过 30 秒".
            return "服务超过 " + std::to_string(readTimeoutSeconds) + " 秒没有答复。";
        case FailureKind::Redirect:
            return "服务要求转到别的地址（HTTP " + status + "），本程序不跟随转向。";
        case FailureKind::Status:
            return "服务答复了错误（HTTP " + status + "）。";
        case FailureKind::TooLarge:
            return "服务的答复过大，没有读取。";
        case FailureKind::Transport:
            return "与服务的连接中断了。";
        case FailureKind::NotXml:
            return "服务的答复无法读取。";
        // Cancelled, None and the reply-content kinds all get this generic no-answer sentence.
        default:
            return "没有收到服务的答复。";
    }
}

}  // namespace

std::string UnreachableText(const service::ServiceFailure& failure, std::string_view address, int readTimeoutSeconds) {
    std::string text = "没有得到商品服务的答复，这次搜索没有结果可以显示。\n\n";
    text += Reason(failure, readTimeoutSeconds);
    // The service's own explanation gets its own line only when it sent one. With an empty reason
    // the address follows the kind's sentence directly.
    if (!failure.reason.empty()) {
        text += "\n服务的说明：";
        text += failure.reason;
    }
    text += "\n服务地址：";
    text += address;
    text += "\n\n请检查网络连接，确认服务正在运行，然后再搜索一次。";
    return text;
}

}  // namespace velmora::shell
