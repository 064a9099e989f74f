#include "httpd/httpresponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::httpd {

std::shared_ptr<const HttpFileBody> HttpFileBody::Open(const std::filesystem::path& path) {
    // O_NOFOLLOW and the fstat after opening check the file that is actually open, so a
    // link swapped in after the caller's own checks cannot redirect the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    try {
        return std::shared_ptr<const HttpFileBody>(new HttpFileBody(fd, static_cast<std::uint64_t>(info.st_size)));
    } catch (...) {
        ::close(fd);
        return nullptr;
    }
}

HttpFileBody::~HttpFileBody() { ::close(m_fd); }

std::optional<HttpResponse> HttpResponse::FromFile(const std::filesystem::path& path, std::string contentType) {
    auto file = HttpFileBody::Open(path);
    if (!file) {
        return std::nullopt;
    }
    HttpResponse response;
    response.contentType = std::move(contentType);
    response.file = std::move(file);
    return response;
}

HttpResponse HttpResponse::Deferred(std::chrono::milliseconds wait, std::function<HttpResponse()> reply) {
    HttpResponse response;
    response.deferral = std::make_shared<const HttpDeferral>(HttpDeferral{wait, std::move(reply)});
    return response;
}

}  // namespace velmora::httpd
