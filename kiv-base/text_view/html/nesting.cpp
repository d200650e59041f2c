#include "kiv-base/text_view/html/nesting.h"

#include <array>
#include <optional>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_base::text_view::html {
namespace {

// What a name means to the depth of the parser's stack.
enum NestingFlag : uint32_t {
    NEST_VOID = 1u << 0,         // never opens a level
    NEST_CLOSES_P = 1u << 1,     // its start tag closes an open p
    NEST_BOUNDARY = 1u << 2,     // ends the scope an open p (or an end tag) is looked for in
    NEST_SPECIAL = 1u << 3,      // stops the search of an end tag that is not a block name
    NEST_LI = 1u << 4,
    NEST_DD_DT = 1u << 5,
    NEST_HEADING = 1u << 6,
    NEST_CELL = 1u << 7,         // td, th
    NEST_ROW = 1u << 8,          // tr
    NEST_SECTION = 1u << 9,      // tbody, thead, tfoot
    NEST_TABLE = 1u << 10,
    NEST_TABLE_SCOPE = 1u << 11, // html, table, template: the end of a table's parts
    NEST_OPTION = 1u << 12,
    NEST_OPTGROUP = 1u << 13,
    NEST_RAW_TEXT = 1u << 14,    // its content is text up to its own end tag
    NEST_PLAINTEXT = 1u << 15,   // the rest of the text is text
    NEST_FOREIGN_ROOT = 1u << 16, // svg, math
    NEST_BREAKOUT = 1u << 17,    // leaves svg or math content
    NEST_MERGED = 1u << 18,      // html, head, body: never a new level
    NEST_FORMATTING = 1u << 19,
    NEST_INTEGRATION = 1u << 20, // inside svg or math, its content is HTML again
    NEST_ADDRESS_DIV_P = 1u << 21,
    NEST_P = 1u << 22,
    NEST_MARKER = 1u << 23,      // starts a new list of active formatting elements (cells, captions...)
};

struct NestingName {
    const char* name;
    uint32_t flags;
};

constexpr uint32_t NEST_BLOCK = NEST_CLOSES_P | NEST_SPECIAL;

constexpr NestingName NESTING_NAMES[] = {
    {"a", NEST_FORMATTING},
    {"address", NEST_BLOCK | NEST_ADDRESS_DIV_P},
    {"annotation-xml", NEST_INTEGRATION | NEST_BOUNDARY},
    {"applet", NEST_MARKER | NEST_SPECIAL | NEST_BOUNDARY},
    {"area", NEST_VOID | NEST_SPECIAL},
    {"article", NEST_BLOCK},
    {"aside", NEST_BLOCK},
    {"b", NEST_FORMATTING | NEST_BREAKOUT},
    {"base", NEST_VOID | NEST_SPECIAL},
    {"basefont", NEST_VOID | NEST_SPECIAL},
    {"bgsound", NEST_VOID | NEST_SPECIAL},
    {"big", NEST_FORMATTING | NEST_BREAKOUT},
    {"blockquote", NEST_BLOCK | NEST_BREAKOUT},
    {"body", NEST_MERGED | NEST_SPECIAL | NEST_BREAKOUT},
    {"br", NEST_VOID | NEST_SPECIAL | NEST_BREAKOUT},
    {"button", NEST_SPECIAL | NEST_BOUNDARY},
    {"caption", NEST_MARKER | NEST_SPECIAL | NEST_BOUNDARY},
    {"center", NEST_BLOCK | NEST_BREAKOUT},
    {"code", NEST_FORMATTING | NEST_BREAKOUT},
    {"col", NEST_VOID | NEST_SPECIAL},
    {"colgroup", NEST_SPECIAL},
    {"dd", NEST_BLOCK | NEST_DD_DT | NEST_BREAKOUT},
    {"desc", NEST_INTEGRATION | NEST_BOUNDARY},
    {"details", NEST_BLOCK},
    {"dialog", NEST_BLOCK},
    {"dir", NEST_BLOCK},
    {"div", NEST_BLOCK | NEST_ADDRESS_DIV_P | NEST_BREAKOUT},
    {"dl", NEST_BLOCK | NEST_BREAKOUT},
    {"dt", NEST_BLOCK | NEST_DD_DT | NEST_BREAKOUT},
    {"em", NEST_FORMATTING | NEST_BREAKOUT},
    {"embed", NEST_VOID | NEST_SPECIAL | NEST_BREAKOUT},
    {"fieldset", NEST_BLOCK},
    {"figcaption", NEST_BLOCK},
    {"figure", NEST_BLOCK},
    {"font", NEST_FORMATTING},
    {"footer", NEST_BLOCK},
    {"foreignobject", NEST_INTEGRATION | NEST_BOUNDARY},
    {"form", NEST_BLOCK},
    {"frame", NEST_VOID | NEST_SPECIAL},
    {"frameset", NEST_MERGED | NEST_SPECIAL},
    {"h1", NEST_BLOCK | NEST_HEADING | NEST_BREAKOUT},
    {"h2", NEST_BLOCK | NEST_HEADING | NEST_BREAKOUT},
    {"h3", NEST_BLOCK | NEST_HEADING | NEST_BREAKOUT},
    {"h4", NEST_BLOCK | NEST_HEADING | NEST_BREAKOUT},
    {"h5", NEST_BLOCK | NEST_HEADING | NEST_BREAKOUT},
    {"h6", NEST_BLOCK | NEST_HEADING | NEST_BREAKOUT},
    {"head", NEST_MERGED | NEST_SPECIAL | NEST_BREAKOUT},
    {"header", NEST_BLOCK},
    {"hgroup", NEST_BLOCK},
    {"hr", NEST_VOID | NEST_BLOCK | NEST_BREAKOUT},
    {"html", NEST_MERGED | NEST_SPECIAL | NEST_BOUNDARY | NEST_TABLE_SCOPE},
    {"i", NEST_FORMATTING | NEST_BREAKOUT},
    {"iframe", NEST_SPECIAL | NEST_RAW_TEXT},
    {"image", NEST_VOID},
    {"img", NEST_VOID | NEST_SPECIAL | NEST_BREAKOUT},
    {"input", NEST_VOID | NEST_SPECIAL},
    {"keygen", NEST_VOID | NEST_SPECIAL},
    {"li", NEST_BLOCK | NEST_LI | NEST_BREAKOUT},
    {"link", NEST_VOID | NEST_SPECIAL},
    {"listing", NEST_BLOCK | NEST_BREAKOUT},
    {"main", NEST_BLOCK},
    {"marquee", NEST_MARKER | NEST_SPECIAL | NEST_BOUNDARY},
    {"math", NEST_FOREIGN_ROOT},
    {"menu", NEST_BLOCK | NEST_BREAKOUT},
    {"meta", NEST_VOID | NEST_SPECIAL | NEST_BREAKOUT},
    {"mi", NEST_INTEGRATION | NEST_BOUNDARY},
    {"mn", NEST_INTEGRATION | NEST_BOUNDARY},
    {"mo", NEST_INTEGRATION | NEST_BOUNDARY},
    {"ms", NEST_INTEGRATION | NEST_BOUNDARY},
    {"mtext", NEST_INTEGRATION | NEST_BOUNDARY},
    {"nav", NEST_BLOCK},
    {"nobr", NEST_FORMATTING | NEST_BREAKOUT},
    {"noembed", NEST_SPECIAL | NEST_RAW_TEXT},
    {"noframes", NEST_SPECIAL | NEST_RAW_TEXT},
    {"object", NEST_MARKER | NEST_SPECIAL | NEST_BOUNDARY},
    {"ol", NEST_BLOCK | NEST_BREAKOUT},
    {"optgroup", NEST_OPTGROUP},
    {"option", NEST_OPTION},
    {"p", NEST_BLOCK | NEST_ADDRESS_DIV_P | NEST_P | NEST_BREAKOUT},
    {"param", NEST_VOID | NEST_SPECIAL},
    {"plaintext", NEST_BLOCK | NEST_PLAINTEXT},
    {"pre", NEST_BLOCK | NEST_BREAKOUT},
    {"ruby", NEST_BREAKOUT},
    {"s", NEST_FORMATTING | NEST_BREAKOUT},
    {"script", NEST_SPECIAL | NEST_RAW_TEXT},
    {"search", NEST_BLOCK},
    {"section", NEST_BLOCK},
    {"select", NEST_SPECIAL},
    {"small", NEST_FORMATTING | NEST_BREAKOUT},
    {"source", NEST_VOID | NEST_SPECIAL},
    {"span", NEST_BREAKOUT},
    {"strike", NEST_FORMATTING | NEST_BREAKOUT},
    {"strong", NEST_FORMATTING | NEST_BREAKOUT},
    {"style", NEST_SPECIAL | NEST_RAW_TEXT},
    {"sub", NEST_BREAKOUT},
    {"summary", NEST_BLOCK},
    {"sup", NEST_BREAKOUT},
    {"svg", NEST_FOREIGN_ROOT},
    {"table", NEST_BLOCK | NEST_BOUNDARY | NEST_TABLE | NEST_TABLE_SCOPE | NEST_BREAKOUT},
    {"tbody", NEST_SPECIAL | NEST_SECTION},
    {"td", NEST_MARKER | NEST_SPECIAL | NEST_BOUNDARY | NEST_CELL},
    {"template", NEST_MARKER | NEST_SPECIAL | NEST_BOUNDARY | NEST_TABLE_SCOPE},
    {"textarea", NEST_SPECIAL | NEST_RAW_TEXT},
    {"tfoot", NEST_SPECIAL | NEST_SECTION},
    {"th", NEST_MARKER | NEST_SPECIAL | NEST_BOUNDARY | NEST_CELL},
    {"thead", NEST_SPECIAL | NEST_SECTION},
    {"title", NEST_SPECIAL | NEST_RAW_TEXT | NEST_INTEGRATION},
    {"tr", NEST_SPECIAL | NEST_ROW},
    {"track", NEST_VOID | NEST_SPECIAL},
    {"tt", NEST_FORMATTING | NEST_BREAKOUT},
    {"u", NEST_FORMATTING | NEST_BREAKOUT},
    {"ul", NEST_BLOCK | NEST_BREAKOUT},
    {"var", NEST_BREAKOUT},
    {"wbr", NEST_VOID | NEST_SPECIAL},
    {"xmp", NEST_BLOCK | NEST_RAW_TEXT},
};

bool nesting_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool nesting_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char nesting_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One open element as the parser's stack will hold it, with the nearest open elements below it
// (itself included) that implied end tags look for; -1 where there is none in reach.
struct NestingOpen {
    uint32_t flags = 0;
    uint32_t name = 0;
    bool foreign = false;
    int32_t p = -1;        // an open p, within button scope
    int32_t li = -1;       // an open li, not behind a special element other than address, div, p
    int32_t dd = -1;       // the same for dd and dt
    int32_t cell = -1;     // td or th, within the innermost table
    int32_t row = -1;      // tr, within the innermost table
    int32_t section = -1;  // tbody, thead, tfoot, within the innermost table
    int32_t table = -1;    // the innermost table
    int32_t special = -1;  // the nearest special element
    int32_t boundary = -1; // the nearest scope boundary
    int32_t foreign_root = -1; // the svg or math element whose content this is
    uint32_t formatting = 0;   // the serial of its active formatting entry; 0 for none
};

// An entry of the parser's list of active formatting elements: a formatting element that is open,
// or that an end tag of another element closed and the parser will open again before the next text
// or inline start tag.
struct NestingFormatting {
    uint32_t serial = 0;
    uint32_t name = 0;
    uint64_t key = 0;  // name and attributes as written
    bool open = true;
};

// How many formatting elements one list may hold. Each one that is closed by another element's end
// tag is opened again by the parser at the next text, so the list's length is how many elements a few
// bytes can make; past it, formatting start tags are dropped like too deep ones.
constexpr size_t MAX_ACTIVE_FORMATTING = 16;

class NestingScan {
public:
    NestingScan(std::string_view html, size_t limit) : m_text(html), m_limit(limit) {
        // The parser always holds html and body.
        push(intern("html"), flags_of("html"), false);
        push(intern("body"), flags_of("body"), false);
    }

