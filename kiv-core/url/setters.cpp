// The component setters of a script's URL object, over the parser's component walk.

#include "kiv-core/url/host.h"
#include "kiv-core/text/unicode.h"

namespace kiv_core::url {

namespace {

using detail::Override;

// Runs a setter's walk on a copy, so that a value refused before it changed anything leaves the
// URL exactly as it was, and a value past the input limit never reaches the parser.
void walk_component(Url& url, std::string_view value, Override start) {
    if (value.size() > MAX_INPUT_BYTES) return;
    Url changed = url;
    detail::parse_component(changed, value, start);
    url = std::move(changed);
}

std::string encoded_userinfo(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        const text::Utf8Char c = text::read_utf8(value, i);
        i += c.length;
        detail::append_encoded(out, c.code_point, detail::EncodeSet::Userinfo);
    }
    return out;
}

}  // namespace

bool can_have_credentials(const Url& url) { return url.host && !url.host->empty() && url.scheme != "file"; }

bool set_href(Url& url, std::string_view value) {
    auto parsed = parse(value);
    if (!parsed) return false;
    url = std::move(*parsed);
    return true;
}

void set_protocol(Url& url, std::string_view value) {
    if (value.size() > MAX_INPUT_BYTES) return;
    std::string text(value);
    text += ':';
    walk_component(url, text, Override::SchemeStart);
}

void set_username(Url& url, std::string_view value) {
    if (!can_have_credentials(url) || value.size() > MAX_INPUT_BYTES) return;
    url.username = encoded_userinfo(value);
}

void set_password(Url& url, std::string_view value) {
    if (!can_have_credentials(url) || value.size() > MAX_INPUT_BYTES) return;
    url.password = encoded_userinfo(value);
}

void set_host(Url& url, std::string_view value) {
    if (url.opaque_path) return;
    walk_component(url, value, Override::Host);
}

void set_hostname(Url& url, std::string_view value) {
    if (url.opaque_path) return;
    walk_component(url, value, Override::Hostname);
}

void set_port(Url& url, std::string_view value) {
    if (!can_have_credentials(url) || value.size() > MAX_INPUT_BYTES) return;
    if (value.empty()) {
        url.port.reset();
        return;
    }
    walk_component(url, value, Override::Port);
}

void set_pathname(Url& url, std::string_view value) {
    if (url.opaque_path || value.size() > MAX_INPUT_BYTES) return;
    Url changed = url;
    changed.path.clear();
    detail::parse_component(changed, value, Override::PathStart);
    url = std::move(changed);
}

void set_search(Url& url, std::string_view value) {
    if (value.size() > MAX_INPUT_BYTES) return;
    if (value.empty()) {
        url.query.reset();
        return;
    }
    if (value.front() == '?') value.remove_prefix(1);
    Url changed = url;
    changed.query = "";
    detail::parse_component(changed, value, Override::Query);
    url = std::move(changed);
}

void set_hash(Url& url, std::string_view value) {
    if (value.size() > MAX_INPUT_BYTES) return;
    if (value.empty()) {
        url.fragment.reset();
        return;
    }
    if (value.front() == '#') value.remove_prefix(1);
    Url changed = url;
    changed.fragment = "";
    detail::parse_component(changed, value, Override::Fragment);
    url = std::move(changed);
}

}  // namespace kiv_core::url
