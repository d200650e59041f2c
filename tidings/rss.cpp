#include "tidings/rss.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>

namespace tidings::rss {

namespace {

using kiv_core::text::trim;

// The byte length of the first `count` characters of the text (all of it when it is shorter).
size_t prefix_bytes(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t n = 0; n < count && i < text.size(); ++n) {
        i += kiv_core::text::utf8_length_at(text, i);
    }
    return std::min(i, text.size());
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out.append(to);
    }
    if (at == 0) {
        return;
    }
    out.append(text, at);
    text = std::move(out);
}

// `<name` and `</name>`: what starts and ends an element. Built by hand, as every field of every
// item asks for them.
std::string open_pattern(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 1);
    out += '<';
    out += name;
    return out;
}

std::string close_pattern(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 3);
    out += "</";
    out += name;
    out += '>';
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Removes every `<name …>…</name>` range (a name that merely begins with `name` counts too), each
// replaced by one space. The kept text is copied once into a new string, so the time is linear in
// the text however many ranges go; the lower-cased copy is only searched.
void drop_elements(std::string& text, std::string_view name) {
    const std::string lower = ascii_lower(text);
    const std::string open = open_pattern(name);
    const std::string close = close_pattern(name);
    std::string kept;
    bool dropped = false;
    size_t copied = 0;
    for (;;) {
        const size_t lt = lower.find(open, copied);
        if (lt == std::string::npos) {
            break;
        }
        const size_t gt = text.find('>', lt);
        if (gt == std::string::npos) {
            break;
        }
        const size_t end = lower.find(close, gt + 1);
        if (end == std::string::npos) {
            break;
        }
        if (!dropped) {
            kept.reserve(text.size());
            dropped = true;
        }
        kept.append(text, copied, lt - copied);
        kept += ' ';
        copied = end + close.size();
    }
    if (!dropped) {
        return;
    }
    kept.append(text, copied);
    text = std::move(kept);
}

// The value of a numeric reference body (after `#`), or none when it is malformed.
std::optional<uint32_t> numeric_reference(std::string_view name) {
    int base = 10;
    if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
        base = 16;
        name.remove_prefix(1);
    }
    if (!name.empty() && name[0] == '+') {
        name.remove_prefix(1);
    }
    if (name.empty() || name[0] == '+' || name[0] == '-') {
        return std::nullopt;
    }
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value, base);
    if (error != std::errc() || end != name.data() + name.size()) {
        return std::nullopt;
    }
    return value;
}

// Appends the replacement of `&name;`; false when the reference is not one we decode.
bool decode_reference(std::string_view name, std::string& out) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> named{{
        {"lt", "<"},
        {"gt", ">"},
        {"amp", "&"},
        {"quot", "\""},
        {"apos", "'"},
        {"#39", "'"},
        {"nbsp", " "},
        {"mdash", "\u2014"},
        {"ndash", "\u2013"},
        {"hellip", "\u2026"},
    }};
    for (const auto& [key, text] : named) {
        if (name == key) {
            out.append(text);
            return true;
        }
    }
    if (name.empty() || name[0] != '#') {
        return false;
    }
    const auto value = numeric_reference(name.substr(1));
    if (!value) {
        return false;
    }
    // A surrogate or a value past the last code point has no character: the reference is dropped.
    if ((*value >= 0xD800 && *value <= 0xDFFF) || *value > 0x10FFFF) {
        return true;
    }
    kiv_core::text::append_utf8(out, static_cast<char32_t>(*value));
    return true;
}

// The display form of an RFC 822 date, or none when the text is not one.
std::optional<std::string> rfc822_date(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto parts = kiv_core::text::split_white_space(text);
    if (parts.size() < 5) {
        return std::nullopt;
    }
    size_t month = 0;
    while (month < months.size() && months[month] != parts[2]) {
        ++month;
    }
    if (month == months.size()) {
        return std::nullopt;
    }
    std::string_view day_text = parts[1];
    if (!day_text.empty() && day_text[0] == '+') {
        day_text.remove_prefix(1);
    }
    uint32_t day = 0;
    const auto [end, error] = std::from_chars(day_text.data(), day_text.data() + day_text.size(), day);
    if (day_text.empty() || error != std::errc() || end != day_text.data() + day_text.size()) {
        day = 0;
    }
    const std::string_view time = parts[4].substr(0, prefix_bytes(parts[4], 5));
    return fmt::format("{}-{:02}-{:02} {}", parts[3], month + 1, day, time);
}

