#include "tidings/rss.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <ostream>

namespace tidings::rss {

namespace {

using kiv_core::text::trim;

constexpr size_t npos = std::string_view::npos;

// The White_Space characters below U+0080: tab, line feed, vertical tab, form feed, carriage return
// and space.
constexpr bool ascii_white_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// The byte length that a lead byte announces (one for ASCII and stray continuation bytes), as
// `utf8_length_at` counts it, cut to the bytes left.
size_t char_length_at(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(length, text.size() - i);
}

// The byte length of the White_Space character starting at `text[i]`, or 0, without a call for ASCII.
size_t white_space_at(std::string_view text, size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        return ascii_white_space(b) ? 1 : 0;
    }
    return kiv_core::text::white_space_at(text.substr(i));
}

// The text without White_Space at either end; ASCII ends that are not White_Space are checked here.
std::string_view trimmed(std::string_view text) {
    if (text.empty()) {
        return text;
    }
    const auto first = static_cast<unsigned char>(text.front());
    const auto last = static_cast<unsigned char>(text.back());
    if (first < 0x80 && !ascii_white_space(first) && last < 0x80 && !ascii_white_space(last)) {
        return text;
    }
    return trim(text);
}

// The byte length of the first `count` characters of the text (all of it when it is shorter).
size_t prefix_bytes(std::string_view text, size_t count) {
    // Every character takes at least a byte, so a text no longer than `count` bytes is taken whole.
    if (text.size() <= count) {
        return text.size();
    }
    size_t i = 0;
    for (size_t n = 0; n < count && i < text.size(); ++n) {
        i += char_length_at(text, i);
    }
    return std::min(i, text.size());
}

// The buffers that turning markup into plain text works in. One set serves a whole document, so
// reading an item allocates only the strings the item keeps.
struct Scratch {
    std::string dropped;  // the fragment without its script-like elements
    std::string spare;    // where the next element drop is written, then swapped with `dropped`
    std::string stripped;
    std::string decoded;
    std::string date;  // the plain text of an item's date before its display form
    // An item's texts, read before they are made its own (`read_item`).
    std::string title, link, id, shown_date, author, content, summary;
};

// True when the text at `at` spells `pattern`, whose letters are lower case, in either case.
bool matches_folded(std::string_view text, size_t at, std::string_view pattern) {
    if (text.size() - at < pattern.size()) {
        return false;
    }
    for (size_t k = 0; k < pattern.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != pattern[k]) {
            return false;
        }
    }
    return true;
}

// The first position at or after `from` where the text spells `pattern` (starting with `<`, letters
// lower case) in either case.
size_t find_folded(std::string_view text, std::string_view pattern, size_t from) {
    for (size_t at = text.find('<', from); at != npos; at = text.find('<', at + 1)) {
        if (matches_folded(text, at, pattern)) {
            return at;
        }
    }
    return npos;
}

// Writes into `kept` the text with every `<name …>…</name>` range (a name that merely begins with
// `name` counts too) replaced by one space; false, leaving `kept` as it was, when there is none.
// Each range is searched for after the last, so the time is linear in the text however many go.
bool drop_elements(std::string_view text, std::string_view open, std::string_view close, std::string& kept) {
    bool dropped = false;
    size_t copied = 0;
    for (;;) {
        const size_t lt = find_folded(text, open, copied);
        if (lt == npos) {
            break;
        }
        const size_t gt = text.find('>', lt);
        if (gt == npos) {
            break;
        }
        const size_t end = find_folded(text, close, gt + 1);
        if (end == npos) {
            break;
        }
        if (!dropped) {
            kept.clear();
            kept.reserve(text.size());
            dropped = true;
        }
        kept.append(text, copied, lt - copied);
        kept += ' ';
        copied = end + close.size();
    }
    if (dropped) {
        kept.append(text, copied);
    }
    return dropped;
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

// Writes the text with its character references replaced into `out`.
void decode_into(std::string& out, std::string_view text) {
    // A reference name this long without its `;` is not a reference.
    constexpr size_t longest_name = 13;
    out.clear();
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == npos) {
            out.append(text, i);
            break;
        }
        out.append(text, i, amp - i);
        i = amp;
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
            out.append(text, i, j - i);
            i = j;
            continue;
        }
        if (!decode_reference(text.substr(i + 1, j - i - 1), out)) {
            out.append(text, i, j + 1 - i);
        }
        i = j + 1;
    }
}

