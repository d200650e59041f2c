#include "kiv-core/url/host.h"

#include "kiv-core/text/unicode.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <optional>

namespace kiv_core::url::detail {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

bool in_set(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b > 0x7E) return true;
    auto any = [b](std::string_view chars) { return chars.find(char(b)) != std::string_view::npos; };
    switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::Query: return any(" \"#<>");
    case EncodeSet::SpecialQuery: return any(" \"#<>'");
    case EncodeSet::Path: return any(" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
    }
    return false;
}

bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

bool forbidden_host_char(char32_t c) {
    switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|': return true;
    default: return false;
    }
}

bool forbidden_domain_char(char32_t c) { return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// The value of one dotted part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal
// after "0x". Values past 2^32 saturate, which every caller refuses alike.
std::optional<uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char c : part) {
        const int digit = hex_value(static_cast<unsigned char>(c));
        if (digit < 0 || unsigned(digit) >= radix) return std::nullopt;
        value = std::min<uint64_t>(value * radix + unsigned(digit), uint64_t(1) << 40);
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

// Whether a domain's last label is a number, which makes the whole domain an IPv4 address.
bool ends_in_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    return ipv4_number(last).has_value();
}

tl::expected<ParsedHost, ParseError> parse_ipv4(std::string_view domain) {
    std::vector<std::string_view> parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return tl::unexpected(ParseError::InvalidIpv4);
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = ipv4_number(part);
        if (!n) return tl::unexpected(ParseError::InvalidIpv4);
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return tl::unexpected(ParseError::InvalidIpv4);
    const uint64_t last = numbers.back();
    if (last >= (uint64_t(1) << (8 * (5 - numbers.size())))) return tl::unexpected(ParseError::InvalidIpv4);
    uint64_t address = last;
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address >> shift) & 0xFF);
        if (shift) text += '.';
    }
    return ParsedHost{std::move(text), HostKind::Ipv4};
}

tl::expected<ParsedHost, ParseError> parse_ipv6(std::u32string_view input) {
    std::array<uint16_t, 8> address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    auto at = [&](size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t(-1); };
    const auto fail = tl::unexpected(ParseError::InvalidIpv6);
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail;
        p += 2;
        compress = ++piece;
    }
    while (p < input.size()) {
        if (piece == 8) return fail;
        if (at(p) == ':') {
            if (compress) return fail;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && hex_value(at(p)) >= 0) {
            value = value * 16 + unsigned(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last 32 bits.
            if (length == 0) return fail;
            p -= length;
            if (piece > 6) return fail;
            int seen = 0;
            while (p < input.size()) {
                std::optional<unsigned> part;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4)
                        ++p;
                    else
                        return fail;
                }
                if (!ascii_digit(at(p))) return fail;
                while (ascii_digit(at(p))) {
                    const unsigned digit = unsigned(at(p) - '0');
                    if (!part)
                        part = digit;
                    else if (*part == 0)
                        return fail;
                    else
                        part = *part * 10 + digit;
                    if (*part > 255) return fail;
                    ++p;
                }
                address[piece] = uint16_t(address[piece] * 0x100 + *part);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return fail;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (p >= input.size()) return fail;
        } else if (p < input.size()) {
            return fail;
        }
        address[piece++] = uint16_t(value);
    }
    if (compress) {
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail;
    }

    // The longest run of two or more zero pieces (the first of equals) is written "::".
    std::optional<size_t> run_start;
    size_t best = 1;
    for (size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            run_start = i;
        }
        i = j;
    }
    std::string text = "[";
    bool skipping = false;
    for (size_t i = 0; i < 8; ++i) {
        if (skipping && address[i] == 0) continue;
        skipping = false;
        if (run_start == i) {
            text += i == 0 ? "::" : ":";
            skipping = true;
            continue;
        }
        char buf[8];
        int n = 0;
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xF;
            if (digit || started || shift == 0) {
                buf[n++] = "0123456789abcdef"[digit];
                started = true;
            }
        }
        text.append(buf, size_t(n));
        if (i != 7) text += ':';
    }
    text += ']';
    return ParsedHost{std::move(text), HostKind::Ipv6};
}

const UIDNA* uts46() {
    static const UIDNA* idna = [] {
        UErrorCode error = U_ZERO_ERROR;
        const UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                            &error);
        return U_SUCCESS(error) ? made : nullptr;
    }();
    return idna;
}

bool needs_idna(std::string_view domain) {
    for (char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    for (std::string_view label : split_dots(domain))
        if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
            label[2] == '-' && label[3] == '-')
            return true;
    return false;
}

// A domain in its ASCII form: mapped, normalised and Punycode-encoded by UTS #46, without the
// hyphen and DNS-length rules (web hosts may break both).
std::optional<std::string> domain_to_ascii(std::string_view domain) {
    if (!needs_idna(domain)) {
        std::string out(domain);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode error = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()), out.data(),
                                                      int32_t(out.size()), &info, &error);
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(size_t(length), '\0');
            continue;
        }
        if (U_FAILURE(error)) return std::nullopt;
        constexpr uint32_t LENIENT = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        if (info.errors & ~LENIENT) return std::nullopt;
        out.resize(size_t(length));
        return out;
    }
    return std::nullopt;
}

}  // namespace

void append_encoded(std::string& out, char32_t c, EncodeSet set) {
    if (c < 0x80) {
        const auto b = static_cast<unsigned char>(c);
        if (!in_set(b, set)) {
            out.push_back(char(b));
            return;
        }
    }
    std::string bytes;
    text::append_utf8(bytes, c);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (in_set(b, set)) {
            out.push_back('%');
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
}

tl::expected<ParsedHost, ParseError> parse_host(std::u32string_view input, bool opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return tl::unexpected(ParseError::InvalidIpv6);
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (opaque) {
        ParsedHost host{{}, HostKind::Opaque};
        for (char32_t c : input) {
            if (forbidden_host_char(c)) return tl::unexpected(ParseError::InvalidHost);
            append_encoded(host.text, c, EncodeSet::C0Control);
        }
        if (host.text.empty()) host.kind = HostKind::Empty;
        return host;
    }
    // Percent-escapes in a domain stand for its bytes.
    std::string bytes;
    for (char32_t c : input) text::append_utf8(bytes, c);
    std::string decoded;
    decoded.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(static_cast<unsigned char>(bytes[i + 1])) >= 0 &&
            hex_value(static_cast<unsigned char>(bytes[i + 2])) >= 0) {
            decoded.push_back(char(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                   hex_value(static_cast<unsigned char>(bytes[i + 2]))));
            i += 2;
        } else {
            decoded.push_back(bytes[i]);
        }
    }
    std::optional<std::string> ascii = domain_to_ascii(text::to_valid_utf8(decoded));
    if (!ascii || ascii->empty()) return tl::unexpected(ParseError::InvalidHost);
    if (std::any_of(ascii->begin(), ascii->end(), [](char c) { return forbidden_domain_char(static_cast<unsigned char>(c)); }))
        return tl::unexpected(ParseError::InvalidHost);
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ParsedHost{std::move(*ascii), HostKind::Domain};
}

}  // namespace kiv_core::url::detail

namespace kiv_core::url {

std::optional<std::string> domain_to_ascii(std::string_view domain) { return detail::domain_to_ascii(domain); }

}  // namespace kiv_core::url
