#pragma once
// The one URL parser of the system: the browsers' URL grammar (special schemes, percent-encoding
// sets, IPv4 and IPv6 hosts, internationalised domain names through ICU's UTS #46 mapping), so
// that every check of a URL judges the same parts a browser or the network layer would use.
//
// Input is UTF-8; invalid sequences read as U+FFFD. An input (and a base's serialisation) has at
// most `MAX_INPUT_BYTES` bytes: everything past the parser is linear in the input, and the limit
// keeps a hostile text from costing more than a few megabytes while parsing.

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::url {

inline constexpr size_t MAX_INPUT_BYTES = 1u << 20;

enum class HostKind : uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };

// Why a text is not a URL.
enum class ParseError : uint8_t {
    TooLong,
    MissingScheme,
    InvalidHost,
    InvalidIpv4,
    InvalidIpv6,
    MissingHost,
    InvalidPort,
    PortOutOfRange,
};
// A short lower-case sentence for the error, to be embedded in a caller's message.
std::string_view error_text(ParseError error);

// A parsed URL: the record the grammar builds. Text fields hold their serialised (percent-encoded)
// form.
struct Url {
    // Lower case, without the ':'.
    std::string scheme;
    std::string username;
    std::string password;
    // The serialised host ("[…]" for IPv6); none for a URL without an authority.
    std::optional<std::string> host;
    HostKind host_kind = HostKind::Empty;
    // None when absent or the scheme's default.
    std::optional<uint16_t> port;
    // A URL such as "mailto:x" has one opaque path; the others a list of segments.
    bool opaque_path = false;
    std::string opaque;
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    // The whole URL as text.
    std::string href() const;
    // The path as text: the opaque path, or "/" before each segment.
    std::string pathname() const;
    // "" or "?query", "" or "#fragment", as a script reads them.
    std::string search() const;
    std::string hash() const;
    // "host" or "host:port"; "" without a host.
    std::string host_and_port() const;
    // "scheme://host[:port]" for web schemes, "null" for the rest (a blob URL takes its inner URL's).
    std::string origin() const;

    // Positions in `href()`: where the user information (or the host, without it) starts, just after
    // "//"; where the host starts; and where what follows host and port starts. All three are the
    // position after "scheme:" for a URL without a host.
    struct Offsets {
        size_t authority = 0;
        size_t host = 0;
        size_t after_port = 0;
    };
    Offsets offsets() const;

    bool operator==(const Url&) const = default;
};

// Parses `input` on its own, or relative to `base` when one is given.
tl::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

// A domain in the ASCII form the host step gives it: mapped, normalised and Punycode-encoded by
// UTS #46, in lower case; none when the mapping refuses it.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// --- Setters ---
// Each changes `url` as the matching setter of a script's URL object does. A value that is refused
// leaves the URL as it was, except that a host whose port is refused is kept, as browsers keep it.
// A value longer than `MAX_INPUT_BYTES` is always refused.

// The whole URL, parsed on its own; false (and `url` unchanged) when `value` is no URL.
bool set_href(Url& url, std::string_view value);
void set_protocol(Url& url, std::string_view value);
void set_username(Url& url, std::string_view value);
void set_password(Url& url, std::string_view value);
void set_host(Url& url, std::string_view value);
void set_hostname(Url& url, std::string_view value);
void set_port(Url& url, std::string_view value);
void set_pathname(Url& url, std::string_view value);
// "" removes the query; one leading "?" is dropped.
void set_search(Url& url, std::string_view value);
// "" removes the fragment; one leading "#" is dropped.
void set_hash(Url& url, std::string_view value);

// Whether the URL can hold a user name, password and port: it has a non-empty host and is no file URL.
bool can_have_credentials(const Url& url);

// --- application/x-www-form-urlencoded ---

using FormPair = std::pair<std::string, std::string>;
using FormList = std::vector<FormPair>;

// The pairs of a form body or query: split at "&" (empty chunks skipped), name and value split at
// the first "=", "+" read as a space, percent-escapes decoded, malformed UTF-8 read as U+FFFD.
FormList parse_form(std::string_view text);
// The pairs as form text: "=" within a pair, "&" between, a space as "+", every byte other than
// ASCII letters, digits and "*-._" as "%XX" in upper case.
std::string serialize_form(const FormList& pairs);
void append_form_component(std::string& out, std::string_view text);
// Sorts the pairs stably by name, names compared as sequences of UTF-16 code units (so a name that
// starts above U+FFFF sorts before one that starts at U+E000 or above).
void sort_form(FormList& pairs);
// The order `sort_form` uses: whether UTF-8 `a` comes before `b` in UTF-16 code units.
bool utf16_less(std::string_view a, std::string_view b);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace kiv_core::url