// Writes into `out` the text with each run of white space made one space, white space around line
// feeds and repeated line feeds dropped, and the ends trimmed. Runs of ASCII that is not white space
// are copied whole.
void collapse_into(std::string& out, std::string_view text) {
    out.clear();
    out.reserve(text.size());
    bool space_pending = false;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            while (!out.empty() && out.back() == ' ') {
                out.pop_back();
            }
            if (out.empty() || out.back() != '\n') {
                out += '\n';
            }
            space_pending = false;
            ++i;
            continue;
        }
        size_t length = 1;
        if (b < 0x80) {
            if (ascii_white_space(b)) {
                space_pending = true;
                ++i;
                continue;
            }
            while (i + length < n) {
                const auto c = static_cast<unsigned char>(text[i + length]);
                if (c >= 0x80 || ascii_white_space(c)) {
                    break;
                }
                ++length;
            }
        } else {
            // A malformed sequence is one piece of the length its lead byte announces, and is kept.
            length = char_length_at(text, i);
            if (kiv_core::text::white_space_at(text.substr(i, length)) > 0) {
                space_pending = true;
                i += length;
                continue;
            }
        }
        if (space_pending && !out.empty() && out.back() != '\n') {
            out += ' ';
        }
        out.append(text, i, length);
        space_pending = false;
        i += length;
    }
    const std::string_view kept = trimmed(out);
    const size_t front = static_cast<size_t>(kept.data() - out.data());
    out.resize(front + kept.size());
    out.erase(0, front);
}

// The line feeds that breaks and block ends put before the `<` at `text[at]`, and how many bytes of
// the tag after the `<` they take away. The tags are tried in this order, each on what the ones
// before left of the tag (`<br` leaves `<` and the rest of the tag), so `<br/p>` counts as two and
// `<brbr />` takes its own `>` away.
std::pair<size_t, size_t> line_feeds_at(std::string_view text, size_t at) {
    static constexpr std::array<std::string_view, 11> breaks{
        "br", "br/", "br />", "/p", "/div", "/li", "/h1", "/h2", "/h3", "/blockquote", "/tr"};
    size_t count = 0;
    size_t taken = 0;
    const std::string_view rest = text.substr(at + 1);
    for (const std::string_view brk : breaks) {
        if (rest.substr(taken).starts_with(brk)) {
            taken += brk.size();
            ++count;
        }
    }
    return {count, taken};
}

// Writes into `out` the text with its tags stripped, and a line feed before each break or block end
// that is not itself inside a tag.
void strip_tags_into(std::string& out, std::string_view text) {
    out.clear();
    out.reserve(text.size());
    const size_t n = text.size();
    bool in_tag = false;
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '<') {
            const auto [line_feeds, taken] = line_feeds_at(text, i);
            if (!in_tag) {
                out.append(line_feeds, '\n');
            }
            in_tag = true;
            i += 1 + taken;
        } else if (c == '>') {
            in_tag = false;
            ++i;
        } else {
            size_t end = i + 1;
            while (end < n && text[end] != '<' && text[end] != '>') {
                ++end;
            }
            if (!in_tag) {
                out.append(text, i, end - i);
            }
            i = end;
        }
    }
}

// What a byte of a fragment asks of the plain-text passes, as bits.
constexpr uint8_t SPACE = 1;    // ' '
constexpr uint8_t CHANGED = 2;  // a byte the fragment's plain text may not keep as it is
constexpr uint8_t MARKUP = 4;   // '<' or '>'
constexpr uint8_t AMP = 8;      // '&'

