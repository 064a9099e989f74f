#include "userdata/qrcode.h"

#include <qrencode.h>

#include <cerrno>
#include <memory>

namespace velmora::userdata {

namespace {

struct QRcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

Result<QrCode> EncodeQrCode(std::string_view text) {
    if (text.empty()) return Error{ErrorKind::Invalid, "nothing to put in a QR code"};
    // Far beyond the largest code (2331 bytes at this level); keeps the length within an int.
    constexpr std::size_t kBeyondAnyVersion = 4096;
    if (text.size() > kBeyondAnyVersion) {
        return Error{ErrorKind::Invalid,
                     "the text is too long for a QR code (" + std::to_string(text.size()) + " bytes)"};
    }
    // Byte mode for the whole text: the library's automatic modes would cut a UTF-8 text into
    // kanji and alphanumeric segments by guesswork, and byte mode is what every scanner reads
    // back as UTF-8. Version 0 lets it pick the smallest version that holds the text.
    errno = 0;
    const std::unique_ptr<QRcode, QRcodeFree> code(QRcode_encodeData(
        static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code) {
        if (errno == ERANGE) {
            return Error{ErrorKind::Invalid,
                         "the text is too long for a QR code (" + std::to_string(text.size()) + " bytes)"};
        }
        return Error{ErrorKind::Io, "cannot make the QR code"};
    }
    QrCode qr;
    qr.size = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    qr.modules.resize(count);
    // Each byte of the library's matrix carries flags for how the module came about; the
    // lowest bit is its colour.
    for (std::size_t i = 0; i < count; ++i) qr.modules[i] = code->data[i] & 1U;
    return qr;
}

}  // namespace velmora::userdata
