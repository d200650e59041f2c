#pragma once
// The inside of the URL parser (private to kiv-core/url): percent-encoding sets, reading a host as
// an IPv6 literal, an opaque host, a domain (through IDNA) or an IPv4 address, and the walk over one
// component that the setters use.

#include "kiv-core/url/url.h"

#include <string>
#include <string_view>

namespace kiv_core::url::detail {

enum class EncodeSet : uint8_t { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Appends `c` as UTF-8, each byte of it in `set` written as "%XX".
void append_encoded(std::string& out, char32_t c, EncodeSet set);

struct ParsedHost {
    std::string text;
    HostKind kind = HostKind::Empty;
};

// `input` (code points as written between the authority's delimiters, not empty unless the
// scheme is not special) read as the host of a special scheme or, `opaque`, of another scheme.
tl::expected<ParsedHost, ParseError> parse_host(std::u32string_view input, bool opaque);

// Where a setter's walk over its value starts.
enum class Override : uint8_t { SchemeStart, Host, Hostname, Port, PathStart, Query, Fragment };

// Reads `input` into `url` from `start` up to the end of that component. False when the value is
// refused; `url` then keeps what the walk had already changed (a host before a refused port).
bool parse_component(Url& url, std::string_view input, Override start);

}  // namespace kiv_core::url::detail
