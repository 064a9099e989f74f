#include "shell/searchfailure.h"

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

using service::FailureKind;

TEST(NoticeFor, OnlyARequestWithoutAnAnswerBlamesTheService) {
    struct Case {
        FailureKind kind;
        FailureNotice notice;
    };
    const Case cases[] = {
        {FailureKind::Connect, FailureNotice::Unreachable},
        {FailureKind::Timeout, FailureNotice::Unreachable},
        {FailureKind::Status, FailureNotice::Unreachable},
        {FailureKind::Redirect, FailureNotice::Unreachable},
        {FailureKind::TooLarge, FailureNotice::Unreachable},
        {FailureKind::Transport, FailureNotice::Unreachable},
        {FailureKind::NotXml, FailureNotice::Unreachable},
        {FailureKind::InvalidUrl, FailureNotice::Unreachable},
        // The service answered, but with nothing to show; or nothing was sent.
        {FailureKind::MissingElement, FailureNotice::NoResults},
        {FailureKind::ElementContent, FailureNotice::NoResults},
        {FailureKind::RefusedConditions, FailureNotice::NoResults},
        {FailureKind::Internal, FailureNotice::NoResults},
        // The user called it off.
        {FailureKind::Cancelled, FailureNotice::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoticeFor(service::ServiceFailure{c.kind, 0, {}}), c.notice) << FailureKindName(c.kind);
    }
}

TEST(UnreachableText, NamesTheReasonTheAddressAndWhatToTry) {
    struct Case {
        service::ServiceFailure failure;
        const char* reason;
    };
    const Case cases[] = {
        {{FailureKind::Connect, 0, "Connection refused"}, "连接不上服务"},
        {{FailureKind::Timeout, 0, {}}, "超过 15 秒没有答复"},
        {{FailureKind::Status, 503, {}}, "HTTP 503"},
        {{FailureKind::Redirect, 302, {}}, "HTTP 302"},
        {{FailureKind::NotXml, 0, {}}, "无法读取"},
    };
    for (const Case& c : cases) {
        const std::string text = UnreachableText(c.failure, "http://127.0.0.1:8686/", 15);
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find("http://127.0.0.1:8686/"), std::string::npos) << text;
        EXPECT_NE(text.find("请检查网络连接"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace velmora::shell
