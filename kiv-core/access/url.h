#pragma once
// The lexical URL reader the access rules rest on: scheme, host and port as the text writes them,
// so a grant is judged on what the application wrote and not on what some later parser makes of
// it. Text whose host cannot be read safely (backslashes, control characters, odd characters in
// the host) only comes out as its scheme.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiv_core::access {

class Access;

struct UrlParts {
    // Lower case.
    std::string scheme;
    // Lower case, trailing dots removed; an IPv6 literal keeps its brackets.
    std::string host;
    // Everything after the authority (path, query and fragment), "/" when nothing follows it, as the
    // URL parser (kiv-core/url) reads it: "." and ".." segments resolved in every spelling and the
    // characters a request cannot carry escaped, so a rule on paths judges the path the server is
    // asked for. Only a URL the parser refuses keeps its text, with its dot segments resolved.
    std::string path;
    // Only when the URL writes one.
    std::optional<uint16_t> port;
    bool operator==(const UrlParts&) const = default;
};

// A URL with a valid scheme whose host is not read.
struct BareScheme {
    std::string scheme;
    bool operator==(const BareScheme&) const = default;
};

// The parts, a bare scheme, or nothing when the text is not a URL.
using ReadUrl = std::variant<std::monostate, UrlParts, BareScheme>;
ReadUrl read_url(std::string_view url);
// The parts only; none for a bare scheme or a text that is not a URL.
std::optional<UrlParts> parse_url(std::string_view url);
// A URL path ("/" and segments, no query) with its dot segments resolved as a request resolves them:
// "." and ".." in every spelling ("%2e" for a dot, any case); climbing above the root stays at the
// root, and a path that ends on a dot segment ends on "/".
std::string normalized_path(std::string_view path);
// The URL with its path normalised (the rest as written); none when it is not a URL whose parts
// can be read.
std::optional<std::string> normalized_url(std::string_view url);
// `reference` resolved against the absolute URL `base` by the URL parser (kiv-core/url), as its
// serialisation. When the parser refuses either: an absolute reference as written, a
// scheme-relative one with the base's scheme, otherwise against the base's authority and path, with
// the dot segments of the result resolved; a base that is not a URL leaves the reference as written.
std::string resolve_reference(std::string_view base, std::string_view reference);

// The text before the first ':' when it is a scheme (a letter, then letters, digits, '+', '-' or
// '.'), as written.
std::optional<std::string_view> scheme_of(std::string_view text);

// The text without leading and trailing characters up to U+0020, and without tabs and line breaks.
std::string whatwg_stripped(std::string_view text);
// The text without leading and trailing characters up to U+0020.
std::string_view trimmed_controls(std::string_view text);
// Whether `text` starts with `prefix`, ASCII case ignored.
bool starts_with_nocase(std::string_view text, std::string_view prefix);

// Whether the rules let the application hand `url` to the system: its scheme (the text before the
// first ':', in lower case; none refuses) must be granted by the open-URL rule of every layer, a rule
// with no schemes granting them all. Declared here rather than on `Access` so the many users of the
// access rules do not rebuild for it.
bool allows_open_url(const Access& access, std::string_view url);

// The advice a refusal of `url` carries: which host to add under `capabilities.{key}`.
std::string grant_advice(std::string_view url, std::string_view key);

}  // namespace kiv_core::access