// The `href` value of the first `<link` tag of the block, entity-decoded; empty when there is none.
std::string link_href(std::string_view block) {
    const size_t start = block.find("<link");
    if (start == std::string_view::npos) {
        return {};
    }
    const size_t gt = block.find('>', start);
    if (gt == std::string_view::npos) {
        return {};
    }
    const std::string_view tag_text = block.substr(start, gt - start);
    for (const std::string_view opener : {std::string_view("href=\""), std::string_view("href='")}) {
        const size_t at = tag_text.find(opener);
        if (at == std::string_view::npos) {
            continue;
        }
        const size_t from = at + opener.size();
        const size_t to = tag_text.find(opener.back(), from);
        if (to == std::string_view::npos) {
            continue;
        }
        const std::string_view value = tag_text.substr(from, to - from);
        return value.empty() ? std::string() : decode_entities(value);
    }
    return {};
}

std::optional<FeedItem> read_item(std::string_view block, Source source) {
    FeedItem item;
    item.title = plain(tag(block, {"title"}));
    if (item.title.empty()) {
        return std::nullopt;
    }
    item.source = source;
    item.link = plain(tag(block, {"link"}));
    if (item.link.empty()) {
        item.link = link_href(block);
    }
    item.id = plain(tag(block, {"guid", "id"}));
    if (item.id.empty()) {
        item.id = item.link.empty() ? item.title : item.link;
    }
    item.date = display_date(plain(tag(block, {"pubDate", "published", "updated", "dc:date"})));
    std::string body = tag(block, {"content:encoded", "content"});
    if (trim(body).empty()) {
        body = tag(block, {"description", "summary"});
    }
    item.content = plain(body);
    const size_t cut = prefix_bytes(item.content, SUMMARY_CHARS);
    item.summary = item.content.substr(0, cut);
    if (cut < item.content.size()) {
        item.summary += "\u2026";
    }
    item.author = plain(tag(block, {"dc:creator", "author", "creator"}));
    return item;
}

// The text with each run of white space made one space, white space around line feeds and repeated
// line feeds dropped, and the ends trimmed.
std::string collapse_white_space(std::string_view decoded) {
    std::string out;
    out.reserve(decoded.size());
    bool space_pending = false;
    for (size_t i = 0; i < decoded.size();) {
        const size_t length = kiv_core::text::utf8_length_at(decoded, i);
        const std::string_view ch(decoded.data() + i, std::min(length, decoded.size() - i));
        i += ch.size();
        if (ch == "\n") {
            while (!out.empty() && out.back() == ' ') {
                out.pop_back();
            }
            if (out.empty() || out.back() != '\n') {
                out += '\n';
            }
            space_pending = false;
        } else if (kiv_core::text::white_space_at(ch) > 0) {
            space_pending = true;
        } else {
            if (space_pending && !out.empty() && out.back() != '\n') {
                out += ' ';
            }
            out.append(ch);
            space_pending = false;
        }
    }
    return std::string(trim(out));
}

}  // namespace

std::optional<size_t> find_tag_start(std::string_view text, std::string_view name) {
    const std::string pattern = open_pattern(name);
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(pattern, from);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        const size_t after = at + pattern.size();
        if (after >= text.size()) {
            return std::nullopt;
        }
        if (text[after] == '>' || kiv_core::text::white_space_at(text.substr(after)) > 0) {
            return at;
        }
        from = after;
    }
}