    BoundedHtml run() {
        size_t i = 0;
        const size_t n = m_text.size();
        while (i < n) {
            const void* found = std::memchr(m_text.data() + i, '<', n - i);
            if (!found) break;
            size_t lt = static_cast<size_t>(static_cast<const char*>(found) - m_text.data());
            if (lt > i && !in_foreign()) reopen_formatting();
            i = markup(lt);
        }
        if (i < n && !in_foreign()) reopen_formatting();
        BoundedHtml result;
        if (m_drops.empty()) {
            result.cuts = std::move(m_cuts);
            return result;
        }
        std::string out;
        out.reserve(m_text.size());
        size_t from = 0;
        size_t cut = 0;
        for (auto [start, end] : m_drops) {
            for (; cut < m_cuts.size() && m_cuts[cut] <= start; ++cut)
                result.cuts.push_back(out.size() + (m_cuts[cut] - from));
            out.append(m_text, from, start - from);
            from = end;
        }
        for (; cut < m_cuts.size(); ++cut) result.cuts.push_back(out.size() + (m_cuts[cut] - from));
        out.append(m_text, from, std::string_view::npos);
        result.text = std::move(out);
        return result;
    }

    void set_chunk_bytes(size_t bytes) { m_chunk_bytes = bytes; }

private:
    static const std::unordered_map<std::string_view, uint32_t>& table() {
        static const auto names = [] {
            std::unordered_map<std::string_view, uint32_t> map;
            for (const auto& entry : NESTING_NAMES) map.emplace(entry.name, entry.flags);
            return map;
        }();
        return names;
    }
    static uint32_t flags_of(std::string_view lower) {
        const auto& names = table();
        auto it = names.find(lower);
        return it == names.end() ? 0 : it->second;
    }