constexpr std::array<uint8_t, 256> byte_classes = [] {
    std::array<uint8_t, 256> classes{};
    // Bytes of characters beyond ASCII may be White_Space or malformed.
    for (size_t b = 0x80; b < 0x100; ++b) {
        classes[b] = CHANGED;
    }
    for (const unsigned char b : {0x09, 0x0A, 0x0B, 0x0C, 0x0D}) {
        classes[b] = CHANGED;
    }
    classes[' '] = SPACE;
    classes['<'] = CHANGED | MARKUP;
    classes['>'] = CHANGED | MARKUP;
    classes['&'] = CHANGED | AMP;
    return classes;
}();

// Writes the readable plain text of the fragment into `out` (see `plain`).
void plain_into(std::string& out, std::string_view fragment, Scratch& scratch) {
    if (fragment.empty()) {
        out.clear();
        return;
    }
    // One look at every byte says which passes the fragment needs. Most fields need none: ASCII
    // words between single spaces are their own plain text.
    unsigned seen = 0;
    unsigned repeated = 0;
    unsigned previous = SPACE;  // a space first counts as a repeated one
    for (const char c : fragment) {
        const unsigned now = byte_classes[static_cast<unsigned char>(c)];
        seen |= now;
        repeated |= now & previous;
        previous = now & SPACE;
    }
    if (((seen & CHANGED) | (repeated & SPACE) | previous) == 0) {
        out.assign(fragment);
        return;
    }
    std::string_view text = fragment;
    // Without `<` or `>` there is no element to drop, no break to mark and no tag to strip, and only
    // references and white space are left to handle.
    if ((seen & MARKUP) != 0) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> dropped{{
            {"<script", "</script>"},
            {"<style", "</style>"},
            {"<noscript", "</noscript>"},
        }};
        for (const auto& [open, close] : dropped) {
            if (drop_elements(text, open, close, scratch.spare)) {
                scratch.dropped.swap(scratch.spare);
                text = scratch.dropped;
            }
        }
        strip_tags_into(scratch.stripped, text);
        text = scratch.stripped;
    }
    if ((seen & AMP) != 0 && text.find('&') != npos) {
        decode_into(scratch.decoded, text);
        text = scratch.decoded;
    }
    collapse_into(out, text);
}

// True when the text after a tag's name ends the name: `>` or White_Space.
bool ends_name(std::string_view text, size_t at) { return text[at] == '>' || white_space_at(text, at) > 0; }

// The inner text of the element whose start tag begins at `start`, up to the first `close` after
// the start tag: trimmed, without a CDATA wrapper. None when either tag is not closed.
std::optional<std::string_view> inner_text(std::string_view block, size_t start, std::string_view close) {
    static constexpr std::string_view cdata_open = "<![CDATA[";
    static constexpr std::string_view cdata_close = "]]>";
    const size_t gt = block.find('>', start);
    if (gt == npos) {
        return std::nullopt;
    }
    const size_t end = block.find(close, gt + 1);
    if (end == npos) {
        return std::nullopt;
    }
    std::string_view inner = trimmed(block.substr(gt + 1, end - gt - 1));
    if (inner.size() >= cdata_open.size() + cdata_close.size() && inner.starts_with(cdata_open) &&
        inner.ends_with(cdata_close)) {
        inner = inner.substr(cdata_open.size(), inner.size() - cdata_open.size() - cdata_close.size());
    }
    return inner;
}

// The child elements an item's fields are read from.
enum class Field : uint8_t {
    Title,
    Link,
    Guid,
    Id,
    PubDate,
    Published,
    Updated,
    DcDate,
    ContentEncoded,
    Content,
    Description,
    Summary,
    DcCreator,
    Author,
    Creator,
};
constexpr size_t FIELD_COUNT = 15;

struct FieldName {
    std::string_view name;
    std::string_view close;
};