std::string tag(std::string_view block, std::initializer_list<std::string_view> names) {
    static constexpr std::string_view cdata_open = "<![CDATA[";
    static constexpr std::string_view cdata_close = "]]>";
    for (const std::string_view name : names) {
        const auto start = find_tag_start(block, name);
        if (!start) {
            continue;
        }
        const size_t gt = block.find('>', *start);
        if (gt == std::string_view::npos) {
            continue;
        }
        const size_t end = block.find(close_pattern(name), gt + 1);
        if (end == std::string_view::npos) {
            continue;
        }
        std::string_view inner = trim(block.substr(gt + 1, end - gt - 1));
        if (inner.size() >= cdata_open.size() + cdata_close.size() && inner.starts_with(cdata_open) &&
            inner.ends_with(cdata_close)) {
            inner = inner.substr(cdata_open.size(), inner.size() - cdata_open.size() - cdata_close.size());
        }
        return std::string(inner);
    }
    return {};
}

std::string plain(std::string_view fragment) {
    // Most fields are plain text already: without `<` or `>` there is no element to drop, no
    // break to mark and no tag to strip, and only references and white space are left to handle.
    if (fragment.find_first_of("<>") == std::string_view::npos) {
        return collapse_white_space(decode_entities(fragment));
    }
    std::string text(fragment);
    for (const std::string_view name : {"script", "style", "noscript"}) {
        drop_elements(text, name);
    }
    for (const std::string_view brk : {"<br", "<br/", "<br />", "</p", "</div", "</li", "</h1", "</h2", "</h3",
                                       "</blockquote", "</tr"}) {
        // The line feed keeps a `<` after it, so the rest of the tag (`/>`, attributes) is still
        // stripped as a tag below instead of showing as text.
        replace_all(text, brk, "\n<");
    }

    std::string stripped;
    stripped.reserve(text.size());
    bool in_tag = false;
    for (const char c : text) {
        if (c == '<') {
            in_tag = true;
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            stripped += c;
        }
    }
    return collapse_white_space(decode_entities(stripped));
}

std::string decode_entities(std::string_view text) {
    // A reference name this long without its `;` is not a reference.
    constexpr size_t longest_name = 13;
    if (text.find('&') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        size_t j = i + 1;
        bool closed = false;
        while (j < text.size()) {
            if (text[j] == ';') {
                closed = true;
                break;
            }
            ++j;
            if (j - (i + 1) >= longest_name) {
                break;
            }
        }
        if (!closed) {
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        const std::string_view name = text.substr(i + 1, j - i - 1);
        if (!decode_reference(name, out)) {
            out.append(text.substr(i, j + 1 - i));
        }
        i = j + 1;
    }
    return out;
}

std::string display_date(std::string_view date) {
    const std::string_view text = trim(date);
    if (text.size() >= 16 && text[4] == '-') {
        // The 16-byte cut never splits a character: a cut inside one falls back to its start.
        size_t cut = 16;
        while (cut > 0 && !kiv_core::text::is_char_boundary(text, cut)) {
            --cut;
        }
        std::string out(text.substr(0, cut));
        for (char& c : out) {
            if (c == 'T') {
                c = ' ';
            }
        }
        return out;
    }
    if (auto rfc = rfc822_date(text)) {
        return *rfc;
    }
    return std::string(text.substr(0, prefix_bytes(text, 24)));
}

std::vector<FeedItem> parse_feed(std::string_view text, Source source) {
    // Room for every item up front: a large feed's items are then never moved while the list grows.
    // The room is only a guess, so a text of bare end tags may not claim more of it than a real
    // item's bytes would (a 16 MiB feed makes room for at most 262,144 items).
    size_t closed = 0;
    for (size_t at = 0; (at = text.find("</item>", at)) != std::string_view::npos; at += 7) {
        ++closed;
    }
    std::vector<FeedItem> items;
    items.reserve(std::min(closed, text.size() / 64));
    std::string_view rest = text;
    for (;;) {
        const auto start = find_tag_start(rest, "item");
        if (!start) {
            break;
        }
        const size_t gt = rest.find('>', *start);
        if (gt == std::string_view::npos) {
            break;
        }
        const size_t end = rest.find("</item>", gt + 1);
        if (end == std::string_view::npos) {
            break;
        }
        if (auto item = read_item(rest.substr(gt + 1, end - gt - 1), source)) {
            items.push_back(std::move(*item));
        }
        rest = rest.substr(end + std::string_view("</item>").size());
    }
    return items;
}

}  // namespace tidings::rss