    // The id of a lower-cased name, given one at its first sight; its flags are kept beside it, so
    // that a tag costs one lookup. Names are found in an open-addressed table by a hash made as
    // the name is read.
    static constexpr uint64_t kNameHashStart = 14695981039346656037ull;
    static constexpr uint64_t kNameHashFactor = 1099511628211ull;
    static uint64_t name_hash(std::string_view lower) {
        uint64_t hash = kNameHashStart;
        for (char c : lower) hash = (hash ^ static_cast<unsigned char>(c)) * kNameHashFactor;
        return hash;
    }
    std::optional<uint32_t> find_id(std::string_view lower, uint64_t hash) const {
        if (m_slots.empty()) return std::nullopt;
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint32_t slot = m_slots[at];
            if (slot == 0) return std::nullopt;
            if (m_names[slot - 1] == lower) return slot - 1;
        }
    }
    uint32_t intern(std::string_view lower) { return intern(lower, name_hash(lower)); }
    uint32_t intern(std::string_view lower, uint64_t hash) {
        if (auto id = find_id(lower, hash)) return *id;
        const auto id = static_cast<uint32_t>(m_names.size());
        m_names.emplace_back(lower);
        m_flags.push_back(flags_of(lower));
        m_open_of.emplace_back();
        if (m_names.size() * 2 > m_slots.size()) {
            std::vector<uint32_t> slots(m_slots.empty() ? 64 : m_slots.size() * 2, 0);
            const size_t mask = slots.size() - 1;
            for (uint32_t k = 0; k < m_names.size(); ++k) {
                size_t at = name_hash(m_names[k]) & mask;
                while (slots[at] != 0) at = (at + 1) & mask;
                slots[at] = k + 1;
            }
            m_slots = std::move(slots);
        } else {
            const size_t mask = m_slots.size() - 1;
            size_t at = hash & mask;
            while (m_slots[at] != 0) at = (at + 1) & mask;
            m_slots[at] = id + 1;
        }
        return id;
    }

