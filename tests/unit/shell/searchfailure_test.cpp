/*
 * Checks what the user is told when a search fails. NoticeFor sorts each failure kind into an
 * unreachable-service notice, a no-results notice or no notice at all. UnreachableText builds the
 * unreachable message from the failure, the service address and the timeout in seconds.
 */
#include "shell/searchfailure.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace velmora::shell {
namespace {

using service::FailureKind;

// Status defaults to 0 and reason to empty, for failures that carry neither.
service::ServiceFailure Failure(FailureKind kind, long status = 0, std::string reason = {}) {
    service::ServiceFailure failure;
    failure.kind = kind;
    failure.status = status;
    failure.reason = std::move(reason);
    return failure;
}

TEST(NoticeFor, OnlyARequestWithoutAnAnswerBlamesTheService) {
    struct Case {
        FailureKind kind;
        FailureNotice notice;
    };
    // Kinds where no usable answer came back blame the service, from connection errors and
    // timeouts to bodies that are not XML and invalid URLs. An answer lacking expected content,
    // refused conditions or an internal error only shows no results.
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
        EXPECT_EQ(NoticeFor(Failure(c.kind)), c.notice) << FailureKindName(c.kind);
    }
}

TEST(UnreachableText, NamesTheReasonTheAddressAndWhatToTry) {
    struct Case {
        service::ServiceFailure failure;
        const char* reason;
    };
    const Case cases[] = {
        {Failure(FailureKind::Connect), "连接不上服务"},
        {Failure(FailureKind::Timeout), "超过 15 秒没有答复"},
        {Failure(FailureKind::Status, 503), "HTTP 503"},
        {Failure(FailureKind::Redirect, 302), "HTTP 302"},
        {Failure(FailureKind::NotXml), "无法读取"},
        // The service's own words, when its error reply had some.
        {Failure(FailureKind::Status, 400, "pid must look like mm_1_2_3"), "pid must look like mm_1_2_3"},
    };
    for (const Case& c : cases) {
        // The 15 passed here is the number the timeout reason must quote. Every text must also
        // name the address and carry the advice to check the network connection.
        const std::string text = UnreachableText(c.failure, "http://127.0.0.1:8686/", 15);
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find("http://127.0.0.1:8686/"), std::string::npos) << text;
        EXPECT_NE(text.find("请检查网络连接"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace velmora::shell
