#include "platform/textcodec.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace velmora::platform {
namespace {

// Owns one iconv descriptor; iconv_t is not thread-safe, so each user has its own.
class IconvHandle final {
public:
    IconvHandle(const char* from, const char* to) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (Valid()) {
            iconv_close(m_cd);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }
    void Reset() const { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

// Length of the well-formed UTF-8 sequence at the start of `text` and its code point;
// 0 when the bytes there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t* codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1Fu;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0Fu;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        if ((b & 0xC0u) != 0x80u) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    *codePoint = cp;
    return length;
}

void AppendReference(std::string& out, char32_t codePoint)
{
    out += "&#";
    out += std::to_string(static_cast<std::uint32_t>(codePoint));
    out += ';';
}

// Converts a whole input with `cd`; on an unconvertible or invalid sequence it stops and
// reports the offset where conversion stopped. Output is appended to `out`.
// Returns true when everything converted.
bool ConvertRun(const IconvHandle& cd, std::string_view in, std::string& out, std::size_t* consumed)
{
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    while (inLeft > 0) {
        const std::size_t oldSize = out.size();
        // GBK never needs more than two bytes per UTF-8 input byte; other targets may,
        // so the loop grows the buffer on E2BIG.
        const std::size_t room = inLeft * 2 + 16;
        out.resize(oldSize + room);
        char* outPtr = out.data() + oldSize;
        std::size_t outLeft = room;
        const std::size_t rc = iconv(cd.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
        out.resize(oldSize + (room - outLeft));
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            *consumed = in.size() - inLeft;
            return false;
        }
    }
    // Flush any shift state (none for GBK and UTF-8, but stateful targets need it).
    char buffer[16];
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
    *consumed = in.size();
    return true;
}

const IconvHandle& ThreadUtf8ToGbk()
{
    thread_local const IconvHandle handle("UTF-8", "GBK");
    return handle;
}

}  // namespace

bool IsValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(text, pos, &cp);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::optional<std::string> ConvertCharset(std::string_view text, const char* from, const char* to)
{
    try {
        const IconvHandle cd(from, to);
        if (!cd.Valid()) {
            return std::nullopt;
        }
        std::string out;
        out.reserve(text.size() * 2);
        std::size_t consumed = 0;
        if (!ConvertRun(cd, text, out, &consumed)) {
            return std::nullopt;
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> GbkToUtf8(std::string_view gbk)
{
    return ConvertCharset(gbk, "GBK", "UTF-8");
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8)
{
    // iconv's UTF-8 decoder is lenient about some ill-formed input on some systems;
    // check first so that the result never depends on that.
    if (!IsValidUtf8(utf8)) {
        return std::nullopt;
    }
    return ConvertCharset(utf8, "UTF-8", "GBK");
}

std::string Utf8ToGbkWithReferences(std::string_view utf8)
{
    std::string out;
    try {
        out.reserve(utf8.size() + utf8.size() / 8);
        const IconvHandle& cd = ThreadUtf8ToGbk();
        const std::size_t size = utf8.size();
        std::size_t pos = 0;
        while (pos < size) {
            // Pages are mostly ASCII markup: copy ASCII runs directly and hand only the
            // runs of other characters to iconv, which is far slower per byte.
            std::size_t end = pos;
            while (end < size && static_cast<unsigned char>(utf8[end]) < 0x80) {
                ++end;
            }
            out.append(utf8.data() + pos, end - pos);
            pos = end;
            if (pos == size) {
                break;
            }
            while (end < size && static_cast<unsigned char>(utf8[end]) >= 0x80) {
                ++end;
            }
            std::string_view run = utf8.substr(pos, end - pos);
            pos = end;
            while (!run.empty()) {
                std::size_t consumed = 0;
                if (cd.Valid() && ConvertRun(cd, run, out, &consumed)) {
                    break;
                }
                cd.Reset();
                // iconv stopped at a character GBK lacks (EILSEQ), at ill-formed UTF-8
                // (EILSEQ) or at a sequence cut short by the run's end (EINVAL): write
                // a reference for it and carry on after it.
                char32_t cp = 0;
                const std::size_t length = DecodeUtf8(run, consumed, &cp);
                if (length == 0) {
                    AppendReference(out, 0xFFFD);
                    run.remove_prefix(consumed + 1);
                } else {
                    AppendReference(out, cp);
                    run.remove_prefix(consumed + length);
                }
            }
        }
    } catch (...) {
        // Only allocation can fail here; a partial page is still better than none.
    }
    return out;
}

}  // namespace velmora::platform