constexpr std::array<FieldName, FIELD_COUNT> field_names{{
    {"title", "</title>"},
    {"link", "</link>"},
    {"guid", "</guid>"},
    {"id", "</id>"},
    {"pubDate", "</pubDate>"},
    {"published", "</published>"},
    {"updated", "</updated>"},
    {"dc:date", "</dc:date>"},
    {"content:encoded", "</content:encoded>"},
    {"content", "</content>"},
    {"description", "</description>"},
    {"summary", "</summary>"},
    {"dc:creator", "</dc:creator>"},
    {"author", "</author>"},
    {"creator", "</creator>"},
}};

// Where the first start tag of each field's element begins in an item, found in one pass over it.
class FieldStarts {
public:
    explicit FieldStarts(std::string_view block) {
        m_at.fill(npos);
        for (size_t lt = block.find('<'); lt != npos; lt = block.find('<', lt + 1)) {
            if (lt + 1 >= block.size()) {
                break;
            }
            switch (block[lt + 1]) {
            case 't': note(block, lt, Field::Title); break;
            case 'l':
                if (m_link == npos && block.substr(lt + 1).starts_with("link")) {
                    m_link = lt;
                }
                note(block, lt, Field::Link);
                break;
            case 'g': note(block, lt, Field::Guid); break;
            case 'i': note(block, lt, Field::Id); break;
            case 'p':
                note(block, lt, Field::PubDate);
                note(block, lt, Field::Published);
                break;
            case 'u': note(block, lt, Field::Updated); break;
            case 'd':
                note(block, lt, Field::DcDate);
                note(block, lt, Field::Description);
                note(block, lt, Field::DcCreator);
                break;
            case 'c':
                note(block, lt, Field::ContentEncoded);
                note(block, lt, Field::Content);
                note(block, lt, Field::Creator);
                break;
            case 's': note(block, lt, Field::Summary); break;
            case 'a': note(block, lt, Field::Author); break;
            default: break;
            }
        }
    }

    // The inner text of the first of `fields`, in their order, whose element is present with its
    // closing tag (see `tag`); empty when none is.
    std::string_view inner(std::string_view block, std::initializer_list<Field> fields) const {
        for (const Field field : fields) {
            const size_t start = m_at[static_cast<size_t>(field)];
            if (start == npos) {
                continue;
            }
            if (const auto text = inner_text(block, start, field_names[static_cast<size_t>(field)].close)) {
                return *text;
            }
        }
        return {};
    }

    // Where the first `<link` begins, whatever follows it.
    size_t any_link() const { return m_link; }

private:
    void note(std::string_view block, size_t lt, Field field) {
        size_t& at = m_at[static_cast<size_t>(field)];
        if (at != npos) {
            return;
        }
        const std::string_view name = field_names[static_cast<size_t>(field)].name;
        const size_t after = lt + 1 + name.size();
        if (after < block.size() && block.substr(lt + 1, name.size()) == name && ends_name(block, after)) {
            at = lt;
        }
    }

    std::array<size_t, FIELD_COUNT> m_at{};
    size_t m_link = npos;
};

// The `href` value of the `<link` tag at `start`, entity-decoded; empty when it has none.
std::string link_href(std::string_view block, size_t start) {
    if (start == npos) {
        return {};
    }
    const size_t gt = block.find('>', start);
    if (gt == npos) {
        return {};
    }
    const std::string_view tag_text = block.substr(start, gt - start);
    for (const std::string_view opener : {std::string_view("href=\""), std::string_view("href='")}) {
        const size_t at = tag_text.find(opener);
        if (at == npos) {
            continue;
        }
        const size_t from = at + opener.size();
        const size_t to = tag_text.find(opener.back(), from);
        if (to == npos) {
            continue;
        }
        const std::string_view value = tag_text.substr(from, to - from);
        return value.empty() ? std::string() : decode_entities(value);
    }
    return {};
}

