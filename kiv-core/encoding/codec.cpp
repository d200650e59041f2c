#include "kiv-core/encoding/codec.h"

#include "kiv-core/text/unicode.h"

#include <array>
#include <cstring>
#include <utility>

namespace kiv_core::encoding {

namespace {

struct LabelEntry {
    std::string_view label;
    Encoding encoding;
};

constexpr std::array<LabelEntry, 32> LABELS{{
    {"unicode-1-1-utf-8", Encoding::Utf8},
    {"unicode11utf8", Encoding::Utf8},
    {"unicode20utf8", Encoding::Utf8},
    {"utf-8", Encoding::Utf8},
    {"utf8", Encoding::Utf8},
    {"x-unicode20utf8", Encoding::Utf8},
    {"csunicode", Encoding::Utf16Le},
    {"iso-10646-ucs-2", Encoding::Utf16Le},
    {"ucs-2", Encoding::Utf16Le},
    {"unicode", Encoding::Utf16Le},
    {"unicodefeff", Encoding::Utf16Le},
    {"utf-16", Encoding::Utf16Le},
    {"utf-16le", Encoding::Utf16Le},
    {"unicodefffe", Encoding::Utf16Be},
    {"utf-16be", Encoding::Utf16Be},
    {"ansi_x3.4-1968", Encoding::Windows1252},
    {"ascii", Encoding::Windows1252},
    {"cp1252", Encoding::Windows1252},
    {"cp819", Encoding::Windows1252},
    {"csisolatin1", Encoding::Windows1252},
    {"ibm819", Encoding::Windows1252},
    {"iso-8859-1", Encoding::Windows1252},
    {"iso-ir-100", Encoding::Windows1252},
    {"iso8859-1", Encoding::Windows1252},
    {"iso88591", Encoding::Windows1252},
    {"iso_8859-1", Encoding::Windows1252},
    {"iso_8859-1:1987", Encoding::Windows1252},
    {"l1", Encoding::Windows1252},
    {"latin1", Encoding::Windows1252},
    {"us-ascii", Encoding::Windows1252},
    {"windows-1252", Encoding::Windows1252},
    {"x-cp1252", Encoding::Windows1252},
}};

// The characters of bytes 0x80 to 0x9F in windows-1252; five of them keep their C1 control.
constexpr std::array<char16_t, 32> WINDOWS_1252_HIGH{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool label_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The length of the UTF-8 sequence a lead byte starts, and the range its second byte must lie in
// (which rules out overlong forms, surrogates and values past U+10FFFF); length 0 for a byte that
// starts nothing.
struct Utf8Lead {
    uint8_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
};

Utf8Lead utf8_lead(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    return {};
}

// How many bytes at the end of `bytes` begin a character that is still incomplete.
size_t utf8_incomplete_tail(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size();
    for (size_t k = 1; k <= 3 && k <= n; ++k) {
        const uint8_t b = bytes[n - k];
        if (b < 0x80) return 0;
        if (b <= 0xBF) continue;
        const Utf8Lead lead = utf8_lead(b);
        if (lead.length <= k) return 0;
        for (size_t j = 1; j < k; ++j) {
            const uint8_t next = bytes[n - k + j];
            if (next < (j == 1 ? lead.low : 0x80) || next > (j == 1 ? lead.high : 0xBF)) return 0;
        }
        return k;
    }
    return 0;
}

// Each maximal ill-formed part becomes one U+FFFD, or the decode fails in fatal mode. Well-formed
// stretches are copied whole: the text only changes where a replacement goes in.
bool decode_utf8(std::span<const uint8_t> bytes, bool fatal, std::string& out) {
    const uint8_t* data = bytes.data();
    const size_t n = bytes.size();
    out.reserve(out.size() + n);
    size_t copied = 0;
    size_t i = 0;
    while (i < n) {
        // Nearly all text is ASCII: skip it a word at a time.
        while (n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        while (i < n && data[i] < 0x80) ++i;
        if (i == n) break;
        const Utf8Lead lead = utf8_lead(data[i]);
        size_t k = 1;
        if (lead.length) {
            for (; k < lead.length && i + k < n; ++k) {
                const uint8_t next = data[i + k];
                if (next < (k == 1 ? lead.low : 0x80) || next > (k == 1 ? lead.high : 0xBF)) break;
            }
            if (k == lead.length) {
                i += k;
                continue;
            }
        }
        if (fatal) return false;
        out.append(reinterpret_cast<const char*>(data + copied), i - copied);
        out += REPLACEMENT;
        i += k;
        copied = i;
    }
    out.append(reinterpret_cast<const char*>(data + copied), n - copied);
    return true;
}

bool decode_utf16(std::span<const uint8_t> bytes, bool big_endian, bool fatal, std::string& out) {
    const size_t n = bytes.size();
    out.reserve(out.size() + n + n / 2);
    auto unit = [&](size_t at) -> char16_t {
        return big_endian ? char16_t(bytes[at] << 8 | bytes[at + 1]) : char16_t(bytes[at + 1] << 8 | bytes[at]);
    };
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const char16_t u = unit(i);
        if (u < 0xD800 || u > 0xDFFF) {
            text::append_utf8(out, u);
            continue;
        }
        if (u <= 0xDBFF && i + 3 < n) {
            const char16_t trail = unit(i + 2);
            if (trail >= 0xDC00 && trail <= 0xDFFF) {
                text::append_utf8(out, 0x10000 + (char32_t(u - 0xD800) << 10) + (trail - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate; the unit after an unpaired lead is read on its own.
        if (fatal) return false;
        out += REPLACEMENT;
    }
    if (i < n) {
        // An odd byte at the very end of the stream.
        if (fatal) return false;
        out += REPLACEMENT;
    }
    return true;
}

// How many bytes at the end of a UTF-16 chunk wait for the next one: an odd byte, and a final lead
// surrogate before it.
size_t utf16_incomplete_tail(std::span<const uint8_t> bytes, bool big_endian) {
    const size_t n = bytes.size();
    size_t hold = n % 2;
    if (n - hold >= 2) {
        const size_t at = n - hold - 2;
        const char16_t u = big_endian ? char16_t(bytes[at] << 8 | bytes[at + 1]) : char16_t(bytes[at + 1] << 8 | bytes[at]);
        if (u >= 0xD800 && u <= 0xDBFF) hold += 2;
    }
    return hold;
}

void decode_windows_1252(std::span<const uint8_t> bytes, std::string& out) {
    out.reserve(out.size() + bytes.size() + bytes.size() / 2);
    for (uint8_t b : bytes) {
        if (b < 0x80)
            out.push_back(char(b));
        else if (b < 0xA0)
            text::append_utf8(out, WINDOWS_1252_HIGH[b - 0x80]);
        else
            text::append_utf8(out, b);
    }
}

std::span<const uint8_t> byte_order_mark(Encoding encoding) {
    static constexpr uint8_t UTF8[] = {0xEF, 0xBB, 0xBF};
    static constexpr uint8_t LE[] = {0xFF, 0xFE};
    static constexpr uint8_t BE[] = {0xFE, 0xFF};
    switch (encoding) {
    case Encoding::Utf8: return UTF8;
    case Encoding::Utf16Le: return LE;
    case Encoding::Utf16Be: return BE;
    case Encoding::Windows1252: return {};
    }
    return {};
}

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
    while (!label.empty() && label_space(label.front())) label.remove_prefix(1);
    while (!label.empty() && label_space(label.back())) label.remove_suffix(1);
    if (label.size() > 20) return std::nullopt;
    char lowered[20];
    for (size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        lowered[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    const std::string_view key(lowered, label.size());
    for (const LabelEntry& entry : LABELS)
        if (entry.label == key) return entry.encoding;
    return std::nullopt;
}

std::string_view encoding_name(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8: return "utf-8";
    case Encoding::Utf16Le: return "utf-16le";
    case Encoding::Utf16Be: return "utf-16be";
    case Encoding::Windows1252: return "windows-1252";
    }
    return "utf-8";
}

tl::expected<std::string, InvalidBytes> Decoder::decode(std::span<const uint8_t> bytes, bool stream) {
    // The pending bytes go in front of the new ones; without any, the caller's bytes are read in place.
    std::string joined;
    std::span<const uint8_t> buffer = bytes;
    if (m_pending_size) {
        joined.reserve(m_pending_size + bytes.size());
        joined.append(reinterpret_cast<const char*>(m_pending), m_pending_size);
        joined.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        buffer = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(joined.data()), joined.size());
        m_pending_size = 0;
    }
    auto hold = [this](std::span<const uint8_t> tail) {
        std::memcpy(m_pending, tail.data(), tail.size());
        m_pending_size = uint8_t(tail.size());
    };

    if (!m_bom_seen && !buffer.empty()) {
        const std::span<const uint8_t> bom = byte_order_mark(m_encoding);
        if (stream && buffer.size() < bom.size() && std::memcmp(buffer.data(), bom.data(), buffer.size()) == 0) {
            hold(buffer);
            return std::string();
        }
        m_bom_seen = true;
        if (!m_ignore_bom && !bom.empty() && buffer.size() >= bom.size() &&
            std::memcmp(buffer.data(), bom.data(), bom.size()) == 0)
            buffer = buffer.subspan(bom.size());
    }

    size_t tail = 0;
    if (stream && m_encoding == Encoding::Utf8) tail = utf8_incomplete_tail(buffer);
    if (stream && (m_encoding == Encoding::Utf16Le || m_encoding == Encoding::Utf16Be))
        tail = utf16_incomplete_tail(buffer, m_encoding == Encoding::Utf16Be);
    const std::span<const uint8_t> now = buffer.first(buffer.size() - tail);

    std::string out;
    bool ok = true;
    switch (m_encoding) {
    case Encoding::Utf8: ok = decode_utf8(now, m_fatal, out); break;
    case Encoding::Utf16Le: ok = decode_utf16(now, false, m_fatal, out); break;
    case Encoding::Utf16Be: ok = decode_utf16(now, true, m_fatal, out); break;
    case Encoding::Windows1252: decode_windows_1252(now, out); break;
    }
    if (ok && tail) hold(buffer.last(tail));
    if (!stream) {
        m_bom_seen = false;
        m_pending_size = 0;
    }
    if (!ok) return tl::unexpected(InvalidBytes{});
    return out;
}

EncodeIntoResult encode_into(std::string_view text, std::span<uint8_t> destination) {
    EncodeIntoResult result;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + length > text.size() || result.written + length > destination.size()) break;
        std::memcpy(destination.data() + result.written, text.data() + i, length);
        result.written += length;
        result.read += length == 4 ? 2 : 1;
        i += length;
    }
    return result;
}

}  // namespace kiv_core::encoding