    const NestingOpen& top() const { return m_stack.back(); }
    bool in_foreign() const {
        const NestingOpen& t = top();
        return t.foreign && !(t.flags & NEST_INTEGRATION);
    }

    void push(uint32_t name, uint32_t flags, bool foreign) {
        NestingOpen open;
        open.flags = flags;
        open.name = name;
        open.foreign = foreign;
        const int32_t at = static_cast<int32_t>(m_stack.size());
        const NestingOpen* parent = m_stack.empty() ? nullptr : &m_stack.back();
        auto inherit = [&](int32_t NestingOpen::*field) { return parent ? parent->*field : -1; };
        if (foreign) {
            // Foreign elements close nothing and are closed only by their own end tags; what
            // matters is where their content ends.
            open.foreign_root = (parent && parent->foreign && !(parent->flags & NEST_INTEGRATION))
                                    ? parent->foreign_root
                                    : at;
            open.flags &= NEST_INTEGRATION;
            open.p = (flags & NEST_INTEGRATION) ? -1 : inherit(&NestingOpen::p);
            open.boundary = (flags & NEST_INTEGRATION) ? at : inherit(&NestingOpen::boundary);
            open.li = inherit(&NestingOpen::li);
            open.dd = inherit(&NestingOpen::dd);
            open.special = inherit(&NestingOpen::special);
        } else {
            open.p = (flags & NEST_P) ? at : (flags & NEST_BOUNDARY) ? -1 : inherit(&NestingOpen::p);
            const bool stops_lists = (flags & NEST_SPECIAL) && !(flags & NEST_ADDRESS_DIV_P);
            open.li = (flags & NEST_LI) ? at : stops_lists ? -1 : inherit(&NestingOpen::li);
            open.dd = (flags & NEST_DD_DT) ? at : stops_lists ? -1 : inherit(&NestingOpen::dd);
            open.special = (flags & NEST_SPECIAL) ? at : inherit(&NestingOpen::special);
            open.boundary = (flags & NEST_BOUNDARY) ? at : inherit(&NestingOpen::boundary);
        }
        const bool table_end = flags & NEST_TABLE_SCOPE;
        open.cell = (flags & NEST_CELL) ? at : table_end ? -1 : inherit(&NestingOpen::cell);
        open.row = (flags & NEST_ROW) ? at : table_end ? -1 : inherit(&NestingOpen::row);
        open.section = (flags & NEST_SECTION) ? at : table_end ? -1 : inherit(&NestingOpen::section);
        open.table = (flags & NEST_TABLE) ? at : (flags & NEST_TABLE_SCOPE) ? -1 : inherit(&NestingOpen::table);
        m_stack.push_back(open);
        m_open_of[name].push_back(static_cast<uint32_t>(at));
    }

