// The URL grammar as one state machine over the input's code points. Each state reads one code
// point (or the end) and moves on, goes back one to let another state read it again, or fails.

#include "kiv-core/url/host.h"
#include "kiv-core/text/unicode.h"

namespace kiv_core::url {

namespace {

using detail::append_encoded;
using detail::EncodeSet;

constexpr char32_t END = char32_t(-1);

using detail::Override;

enum class State : uint8_t {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

bool ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// "C:" or "C|".
bool drive_letter(std::u32string_view s) { return s.size() == 2 && ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool normalized_drive_letter(std::string_view s) {
    return s.size() == 2 && ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool nocase_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
bool single_dot(std::string_view s) { return s == "." || nocase_equal(s, "%2e"); }
bool double_dot(std::string_view s) {
    return s == ".." || nocase_equal(s, ".%2e") || nocase_equal(s, "%2e.") || nocase_equal(s, "%2e%2e");
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && normalized_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

// The input as code points: leading and trailing C0 controls and spaces trimmed (not for a setter's
// value, which keeps them), tabs and line breaks dropped, malformed UTF-8 read as U+FFFD.
std::u32string prepared(std::string_view input, bool trim) {
    size_t begin = 0, end = input.size();
    while (trim && begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (trim && end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    std::u32string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end;) {
        const text::Utf8Char c = text::read_utf8(input, i);
        i += c.length;
        if (c.code_point == '\t' || c.code_point == '\n' || c.code_point == '\r') continue;
        out.push_back(c.code_point);
    }
    return out;
}

State state_for(Override start) {
    switch (start) {
    case Override::SchemeStart: return State::SchemeStart;
    case Override::Host: return State::Host;
    case Override::Hostname: return State::Hostname;
    case Override::Port: return State::Port;
    case Override::PathStart: return State::PathStart;
    case Override::Query: return State::Query;
    case Override::Fragment: return State::Fragment;
    }
    return State::SchemeStart;
}

class Parser {
public:
    Parser(std::u32string input, const Url* base) : m_input(std::move(input)), m_base(base) {}
    // A setter's walk: starts in `start` over an existing URL and stops where that component ends.
    Parser(std::u32string input, Url url, Override start)
        : m_input(std::move(input)), m_base(nullptr), m_url(std::move(url)), m_state(state_for(start)),
          m_override(m_state) {}

    tl::expected<Url, ParseError> run() {
        // A state that goes back one at the end reads the end again; the walk stops once a step
        // leaves the pointer on the end, or a setter's component is complete.
        for (m_pointer = 0;; ++m_pointer) {
            if (auto failed = step(at(m_pointer))) return tl::unexpected(*failed);
            if (m_done || m_pointer >= std::ptrdiff_t(m_input.size())) break;
        }
        return std::move(m_url);
    }

    // What a setter's walk left in the URL, also after a failure: a host setter whose port is
    // refused keeps the host it had already taken.
    Url& url() { return m_url; }

private:
    std::u32string m_input;
    const Url* m_base;
    Url m_url;
    State m_state = State::SchemeStart;
    // The state a setter's walk started in; none for a whole URL.
    std::optional<State> m_override;
    bool m_done = false;
    std::u32string m_buffer;
    std::ptrdiff_t m_pointer = 0;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;

    char32_t at(std::ptrdiff_t i) const {
        return i >= 0 && size_t(i) < m_input.size() ? m_input[size_t(i)] : END;
    }
    // What follows the current code point.
    std::u32string_view remaining() const {
        const size_t next = size_t(m_pointer + 1);
        return next < m_input.size() ? std::u32string_view(m_input).substr(next) : std::u32string_view();
    }
    void again() { --m_pointer; }
    bool special() const { return m_url.is_special(); }

    void copy_authority_from_base() {
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = m_base->host;
        m_url.host_kind = m_base->host_kind;
        m_url.port = m_base->port;
    }

    std::optional<ParseError> step(char32_t c) {
        switch (m_state) {
        case State::SchemeStart:
            if (ascii_alpha(c)) {
                m_buffer.push_back(ascii_lower(c));
                m_state = State::Scheme;
            } else if (m_override) {
                return ParseError::MissingScheme;
            } else {
                m_state = State::NoScheme;
                again();
            }
            return std::nullopt;

        case State::Scheme:
            if (ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                m_buffer.push_back(ascii_lower(c));
                return std::nullopt;
            }
            if (c == ':') {
                std::string scheme(m_buffer.begin(), m_buffer.end());
                if (m_override) {
                    // A scheme may change only within its kind, and not to "file" while the URL
                    // has what a file URL cannot hold.
                    const bool was_special = m_url.is_special();
                    std::swap(m_url.scheme, scheme);
                    const bool now_special = m_url.is_special();
                    std::swap(m_url.scheme, scheme);
                    if (was_special != now_special) return ParseError::MissingScheme;
                    if (scheme == "file" && (!m_url.username.empty() || !m_url.password.empty() || m_url.port))
                        return ParseError::MissingScheme;
                    if (m_url.scheme == "file" && m_url.host && m_url.host->empty()) return ParseError::MissingScheme;
                }
                m_url.scheme = std::move(scheme);
                m_buffer.clear();
                if (m_override) {
                    if (m_url.port && default_port(m_url.scheme) == *m_url.port) m_url.port.reset();
                    m_done = true;
                    return std::nullopt;
                }
                if (m_url.scheme == "file") {
                    m_state = State::File;
                } else if (special() && m_base && m_base->scheme == m_url.scheme) {
                    m_state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    m_state = State::SpecialAuthoritySlashes;
                } else if (remaining().starts_with(U"/")) {
                    m_state = State::PathOrAuthority;
                    ++m_pointer;
                } else {
                    m_url.opaque_path = true;
                    m_state = State::OpaquePath;
                }
                return std::nullopt;
            }
            if (m_override) return ParseError::MissingScheme;
            // Not a scheme after all: read the whole input again as relative.
            m_buffer.clear();
            m_state = State::NoScheme;
            m_pointer = -1;
            return std::nullopt;

        case State::NoScheme:
            if (!m_base || (m_base->opaque_path && c != '#')) return ParseError::MissingScheme;
            if (m_base->opaque_path && c == '#') {
                m_url.scheme = m_base->scheme;
                m_url.opaque_path = true;
                m_url.opaque = m_base->opaque;
                m_url.query = m_base->query;
                m_url.fragment = "";
                m_state = State::Fragment;
            } else {
                m_state = m_base->scheme != "file" ? State::Relative : State::File;
                again();
            }
            return std::nullopt;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && remaining().starts_with(U"/")) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                m_state = State::Relative;
                again();
            }
            return std::nullopt;

        case State::PathOrAuthority:
            if (c == '/') {
                m_state = State::Authority;
            } else {
                m_state = State::Path;
                again();
            }
            return std::nullopt;

        case State::Relative:
            m_url.scheme = m_base->scheme;
            if (c == '/' || (special() && c == '\\')) {
                m_state = State::RelativeSlash;
                return std::nullopt;
            }
            copy_authority_from_base();
            m_url.path = m_base->path;
            m_url.query = m_base->query;
            if (c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (c != END) {
                m_url.query.reset();
                shorten_path(m_url);
                m_state = State::Path;
                again();
            }
            return std::nullopt;

        case State::RelativeSlash:
            if (special() && (c == '/' || c == '\\')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                m_state = State::Authority;
            } else {
                copy_authority_from_base();
                m_state = State::Path;
                again();
            }
            return std::nullopt;

        case State::SpecialAuthoritySlashes:
            m_state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && remaining().starts_with(U"/"))
                ++m_pointer;
            else
                again();
            return std::nullopt;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                m_state = State::Authority;
                again();
            }
            return std::nullopt;

        case State::Authority:
            if (c == '@') {
                if (m_at_sign_seen) m_buffer.insert(0, U"%40");
                m_at_sign_seen = true;
                for (char32_t b : m_buffer) {
                    if (b == ':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    append_encoded(m_password_token_seen ? m_url.password : m_url.username, b, EncodeSet::Userinfo);
                }
                m_buffer.clear();
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                if (m_at_sign_seen && m_buffer.empty()) return ParseError::MissingHost;
                m_pointer -= std::ptrdiff_t(m_buffer.size()) + 1;
                m_buffer.clear();
                m_state = State::Host;
            } else {
                m_buffer.push_back(c);
            }
            return std::nullopt;

        case State::Host:
        case State::Hostname:
            if (m_override && m_url.scheme == "file") {
                again();
                m_state = State::FileHost;
            } else if (c == ':' && !m_inside_brackets) {
                if (m_buffer.empty()) return ParseError::MissingHost;
                if (m_override == State::Hostname) return ParseError::InvalidHost;
                if (auto failed = take_host()) return failed;
                m_state = State::Port;
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                again();
                if (special() && m_buffer.empty()) return ParseError::MissingHost;
                // An empty host cannot carry user information or a port.
                if (m_override && m_buffer.empty() &&
                    (!m_url.username.empty() || !m_url.password.empty() || m_url.port))
                    return ParseError::MissingHost;
                if (auto failed = take_host()) return failed;
                m_state = State::PathStart;
                if (m_override) m_done = true;
            } else {
                if (c == '[') m_inside_brackets = true;
                if (c == ']') m_inside_brackets = false;
                m_buffer.push_back(c);
            }
            return std::nullopt;

        case State::Port:
            if (ascii_digit(c)) {
                m_buffer.push_back(c);
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || m_override) {
                if (!m_buffer.empty()) {
                    uint32_t port = 0;
                    for (char32_t d : m_buffer) {
                        port = port * 10 + uint32_t(d - '0');
                        if (port > 0xFFFF) return ParseError::PortOutOfRange;
                    }
                    if (default_port(m_url.scheme) == port)
                        m_url.port.reset();
                    else
                        m_url.port = uint16_t(port);
                    m_buffer.clear();
                    if (m_override) {
                        m_done = true;
                        return std::nullopt;
                    }
                }
                if (m_override) return ParseError::InvalidPort;
                m_state = State::PathStart;
                again();
            } else {
                return ParseError::InvalidPort;
            }
            return std::nullopt;

        case State::File:
            m_url.scheme = "file";
            m_url.host = "";
            m_url.host_kind = HostKind::Empty;
            if (c == '/' || c == '\\') {
                m_state = State::FileSlash;
            } else if (m_base && m_base->scheme == "file") {
                m_url.host = m_base->host;
                m_url.host_kind = m_base->host_kind;
                m_url.path = m_base->path;
                m_url.query = m_base->query;
                if (c == '?') {
                    m_url.query = "";
                    m_state = State::Query;
                } else if (c == '#') {
                    m_url.fragment = "";
                    m_state = State::Fragment;
                } else if (c != END) {
                    m_url.query.reset();
                    const size_t from = size_t(m_pointer);
                    if (!starts_with_drive_letter(std::u32string_view(m_input).substr(from)))
                        shorten_path(m_url);
                    else
                        m_url.path.clear();
                    m_state = State::Path;
                    again();
                }
            } else {
                m_state = State::Path;
                again();
            }
            return std::nullopt;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                m_state = State::FileHost;
            } else {
                if (m_base && m_base->scheme == "file") {
                    m_url.host = m_base->host;
                    m_url.host_kind = m_base->host_kind;
                    const size_t from = std::min(size_t(m_pointer), m_input.size());
                    if (!starts_with_drive_letter(std::u32string_view(m_input).substr(from)) && !m_base->path.empty() &&
                        normalized_drive_letter(m_base->path[0]))
                        m_url.path.push_back(m_base->path[0]);
                }
                m_state = State::Path;
                again();
            }
            return std::nullopt;

        case State::FileHost:
            if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
                again();
                if (!m_override && drive_letter(m_buffer)) {
                    // A drive letter where a host would be starts the path; the buffer carries it there.
                    m_state = State::Path;
                } else if (m_buffer.empty()) {
                    m_url.host = "";
                    m_url.host_kind = HostKind::Empty;
                    m_state = State::PathStart;
                    if (m_override) m_done = true;
                } else {
                    auto host = detail::parse_host(m_buffer, false);
                    if (!host) return host.error();
                    if (host->text == "localhost") *host = {};
                    m_url.host = std::move(host->text);
                    m_url.host_kind = host->kind;
                    m_buffer.clear();
                    m_state = State::PathStart;
                    if (m_override) m_done = true;
                }
            } else {
                m_buffer.push_back(c);
            }
            return std::nullopt;

        case State::PathStart:
            if (special()) {
                m_state = State::Path;
                if (c != '/' && c != '\\') again();
            } else if (!m_override && c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (!m_override && c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (c != END) {
                m_state = State::Path;
                if (c != '/') again();
            } else if (m_override && !m_url.host) {
                m_url.path.emplace_back();
            }
            return std::nullopt;

        case State::Path:
            if (c == END || c == '/' || (special() && c == '\\') || (!m_override && (c == '?' || c == '#'))) {
                end_segment(c);
            } else {
                append_encoded(m_segment, c, EncodeSet::Path);
            }
            return std::nullopt;

        case State::OpaquePath:
            if (c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (c == ' ' && (remaining().starts_with(U"?") || remaining().starts_with(U"#"))) {
                // Written raw, a space before the query or fragment would be trimmed away the
                // moment either is removed and the URL read again.
                m_url.opaque += "%20";
            } else if (c != END) {
                append_encoded(m_url.opaque, c, EncodeSet::C0Control);
            }
            return std::nullopt;

        case State::Query:
            if (c == '#' && !m_override) {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (c != END) {
                append_encoded(*m_url.query, c, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            }
            return std::nullopt;

        case State::Fragment:
            if (c != END) append_encoded(*m_url.fragment, c, EncodeSet::Fragment);
            return std::nullopt;
        }
        return std::nullopt;
    }

    // The path state keeps its segment as encoded text; a drive letter carried from the file host
    // state arrives in the code point buffer.
    std::string m_segment;

    void end_segment(char32_t c) {
        if (!m_buffer.empty()) {
            std::string carried;
            for (char32_t b : m_buffer) append_encoded(carried, b, EncodeSet::Path);
            m_segment.insert(0, carried);
            m_buffer.clear();
        }
        const bool slash = c == '/' || (special() && c == '\\');
        if (double_dot(m_segment)) {
            shorten_path(m_url);
            if (!slash) m_url.path.emplace_back();
        } else if (single_dot(m_segment)) {
            if (!slash) m_url.path.emplace_back();
        } else {
            if (m_url.scheme == "file" && m_url.path.empty() && m_segment.size() == 2 &&
                ascii_alpha(static_cast<unsigned char>(m_segment[0])) && (m_segment[1] == ':' || m_segment[1] == '|'))
                m_segment[1] = ':';
            m_url.path.push_back(std::move(m_segment));
        }
        m_segment.clear();
        if (m_override) return;
        if (c == '?') {
            m_url.query = "";
            m_state = State::Query;
        } else if (c == '#') {
            m_url.fragment = "";
            m_state = State::Fragment;
        }
    }

    std::optional<ParseError> take_host() {
        auto host = detail::parse_host(m_buffer, !special());
        if (!host) return host.error();
        m_url.host = std::move(host->text);
        m_url.host_kind = host->kind;
        m_buffer.clear();
        return std::nullopt;
    }
};

}  // namespace

tl::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
    if (input.size() > MAX_INPUT_BYTES) return tl::unexpected(ParseError::TooLong);
    return Parser(prepared(input, true), base).run();
}

namespace detail {

bool parse_component(Url& url, std::string_view input, Override start) {
    Parser parser(prepared(input, false), std::move(url), start);
    auto done = parser.run();
    url = done ? std::move(*done) : std::move(parser.url());
    return done.has_value();
}

}  // namespace detail

}  // namespace kiv_core::url
