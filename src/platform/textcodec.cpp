#include "platform/textcodec.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/utf8.h"

namespace velmora::platform {
namespace {

// Owns one iconv descriptor; iconv_t is not thread-safe, so each user has its own.
class IconvHandle final {
public:
    IconvHandle(const char* from, const char* to) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle() {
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

void AppendReference(std::string& out, char32_t codePoint) {
    out += "&#";
    out += std::to_string(static_cast<std::uint32_t>(codePoint));
    out += ';';
}

// Converts a whole input with `cd`; on an unconvertible or invalid sequence it stops and
// reports the offset where conversion stopped. Output is appended to `out`.
// Returns true when everything converted.
bool ConvertRun(const IconvHandle& cd, std::string_view in, std::string& out, std::size_t* consumed) {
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

// The GBK code of each code point of the Basic Multilingual Plane, taken from iconv
// itself one block of 256 code points at a time, on first use of the block. A page is
// then converted by table look-up: iconv call overhead per run of Chinese text would
// otherwise dominate the conversion of a result page. 0 means "GBK has no such
// character"; a value below 0x100 is a one-byte code.
class GbkTable final {
public:
    static const GbkTable& Instance() {
        static const GbkTable table;
        return table;
    }

    std::uint16_t Code(char32_t codePoint) const {
        const std::size_t index = codePoint >> 8;
        const Block* block = m_blocks[index].load(std::memory_order_acquire);
        if (block == nullptr) {
            block = Fill(index);
            if (block == nullptr) {
                return 0;
            }
        }
        return (*block)[codePoint & 0xFFu];
    }

private:
    using Block = std::array<std::uint16_t, 256>;

    const Block* Fill(std::size_t index) const {
        std::lock_guard lock(m_mutex);
        if (const Block* ready = m_blocks[index].load(std::memory_order_acquire)) {
            return ready;
        }
        const IconvHandle cd("UTF-8", "GBK");
        if (!cd.Valid()) {
            return nullptr;
        }
        auto block = std::make_unique<Block>();
        for (std::size_t low = 0; low < 256; ++low) {
            const auto cp = static_cast<char32_t>((index << 8) | low);
            (*block)[low] = cp < 0x80 ? static_cast<std::uint16_t>(cp) : Convert(cd, cp);
        }
        const Block* result = block.get();
        m_storage[index] = std::move(block);
        m_blocks[index].store(result, std::memory_order_release);
        return result;
    }

    static std::uint16_t Convert(const IconvHandle& cd, char32_t cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            return 0;
        }
        char in[3];
        std::size_t inLeft = 0;
        if (cp < 0x800) {
            in[0] = static_cast<char>(0xC0 | (cp >> 6));
            in[1] = static_cast<char>(0x80 | (cp & 0x3F));
            inLeft = 2;
        } else {
            in[0] = static_cast<char>(0xE0 | (cp >> 12));
            in[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            in[2] = static_cast<char>(0x80 | (cp & 0x3F));
            inLeft = 3;
        }
        char out[8];
        char* inPtr = in;
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        cd.Reset();
        if (iconv(cd.Get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
            return 0;
        }
        const auto b0 = static_cast<unsigned char>(out[0]);
        const auto b1 = static_cast<unsigned char>(out[1]);
        switch (sizeof out - outLeft) {
            case 1:
                return b0;
            case 2:
                return static_cast<std::uint16_t>((b0 << 8) | b1);
            default:
                return 0;
        }
    }

    mutable std::mutex m_mutex;
    mutable std::array<std::atomic<const Block*>, 256> m_blocks{};
    mutable std::array<std::unique_ptr<Block>, 256> m_storage;
};

bool AllAscii(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

}  // namespace

std::optional<std::string> ConvertCharset(std::string_view text, const char* from, const char* to) {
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

std::optional<std::string> GbkToUtf8(std::string_view gbk) { return ConvertCharset(gbk, "GBK", "UTF-8"); }

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    // iconv's UTF-8 decoder is lenient about some ill-formed input on some systems;
    // check first so that the result never depends on that.
    if (!IsValidUtf8(utf8)) {
        return std::nullopt;
    }
    return ConvertCharset(utf8, "UTF-8", "GBK");
}

std::string Utf8ToGbkWithReferences(std::string_view utf8) {
    // No catch here: running out of memory must fail the page, never cut it short.
    std::string out;
    const GbkTable& table = GbkTable::Instance();
    out.reserve(utf8.size() + 64);
    const std::size_t size = utf8.size();
    const char* data = utf8.data();
    std::size_t pos = 0;
    while (pos < size) {
        // Pages are mostly ASCII markup: copy ASCII stretches a word at a time.
        std::size_t end = pos;
        while (end + 8 <= size && AllAscii(data + end)) {
            end += 8;
        }
        while (end < size && static_cast<unsigned char>(data[end]) < 0x80) {
            ++end;
        }
        out.append(data + pos, end - pos);
        pos = end;
        while (pos < size && static_cast<unsigned char>(data[pos]) >= 0x80) {
            char32_t cp = 0;
            const std::size_t length = DecodeUtf8(utf8, pos, &cp);
            if (length == 0) {
                AppendReference(out, 0xFFFD);
                ++pos;
                continue;
            }
            pos += length;
            const std::uint16_t code = cp < 0x10000 ? table.Code(cp) : 0;
            if (code == 0) {
                AppendReference(out, cp);
            } else if (code < 0x100) {
                out += static_cast<char>(code);
            } else {
                out += static_cast<char>(code >> 8);
                out += static_cast<char>(code & 0xFF);
            }
        }
    }
    return out;
}

}  // namespace velmora::platform