    // Pops the element at `index` and everything above it; html and body stay.
    void pop_through(int32_t index) {
        if (index < 2) index = 2;
        while (static_cast<int32_t>(m_stack.size()) > index) {
            const NestingOpen& open = m_stack.back();
            if (open.flags & NEST_MARKER && m_formatting.size() > 1) m_formatting.pop_back();
            if (open.formatting)
                for (auto& entry : m_formatting.back())
                    if (entry.serial == open.formatting) entry.open = false;
            m_open_of[open.name].pop_back();
            m_stack.pop_back();
        }
    }

    size_t dormant_formatting() const {
        size_t count = 0;
        for (const auto& entry : m_formatting.back()) count += !entry.open;
        return count;
    }

    // What the parser does before text and inline start tags: the formatting elements after the last
    // open one in the list are opened again, in order.
    void reopen_formatting() {
        auto& list = m_formatting.back();
        if (list.empty() || list.back().open) return;
        size_t first = list.size();
        while (first > 0 && !list[first - 1].open) --first;
        for (size_t k = first; k < list.size(); ++k) {
            NestingFormatting& entry = list[k];
            entry.open = true;
            push(entry.name, NEST_FORMATTING, false);
            m_stack.back().formatting = entry.serial;
        }
    }

    // Reads a name at `i` lower-cased into m_name, and its hash into m_name_hash; returns the index
    // after it. A name written in lower case is seen in the text itself, without a copy.
    size_t read_name(size_t i) {
        const size_t n = m_text.size();
        const size_t start = i;
        uint64_t hash = kNameHashStart;
        bool upper = false;
        for (; i < n; ++i) {
            const char c = m_text[i];
            if (nesting_space(c) || c == '/' || c == '>') break;
            upper = upper || (c >= 'A' && c <= 'Z');
            hash = (hash ^ static_cast<unsigned char>(nesting_lower(c))) * kNameHashFactor;
        }
        m_name_hash = hash;
        if (!upper) {
            m_name = m_text.substr(start, i - start);
            return i;
        }
        m_name_lowered.assign(m_text.data() + start, i - start);
        for (char& c : m_name_lowered) c = nesting_lower(c);
        m_name = m_name_lowered;
        return i;
    }