// Writes the display form of an RFC 822 date into `out`; false when the text is not one.
bool rfc822_date(std::string& out, std::string_view text) {
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The first five words; the rest are never read.
    std::array<std::string_view, 5> parts;
    size_t count = 0;
    for (size_t i = 0; i < text.size() && count < parts.size();) {
        if (const size_t space = white_space_at(text, i)) {
            i += space;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && white_space_at(text, i) == 0) {
            ++i;
        }
        parts[count++] = text.substr(start, i - start);
    }
    if (count < parts.size()) {
        return false;
    }
    const std::string_view month_name = parts[2];
    size_t month = 0;
    while (month < months.size() &&
           !(month_name.size() == 3 && months[month][0] == month_name[0] &&
             months[month][1] == month_name[1] && months[month][2] == month_name[2])) {
        ++month;
    }
    if (month == months.size()) {
        return false;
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
    std::array<char, 10> day_digits{};
    const size_t day_length = static_cast<size_t>(
        std::to_chars(day_digits.data(), day_digits.data() + day_digits.size(), day).ptr - day_digits.data());
    const std::string_view year = parts[3];
    const std::string_view time = parts[4].substr(0, prefix_bytes(parts[4], 5));
    // "YYYY-MM-DD hh:mm", the month and day at least two digits wide, written in one go.
    out.resize(year.size() + 4 + std::max<size_t>(day_length, 2) + 1 + time.size());
    char* at = out.data();
    at = std::copy(year.begin(), year.end(), at);
    *at++ = '-';
    *at++ = static_cast<char>('0' + (month + 1) / 10);
    *at++ = static_cast<char>('0' + (month + 1) % 10);
    *at++ = '-';
    if (day_length < 2) {
        *at++ = '0';
    }
    at = std::copy(day_digits.data(), day_digits.data() + day_length, at);
    *at++ = ' ';
    std::copy(time.begin(), time.end(), at);
    return true;
}

// Writes the display form of a feed date into `out` (see `display_date`).
void display_date_into(std::string& out, std::string_view date) {
    const std::string_view text = trimmed(date);
    if (text.size() >= 16 && text[4] == '-') {
        // The 16-byte cut never splits a character: a cut inside one falls back to its start.
        size_t cut = 16;
        while (cut > 0 && !kiv_core::text::is_char_boundary(text, cut)) {
            --cut;
        }
        out.assign(text.substr(0, cut));
        std::replace(out.begin(), out.end(), 'T', ' ');
        return;
    }
    if (rfc822_date(out, text)) {
        return;
    }
    out.assign(text.substr(0, prefix_bytes(text, 24)));
}

// Reads the item in `block` into the end of `items`; adds nothing when it has no title. The item's
// texts are read into the scratch texts first and then copied into one shared block together; a
// text that is another's (the id that is the link or the title, the summary that is the whole body)
// shares that one's bytes.
void read_item(std::string_view block, Source source, std::vector<FeedItem>& items, Scratch& scratch) {
    using kiv_core::element::SharedString;
    const FieldStarts fields(block);
    std::string& title = scratch.title;
    plain_into(title, fields.inner(block, {Field::Title}), scratch);
    if (title.empty()) {
        return;
    }
    std::string& link = scratch.link;
    plain_into(link, fields.inner(block, {Field::Link}), scratch);
    if (link.empty()) {
        link = link_href(block, fields.any_link());
    }
    std::string& id = scratch.id;
    plain_into(id, fields.inner(block, {Field::Guid, Field::Id}), scratch);
    plain_into(scratch.date,
               fields.inner(block, {Field::PubDate, Field::Published, Field::Updated, Field::DcDate}),
               scratch);
    display_date_into(scratch.shown_date, scratch.date);
    std::string_view body = fields.inner(block, {Field::ContentEncoded, Field::Content});
    if (trimmed(body).empty()) {
        body = fields.inner(block, {Field::Description, Field::Summary});
    }
    std::string& content = scratch.content;
    plain_into(content, body, scratch);
    const size_t cut = prefix_bytes(content, SUMMARY_CHARS);
    const bool cut_short = cut < content.size();
    if (cut_short) {
        static constexpr std::string_view ellipsis = "\u2026";
        scratch.summary.reserve(cut + ellipsis.size());
        scratch.summary.assign(content, 0, cut);
        scratch.summary += ellipsis;
    }
    plain_into(scratch.author, fields.inner(block, {Field::DcCreator, Field::Author, Field::Creator}),
               scratch);

    FeedItem& item = items.emplace_back();
    item.source = source;
    // Views of the scratch texts until `pack` gives them their block.
    std::array<SharedString*, 7> texts{};
    size_t count = 0;
    const auto view_of = [&](ItemText& text, std::string_view bytes) {
        text = SharedString::from_static(bytes);
        texts[count++] = &text;
    };
    view_of(item.title, title);
    if (!id.empty()) {
        view_of(item.id, id);
    }
    view_of(item.link, link);
    view_of(item.date, scratch.shown_date);
    view_of(item.author, scratch.author);
    if (cut_short) {
        view_of(item.summary, scratch.summary);
    }
    // The body last: one too long to share a block leaves the others theirs.
    view_of(item.content, content);
    SharedString::pack(texts.data(), count);
    if (id.empty()) {
        item.id = item.link.empty() ? item.title : item.link;
    }
    if (!cut_short) {
        item.summary = item.content;
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ItemText& text) { return out << text.view(); }

std::optional<size_t> find_tag_start(std::string_view text, std::string_view name) {
    for (size_t at = text.find('<'); at != npos; at = text.find('<', at + 1)) {
        const size_t after = at + 1 + name.size();
        if (text.size() < after || text.substr(at + 1, name.size()) != name) {
            continue;
        }
        // `<name` at the very end: no later one can follow it.
        if (after >= text.size()) {
            return std::nullopt;
        }
        if (ends_name(text, after)) {
            return at;
        }
    }
    return std::nullopt;
}

std::string tag(std::string_view block, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        const auto start = find_tag_start(block, name);
        if (!start) {
            continue;
        }
        std::string close;
        close.reserve(name.size() + 3);
        close += "</";
        close += name;
        close += '>';
        if (const auto inner = inner_text(block, *start, close)) {
            return std::string(*inner);
        }
    }
    return {};
}

std::string plain(std::string_view fragment) {
    Scratch scratch;
    std::string out;
    plain_into(out, fragment, scratch);
    return out;
}

std::string decode_entities(std::string_view text) {
    if (text.find('&') == npos) {
        return std::string(text);
    }
    std::string out;
    decode_into(out, text);
    return out;
}

std::string display_date(std::string_view date) {
    std::string out;
    display_date_into(out, date);
    return out;
}

std::vector<FeedItem> parse_feed(std::string_view text, Source source) {
    static constexpr std::string_view item_end = "</item>";
    // Room for every item up front: a large feed's items are then never moved while the list grows.
    // The room is only a guess, so a text of bare end tags may not claim more of it than a real
    // item's bytes would (a 16 MiB feed makes room for at most 262,144 items).
    size_t closed = 0;
    for (size_t at = 0; (at = text.find(item_end, at)) != npos; at += item_end.size()) {
        ++closed;
    }
    std::vector<FeedItem> items;
    items.reserve(std::min(closed, text.size() / 64));
    Scratch scratch;
    std::string_view rest = text;
    for (;;) {
        const auto start = find_tag_start(rest, "item");
        if (!start) {
            break;
        }
        const size_t gt = rest.find('>', *start);
        if (gt == npos) {
            break;
        }
        const size_t end = rest.find(item_end, gt + 1);
        if (end == npos) {
            break;
        }
        read_item(rest.substr(gt + 1, end - gt - 1), source, items, scratch);
        rest = rest.substr(end + item_end.size());
    }
    return items;
}

}  // namespace tidings::rss