    // Skips the attributes of a tag from `i`; the index after its ">" (npos when the text ends
    // first: the tokenizer then drops the tag) and whether it closed with "/>".
    std::pair<size_t, bool> skip_attributes(size_t i) const {
        const size_t n = m_text.size();
        while (true) {
            while (i < n && nesting_space(m_text[i])) ++i;
            if (i >= n) return {std::string_view::npos, false};
            char c = m_text[i];
            if (c == '>') return {i + 1, false};
            if (c == '/') {
                ++i;
                if (i < n && m_text[i] == '>') return {i + 1, true};
                continue;
            }
            ++i;
            while (i < n && !nesting_space(m_text[i]) && m_text[i] != '/' && m_text[i] != '>' && m_text[i] != '=') ++i;
            while (i < n && nesting_space(m_text[i])) ++i;
            if (i < n && m_text[i] == '=') {
                ++i;
                while (i < n && nesting_space(m_text[i])) ++i;
                if (i < n && (m_text[i] == '"' || m_text[i] == '\'')) {
                    size_t close = m_text.find(m_text[i], i + 1);
                    if (close == std::string_view::npos) return {std::string_view::npos, false};
                    i = close + 1;
                } else {
                    while (i < n && !nesting_space(m_text[i]) && m_text[i] != '>') ++i;
                }
            }
        }
    }

    // The end of the construct that starts with the "<" at `lt`.
    size_t markup(size_t lt) {
        const size_t n = m_text.size();
        size_t i = lt + 1;
        if (i >= n) return n;
        char c = m_text[i];
        if (c == '!') return declaration(lt);
        if (c == '?') return after(m_text.find('>', i));
        if (c == '/') {
            if (i + 1 < n && nesting_letter(m_text[i + 1])) return end_tag(i + 1);
            if (i + 1 < n && m_text[i + 1] == '>') return i + 2;
            return after(m_text.find('>', i));
        }
        if (nesting_letter(c)) return start_tag(lt);
        return i;
    }

    size_t after(size_t gt) const { return gt == std::string_view::npos ? m_text.size() : gt + 1; }

    size_t declaration(size_t lt) {
        std::string_view rest = m_text.substr(lt);
        if (rest.starts_with("<!--")) {
            size_t i = lt + 4;
            if (m_text.substr(i).starts_with(">")) return i + 1;
            if (m_text.substr(i).starts_with("->")) return i + 2;
            while (true) {
                size_t dashes = m_text.find("--", i);
                if (dashes == std::string_view::npos) return m_text.size();
                std::string_view tail = m_text.substr(dashes + 2);
                if (tail.starts_with(">")) return dashes + 3;
                if (tail.starts_with("!>")) return dashes + 4;
                i = dashes + 1;
            }
        }
        if (in_foreign() && rest.starts_with("<![CDATA[")) {
            size_t close = m_text.find("]]>", lt + 9);
            return close == std::string_view::npos ? m_text.size() : close + 3;
        }
        return after(m_text.find('>', lt + 2));
    }

    size_t end_tag(size_t name_at) {
        size_t i = read_name(name_at);
        auto [end, self_closing] = skip_attributes(i);
        (void)self_closing;
        if (end == std::string_view::npos) return m_text.size();
        // A name never seen opened nothing.
        auto id = find_id(m_name, m_name_hash);
        if (!id) return end;
        uint32_t flags = m_flags[*id];
        if (flags & (NEST_MERGED | NEST_VOID)) return end;  // </br> is a br; </body> closes nothing
        if ((flags & NEST_FORMATTING) && !in_foreign()) {
            // The end tag takes its element out of the list, open or not.
            auto& list = m_formatting.back();
            for (size_t k = list.size(); k-- > 0;)
                if (list[k].name == *id) {
                    list.erase(list.begin() + static_cast<ptrdiff_t>(k));
                    break;
                }
        }
        if (m_open_of[*id].empty()) return end;
        int32_t index = static_cast<int32_t>(m_open_of[*id].back());
        const NestingOpen& t = top();
        // The parts of a table close within the table, whatever cells stand in between.
        if (!in_foreign() && (flags & (NEST_TABLE | NEST_SECTION | NEST_ROW | NEST_CELL))) {
            int32_t part = (flags & NEST_TABLE) ? t.table : (flags & NEST_SECTION) ? t.section : (flags & NEST_ROW) ? t.row : t.cell;
            if (part >= 2) pop_through(part);
            return end;
        }
        // A block name or a formatting element closes within its scope; any other name only when no
        // special element stands in between.
        const bool scoped = flags & (NEST_SPECIAL | NEST_FORMATTING);
        if (scoped ? t.boundary > index : t.special > index) return end;
        pop_through(index);
        return end;
    }

    size_t start_tag(size_t lt) {
        size_t i = read_name(lt + 1);
        auto [end, self_closing] = skip_attributes(i);
        if (end == std::string_view::npos) return m_text.size();
        // The name stays in m_name: nothing below reads another.
        const std::string_view name = m_name;
        const uint32_t id = intern(name, m_name_hash);
        const uint32_t flags = m_flags[id];
        const bool foreign = (in_foreign() && !(flags & NEST_BREAKOUT)) || (flags & NEST_FOREIGN_ROOT);
        if (foreign ? self_closing : (flags & (NEST_MERGED | NEST_VOID))) {
            html_effects(flags, false);
            return end;
        }
        // A start tag that is dropped must change nothing, so the test comes before the end tags it
        // implies, with room for the table parts it may add.
        const bool raw = !foreign && (flags & (NEST_RAW_TEXT | NEST_PLAINTEXT));
        const size_t implied = !foreign && (flags & (NEST_CELL | NEST_ROW)) && top().table >= 0
                                   ? ((flags & NEST_CELL) ? 2 : 1)
                                   : 0;
        const bool too_deep = m_stack.size() + dormant_formatting() + implied + 1 > m_limit;
        const bool too_many = !foreign && (flags & NEST_FORMATTING) && m_formatting.back().size() >= MAX_ACTIVE_FORMATTING;
        if ((too_deep && !raw) || too_many) {
            m_drops.emplace_back(lt, end);
            return end;
        }
        if (foreign) {
            push(id, flags & NEST_INTEGRATION, true);
            return end;
        }
        if (m_chunk_bytes && (flags & NEST_CLOSES_P) && !(flags & (NEST_LI | NEST_DD_DT | NEST_PLAINTEXT | NEST_RAW_TEXT)) &&
            m_stack.size() == 2 && m_formatting.size() == 1 && m_formatting.back().empty() &&
            lt - (m_cuts.empty() ? 0 : m_cuts.back()) >= m_chunk_bytes)
            m_cuts.push_back(lt);
        html_effects(flags, true);
        if (flags & NEST_FORMATTING) return open_formatting(i, end, id, flags);
        // The parser opens the table parts a cell or a row leaves out.
        if ((flags & (NEST_CELL | NEST_ROW)) && top().table >= 0) {
            if (top().section < 0) push(intern("tbody"), flags_of("tbody"), false);
            if ((flags & NEST_CELL) && top().row < 0) push(intern("tr"), flags_of("tr"), false);
        }
        push(id, flags, false);
        if (flags & NEST_MARKER) m_formatting.emplace_back();
        if (!raw) return end;
        if (flags & NEST_PLAINTEXT) return m_text.size();
        return raw_text_end(end, name);
    }

    // What an HTML start tag does before its element is opened: it leaves svg or math content, the
    // formatting elements are opened again, and the end tags it implies close their elements. `opens`
    // says whether an element follows (not for void and merged names).
    void html_effects(uint32_t flags, bool opens) {
        if (in_foreign()) {
            if (!(flags & NEST_BREAKOUT)) return;
            pop_through(top().foreign_root);
        }
        if (flags & NEST_MERGED) return;
        const bool inline_start = !(flags & (NEST_CLOSES_P | NEST_SPECIAL | NEST_MARKER | NEST_OPTION | NEST_OPTGROUP));
        if (inline_start || (flags & NEST_VOID)) reopen_formatting();
        if (flags & NEST_FOREIGN_ROOT) return;
        if ((flags & NEST_CLOSES_P) && top().p >= 0) pop_through(top().p);
        if ((flags & NEST_LI) && top().li >= 0) pop_through(top().li);
        if ((flags & NEST_DD_DT) && top().dd >= 0) pop_through(top().dd);
        if ((flags & NEST_HEADING) && (top().flags & NEST_HEADING)) pop_through(static_cast<int32_t>(m_stack.size()) - 1);
        if ((flags & (NEST_OPTION | NEST_OPTGROUP)) && (top().flags & NEST_OPTION))
            pop_through(static_cast<int32_t>(m_stack.size()) - 1);
        if ((flags & NEST_OPTGROUP) && (top().flags & NEST_OPTGROUP))
            pop_through(static_cast<int32_t>(m_stack.size()) - 1);
        if (!opens) return;
        if ((flags & NEST_TABLE) && (top().flags & (NEST_TABLE | NEST_SECTION | NEST_ROW)) && top().table >= 0)
            pop_through(top().table);
        if ((flags & NEST_SECTION) && top().section >= 0) pop_through(top().section);
        if ((flags & NEST_ROW) && top().row >= 0) pop_through(top().row);
        if ((flags & NEST_CELL) && top().cell >= 0) pop_through(top().cell);
    }

    size_t open_formatting(size_t attributes_at, size_t end, uint32_t id, uint32_t flags) {
        auto& list = m_formatting.back();
        std::string_view written = m_text.substr(attributes_at, end - attributes_at);
        uint64_t key = std::hash<std::string_view>{}(written) * 31 + id;
        // Of three equal entries the parser keeps the last three.
        size_t same = 0;
        for (const auto& entry : list) same += entry.name == id && entry.key == key;
        if (same >= 3)
            for (size_t k = 0; k < list.size(); ++k)
                if (list[k].name == id && list[k].key == key) {
                    list.erase(list.begin() + static_cast<ptrdiff_t>(k));
                    break;
                }
        push(id, flags, false);
        m_stack.back().formatting = ++m_serial;
        list.push_back({m_serial, id, key, true});
        return end;
    }

    // Where the raw text that starts at `i` ends: at the end tag of the element, which is read next.
    size_t raw_text_end(size_t i, std::string_view name) const {
        const size_t n = m_text.size();
        while (i < n) {
            size_t lt = m_text.find("</", i);
            if (lt == std::string_view::npos) return n;
            size_t j = lt + 2;
            size_t k = 0;
            while (k < name.size() && j + k < n && nesting_lower(m_text[j + k]) == name[k]) ++k;
            if (k == name.size() && (j + k >= n || nesting_space(m_text[j + k]) || m_text[j + k] == '/' || m_text[j + k] == '>'))
                return lt;
            i = lt + 2;
        }
        return n;
    }

    std::string_view m_text;
    size_t m_limit;
    std::vector<NestingOpen> m_stack;
    std::vector<std::string> m_names;
    std::vector<uint32_t> m_flags;
    // Name ids plus one by hash; zero for an empty slot.
    std::vector<uint32_t> m_slots;
    std::vector<std::vector<uint32_t>> m_open_of;
    std::vector<std::pair<size_t, size_t>> m_drops;
    // Where the text may be cut into pieces that parse alone as they parse together: before a block
    // start tag with nothing but html and body open and no formatting element active.
    std::vector<size_t> m_cuts;
    size_t m_chunk_bytes = 0;
    // The name last read: a piece of the text, or of m_name_lowered when it had to be lowered.
    std::string_view m_name;
    std::string m_name_lowered;
    uint64_t m_name_hash = 0;
    // The lists of active formatting elements, one per marker level (the innermost last).
    std::vector<std::vector<NestingFormatting>> m_formatting{1};
    uint32_t m_serial = 0;
};

}  // namespace

std::optional<std::string> bound_nesting(std::string_view html, size_t limit) {
    if (html.find('<') == std::string_view::npos) return std::nullopt;
    return NestingScan(html, limit).run().text;
}

BoundedHtml bound_nesting_in_pieces(std::string_view html, size_t piece_bytes, size_t limit) {
    if (html.find('<') == std::string_view::npos) return {};
    NestingScan scan(html, limit);
    scan.set_chunk_bytes(piece_bytes);
    return scan.run();
}

}  // namespace kiv_base::text_view::html
