#include "kiv-base/rich_editor/extensions/link_detect.h"

#include "kiv-base/rich_editor/extensions/kit/members.h"
#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace kiv_base::rich_editor::extensions::link {

namespace {

using pattern::Capture;
using pattern::Pattern;

// Every character but white space, "<", ">", the three quotes, U+00A0 and U+3000.
constexpr std::string_view kLinkUrlClass = "[^\\s<>\"'`\\u{A0}\\u{3000}]";

struct LinkPatterns {
    Pattern scheme_url;
    Pattern has_protocol;
    Pattern has_maybe_protocol;
    Pattern ipv4;
    Pattern email;
    Pattern domain;
    Pattern space;  // one character of white space
};

const LinkPatterns& link_patterns() {
    static const LinkPatterns patterns{
        Pattern::builtin(std::string("(?i)\\b([a-z][a-z0-9+.\\-]*):(//)?") + std::string(kLinkUrlClass) + "+"),
        Pattern::builtin("(?i)^[a-z][a-z0-9+.\\-]*://"),
        Pattern::builtin("(?i)^[a-z][a-z0-9+.\\-]*:"),
        Pattern::builtin("^\\d{1,3}(?:\\.\\d{1,3}){3}$"),
        Pattern::builtin("(?i)[a-z0-9.!#$%&*+/=?^_{|}~\\-]+@((?:[a-z0-9](?:[a-z0-9\\-]{0,61}[a-z0-9])?\\.)+"
                         "([a-z][a-z0-9\\-]{1,62}))"),
        Pattern::builtin(std::string("(?i)(?:[a-z0-9](?:[a-z0-9\\-]{0,61}[a-z0-9])?\\.)+([a-z][a-z0-9\\-]{1,62})"
                                     "(?::\\d{1,5})?(?:[/?#]") +
                         std::string(kLinkUrlClass) + "*)?"),
        Pattern::builtin("^\\s$"),
    };
    return patterns;
}

constexpr std::array<std::string_view, 132> kLinkTlds = {
    "com", "net", "org", "edu", "gov", "mil", "int", "info", "biz", "name", "pro", "aero", "coop", "museum",
    "mobi", "asia", "tel", "travel", "jobs", "cat", "app", "dev", "page", "blog", "cloud", "online", "site",
    "store", "shop", "tech", "xyz", "top", "club", "art", "design", "news", "live", "life", "world", "today",
    "space", "website", "email", "link", "network", "digital", "media", "studio", "agency", "company",
    "systems", "solutions", "software", "codes", "tools", "wiki", "social", "chat", "team", "zone", "work",
    "run", "fun", "games", "game", "video", "music", "photo", "photos", "pics", "events", "community",
    "foundation", "group", "global", "center", "academy", "school", "education", "health", "finance", "money",
    "bank", "capital", "fund", "market", "markets", "trade", "exchange", "ventures", "partners", "consulting",
    "services", "support", "help", "guide", "review", "reviews", "blue", "red", "green", "black", "pink",
    "gold", "new", "one", "plus", "win", "lol", "wtf", "ninja", "rocks", "cool", "cafe", "bar", "pub",
    "restaurant", "pizza", "city", "london", "nyc", "paris", "berlin", "tokyo", "google", "apple", "amazon",
    "microsoft", "youtube", "xn--fiqs8s", "xn--fiqz9s", "travel",
};

constexpr std::array<std::string_view, 10> kLinkSchemes = {"http", "https", "ftp", "ftps", "mailto",
                                                           "tel",  "callto", "sms", "cid", "xmpp"};

bool link_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char link_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string link_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = link_ascii_lower(c);
    return out;
}

bool link_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (link_ascii_lower(a[i]) != link_ascii_lower(b[i])) return false;
    }
    return true;
}

bool link_word_char(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || link_ascii_alpha(char(c));
    return kiv_core::text::is_alphanumeric(c) || kiv_core::text::is_alphabetic(c);
}

// The kept links by start; they never overlap, so their ends rise with their starts.
class LinkKept {
public:
    bool overlaps(size_t start, size_t end) const {
        auto after = m_by_start.lower_bound(end);
        if (after == m_by_start.begin()) return false;
        --after;
        return after->second > start;
    }
    void add(size_t start, size_t end) { m_by_start.emplace(start, end); }

private:
    std::map<size_t, size_t> m_by_start;
};

// Whether the character at byte `i` of valid UTF-8 is white space as the patterns' "\s" has it,
// and its length. ASCII is answered here (tab through carriage return, and the space). Every other
// white space character starts with one of four lead bytes (U+0085 and U+00A0; U+1680 and U+180E;
// U+2000 to U+205F; U+3000): only those are asked of the engine, so the two never differ.
bool link_space_at(std::string_view text, size_t i, size_t& length) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        length = 1;
        return byte == ' ' || (byte >= '\t' && byte <= '\r');
    }
    length = kiv_core::text::utf8_length_at(text, i);
    if (byte != 0xC2 && byte != 0xE1 && byte != 0xE2 && byte != 0xE3) return false;
    return link_patterns().space.find(text.substr(i, length)).has_value();
}

// A stretch of the text free of white space, as (start, end) bytes, and which of the bytes every
// match of a search needs it holds: a scheme's colon, an address's "@", a domain's dot with a label
// after it. A stretch without one is not given to that search at all.
struct LinkRun {
    size_t start = 0;
    size_t end = 0;
    bool colon = false;
    bool at = false;
    bool dot = false;
    std::pair<size_t, size_t> bytes() const { return {start, end}; }
};

// Every stretch of the valid UTF-8 text free of white space that some search needs to see, in one
// pass: the words of plain prose (a full stop ending one holds no domain) are not listed at all.
std::vector<LinkRun> link_runs(std::string_view text) {
    std::vector<LinkRun> runs;
    LinkRun run;
    bool open = false;
    bool after_dot = false;
    const auto close = [&](size_t end) {
        run.end = end;
        if (run.colon || run.at || run.dot) runs.push_back(run);
        open = false;
    };
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        const bool space = link_space_at(text, i, length);
        if (space) {
            if (open) close(i);
        } else {
            if (!open) {
                run = LinkRun{i, i, false, false, false};
                after_dot = false;
            }
            open = true;
            const char c = text[i];
            run.colon = run.colon || c == ':';
            run.at = run.at || c == '@';
            // A domain's labels meet at a dot with more of the stretch after it.
            run.dot = run.dot || after_dot;
            after_dot = c == '.';
        }
        i += length;
    }
    if (open) close(text.size());
    return runs;
}

// Whether `link_runs` can list any stretch of the text: it holds a colon, an "@" or a dot with
// more than ASCII white space after it. Prose without them (a full stop ends its sentences) is
// passed over at the speed of a byte search. The text is not yet known to be valid UTF-8 here, so
// a byte beyond ASCII after a dot is not asked of the engine: it counts as a possible label and
// the text goes on to be checked in full.
bool link_may_hold_links(std::string_view text) {
    if (text.find(':') != std::string_view::npos || text.find('@') != std::string_view::npos) return true;
    for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
        if (dot + 1 >= text.size()) break;
        const auto next = static_cast<unsigned char>(text[dot + 1]);
        if (next >= 0x80) return true;
        size_t length = 1;
        if (!link_space_at(text, dot + 1, length)) return true;
    }
    return false;
}

// --- The searches of one stretch ---
//
// A regular-expression search that fails at a start tries the next one, and each try may read on
// to the end of the stretch: over a long stretch of one-letter labels ("a.a.a…") or of address
// characters without their "@", that is quadratic (a match limit bounds one try, not the tries).
// So each search below finds the starts where a match is possible from the structure of the
// pattern (the colon, the "@", the dot-separated labels), in one pass, and asks the engine only
// there, anchored: the engine still decides every match, and the matches are the ones a plain
// left-to-right search finds. Letters are those the caseless ASCII classes accept (with U+212A and
// U+017F, which fold to "k" and "s").

struct LinkCp {
    char32_t c;
    size_t len;
};

LinkCp link_cp_at(std::string_view s, size_t i) {
    const size_t n = kiv_core::text::utf8_length_at(s, i);
    return LinkCp{kiv_core::text::decode_utf8(s.substr(i, n)), n};
}

size_t link_cp_start_before(std::string_view s, size_t i) {
    size_t j = i - 1;
    while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
    return j;
}

bool link_fold_letter(char32_t c) { return (c < 0x80 && link_ascii_alpha(char(c))) || c == 0x212A || c == 0x017F; }
bool link_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool link_scheme_char(char32_t c) {
    return link_fold_letter(c) || link_ascii_digit(c) || c == '+' || c == '.' || c == '-';
}
bool link_local_char(char32_t c) {
    return link_fold_letter(c) || link_ascii_digit(c) ||
           (c < 0x80 && std::string_view(".!#$%&*+/=?^_{|}~-").find(char(c)) != std::string_view::npos);
}
bool link_host_char(char32_t c) { return link_fold_letter(c) || link_ascii_digit(c) || c == '-'; }
// The URL character class inside a stretch free of white space.
bool link_url_char(char32_t c) {
    return !(c == '<' || c == '>' || c == '"' || c == '\'' || c == '`' || c == 0xA0 || c == 0x3000);
}

using LinkMatches = std::vector<std::vector<Capture>>;

// One anchored try: false when the engine stopped (the stretch then gets nothing from this search).
bool link_try(const Pattern& pattern, std::string_view subject, size_t at, LinkMatches& out, size_t& pos) {
    Pattern::Search search = pattern.search(subject, at, true);
    if (search.stopped) return false;
    if (search.captures) {
        pos = (*search.captures)[0].end;
        out.push_back(std::move(*search.captures));
    }
    return true;
}

// Addresses with a scheme: a match holds a colon right after its scheme, which is the stretch of
// scheme characters before that colon, and starts at a letter on a word boundary. The first letter
// of the stretch is tried, then the first letter after "+", "." or "-" (a boundary that holds); a
// letter after a letter or digit is never on a boundary.
std::optional<LinkMatches> link_scheme_matches(const Pattern& pattern, std::string_view subject) {
    LinkMatches out;
    size_t pos = 0;
    while (pos < subject.size()) {
        const size_t colon = subject.find(':', pos);
        if (colon == std::string_view::npos) break;
        const size_t before = out.size();
        if (colon + 1 < subject.size() && link_url_char(link_cp_at(subject, colon + 1).c)) {
            size_t region = colon;
            while (region > pos) {
                const size_t q = link_cp_start_before(subject, region);
                if (!link_scheme_char(link_cp_at(subject, q).c)) break;
                region = q;
            }
            char32_t previous = 0;
            for (size_t s = region; s < colon && out.size() == before;) {
                const LinkCp here = link_cp_at(subject, s);
                const bool candidate =
                    link_fold_letter(here.c) && (s == region || previous == '+' || previous == '.' || previous == '-');
                if (candidate && !link_try(pattern, subject, s, out, pos)) return std::nullopt;
                previous = here.c;
                s += here.len;
            }
        }
        if (out.size() == before) pos = colon + 1;
    }
    return out;
}

// E-mail addresses: a match holds an "@" right after its local part, the stretch of local-part
// characters before it; from any start in that stretch the rest is the same, so its first
// character is the one try.
std::optional<LinkMatches> link_email_matches(const Pattern& pattern, std::string_view subject) {
    LinkMatches out;
    size_t pos = 0;
    while (pos < subject.size()) {
        const size_t at = subject.find('@', pos);
        if (at == std::string_view::npos) break;
        size_t region = at;
        while (region > pos) {
            const size_t q = link_cp_start_before(subject, region);
            if (!link_local_char(link_cp_at(subject, q).c)) break;
            region = q;
        }
        const size_t before = out.size();
        if (region < at && !link_try(pattern, subject, region, out, pos)) return std::nullopt;
        if (out.size() == before) pos = at + 1;
    }
    return out;
}

// Bare domains: the host is dot-separated segments of host characters. From a start inside a
// segment the first label runs to the dot after it; the match exists when that label is well
// formed and the segments after the dot hold labels and then a top-level label (`rest`, worked out
// from the right). The leftmost start of a segment is the first one that leaves a well-formed label.
std::optional<LinkMatches> link_domain_matches(const Pattern& pattern, std::string_view subject) {
    struct LinkSegment {
        size_t start = 0;
        size_t end = 0;
        size_t chars = 0;
        char32_t first = 0;
        char32_t last = 0;
        bool dot_after = false;
    };
    std::vector<LinkSegment> segments;
    for (size_t i = 0; i <= subject.size();) {
        LinkSegment seg;
        seg.start = i;
        while (i < subject.size()) {
            const LinkCp here = link_cp_at(subject, i);
            if (!link_host_char(here.c)) break;
            if (seg.chars == 0) seg.first = here.c;
            seg.last = here.c;
            ++seg.chars;
            i += here.len;
        }
        seg.end = i;
        seg.dot_after = i < subject.size() && subject[i] == '.';
        segments.push_back(seg);
        if (i >= subject.size()) break;
        i += link_cp_at(subject, i).len;
    }
    const auto label_ok = [](char32_t first, char32_t last, size_t chars) {
        return chars >= 1 && chars <= 63 && first != '-' && last != '-';
    };
    std::vector<bool> rest(segments.size() + 1, false);
    for (size_t k = segments.size(); k-- > 0;) {
        const LinkSegment& seg = segments[k];
        const bool tld = seg.chars >= 2 && link_fold_letter(seg.first);
        rest[k] = tld || (seg.dot_after && label_ok(seg.first, seg.last, seg.chars) && rest[k + 1]);
    }
    LinkMatches out;
    size_t pos = 0;
    for (size_t k = 0; k + 1 < segments.size(); ++k) {
        const LinkSegment& seg = segments[k];
        if (seg.end <= pos || !seg.dot_after || !rest[k + 1] || seg.chars == 0 || seg.last == '-') continue;
        // The first start at or after `pos` at most 63 characters before the dot, not on a "-".
        size_t s = seg.end;
        for (size_t n = 0; n < 63 && s > seg.start && s > pos; ++n) s = link_cp_start_before(subject, s);
        while (s < seg.end && link_cp_at(subject, s).c == '-') s += 1;
        if (s >= seg.end) continue;
        if (!link_try(pattern, subject, s, out, pos)) return std::nullopt;
    }
    return out;
}

// The matches of one search over one stretch, offsets made absolute; none when it stopped.
LinkMatches link_matches_in(std::optional<LinkMatches> (*search)(const Pattern&, std::string_view),
                            const Pattern& pattern, std::string_view text, std::pair<size_t, size_t> run) {
    std::optional<LinkMatches> found = search(pattern, text.substr(run.first, run.second - run.first));
    if (!found) return {};
    for (std::vector<Capture>& captures : *found) {
        for (Capture& c : captures) {
            if (!c.matched) continue;
            c.start += run.first;
            c.end += run.first;
        }
    }
    return std::move(*found);
}

std::string_view link_group(std::string_view text, const Capture& c) {
    return c.matched ? text.substr(c.start, c.end - c.start) : std::string_view();
}

void link_keep(std::vector<FoundLink>& found, LinkKept& kept, std::string_view text, std::string href,
               size_t start) {
    const size_t end = start + text.size();
    if (text.empty() || kept.overlaps(start, end)) return;
    kept.add(start, end);
    found.push_back(FoundLink{std::string(text), std::move(href), start, end});
}

// The pattern of `is_allowed_uri` for one list of extra protocols, built once per list.
std::optional<Pattern> link_allowed_pattern(const std::vector<std::string>& protocols) {
    std::string alternation;
    const auto add = [&](std::string_view scheme) {
        if (!alternation.empty()) alternation += '|';
        for (char c : scheme) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x80 && !link_ascii_alpha(c) && !(c >= '0' && c <= '9')) alternation += '\\';
            alternation += c;
        }
    };
    for (std::string_view scheme : kLinkSchemes) add(scheme);
    for (const std::string& scheme : protocols) {
        if (!scheme.empty()) add(scheme);
    }
    const std::string source = "(?i)^(?:(?:" + alternation + "):|[^a-z]|[a-z0-9+.\\-]+(?:[^a-z+.\\-:]|$))";
    // Lists come from scripts: the cache is bounded and starts over when full.
    constexpr size_t kLinkAllowedCacheSize = 64;
    static std::mutex mutex;
    static std::unordered_map<std::string, std::optional<Pattern>> cache;
    const std::lock_guard lock(mutex);
    auto cached = cache.find(source);
    if (cached != cache.end()) return cached->second;
    if (cache.size() >= kLinkAllowedCacheSize) cache.clear();
    auto compiled = Pattern::compile(source);
    std::optional<Pattern> made;
    if (compiled) made = std::move(compiled.value());
    cache.emplace(source, made);
    return made;
}

}  // namespace

bool is_link_whitespace(char32_t c) {
    return c <= 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x2029) || c == 0x205F ||
           c == 0x3000;
}

bool is_tld(std::string_view label) {
    static const std::unordered_set<std::string_view> tlds(kLinkTlds.begin(), kLinkTlds.end());
    const std::string lower = link_lower(label);
    if (lower.size() == 2 && link_ascii_alpha(lower[0]) && link_ascii_alpha(lower[1])) return true;
    return tlds.count(lower) != 0;
}

bool starts_on_boundary(std::string_view text, size_t offset) {
    if (offset == 0) return true;
    if (offset > text.size()) return false;
    size_t before = offset - 1;
    while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
    const char32_t c = kiv_core::text::decode_utf8(text.substr(before, offset - before));
    if (link_word_char(c)) return false;
    return !(c == '-' || c == '.' || c == '/' || c == ':' || c == '@' || c == '_');
}

std::string_view trim_end(std::string_view candidate) {
    // Opening and closing counts of "()", "[]", "{}" and "<>" over the current candidate, kept as
    // characters are dropped: each step is constant time.
    constexpr std::string_view opens = "([{<";
    constexpr std::string_view closes = ")]}>";
    std::array<size_t, 4> open_count{};
    std::array<size_t, 4> close_count{};
    for (char c : candidate) {
        if (size_t k = opens.find(c); k != std::string_view::npos) ++open_count[k];
        if (size_t k = closes.find(c); k != std::string_view::npos) ++close_count[k];
    }
    size_t end = candidate.size();
    while (end > 0) {
        const char last = candidate[end - 1];
        if (std::string_view("!\"'*,.:;?_~").find(last) != std::string_view::npos) {
            --end;
            continue;
        }
        const size_t k = closes.find(last);
        if (k == std::string_view::npos || close_count[k] <= open_count[k]) break;
        --close_count[k];
        --end;
    }
    return candidate.substr(0, end);
}

std::vector<FoundLink> find_links(std::string_view text, std::string_view default_protocol,
                                  const std::vector<std::string>& protocols) {
    std::vector<FoundLink> found;
    if (text.empty() || !link_may_hold_links(text) || !kiv_core::text::is_valid_utf8(text)) return found;
    const LinkPatterns& patterns = link_patterns();
    const std::vector<LinkRun> runs = link_runs(text);
    LinkKept kept;

    for (const auto& run : runs) {
        if (!run.colon) continue;
        for (const std::vector<Capture>& m :
             link_matches_in(link_scheme_matches, patterns.scheme_url, text, run.bytes())) {
            const std::string_view scheme_text = link_group(text, m[1]);
            const std::string scheme = link_lower(scheme_text);
            const bool slashes = m[2].matched;
            bool special = scheme == "mailto" || scheme == "callto" || scheme == "xmpp" || scheme == "tel" ||
                           scheme == "sms";
            for (const std::string& extra : protocols) special = special || link_iequals(extra, scheme);
            const bool letters = std::all_of(scheme.begin(), scheme.end(), link_ascii_alpha);
            if (!special && !(slashes && letters)) continue;
            if (!starts_on_boundary(text, m[0].start)) continue;
            const std::string_view candidate = trim_end(link_group(text, m[0]));
            if (candidate.size() <= scheme.size() + 1 + (slashes ? 2 : 0)) continue;
            link_keep(found, kept, candidate, std::string(candidate), m[0].start);
        }
    }
    for (const auto& run : runs) {
        if (!run.at) continue;
        for (const std::vector<Capture>& m : link_matches_in(link_email_matches, patterns.email, text, run.bytes())) {
            if (!is_tld(link_group(text, m[2]))) continue;
            if (!starts_on_boundary(text, m[0].start)) continue;
            const std::string_view candidate = trim_end(link_group(text, m[0]));
            link_keep(found, kept, candidate, "mailto:" + std::string(candidate), m[0].start);
        }
    }
    for (const auto& run : runs) {
        if (!run.dot) continue;
        for (const std::vector<Capture>& m :
             link_matches_in(link_domain_matches, patterns.domain, text, run.bytes())) {
            if (!is_tld(link_group(text, m[1]))) continue;
            if (!starts_on_boundary(text, m[0].start)) continue;
            if (m[0].end < text.size()) {
                const char32_t next = kiv_core::text::decode_utf8(text.substr(m[0].end));
                if (next == '@' || link_word_char(next)) continue;
            }
            const std::string_view candidate = trim_end(link_group(text, m[0]));
            link_keep(found, kept, candidate, std::string(default_protocol) + "://" + std::string(candidate),
                      m[0].start);
        }
    }
    if (found.size() > 1) {
        std::sort(found.begin(), found.end(), [](const FoundLink& a, const FoundLink& b) { return a.start < b.start; });
    }
    return found;
}

std::optional<FoundLink> word_link(std::string_view word, std::string_view default_protocol,
                                   const std::vector<std::string>& protocols) {
    std::vector<FoundLink> links = find_links(word, default_protocol, protocols);
    if (links.size() != 1) return std::nullopt;
    FoundLink& only = links.front();
    if (only.start == 0 && only.end == word.size()) return std::move(only);
    if (only.start == 1 && only.end + 1 == word.size() &&
        ((word.front() == '(' && word.back() == ')') || (word.front() == '[' && word.back() == ']'))) {
        return std::move(only);
    }
    return std::nullopt;
}

bool is_allowed_uri(std::string_view target, const std::vector<std::string>& protocols) {
    if (!kiv_core::text::is_valid_utf8(target)) return false;
    std::string cleaned;
    cleaned.reserve(target.size());
    for (size_t i = 0; i < target.size();) {
        const size_t n = kiv_core::text::utf8_length_at(target, i);
        if (!is_link_whitespace(kiv_core::text::decode_utf8(target.substr(i, n)))) cleaned.append(target.substr(i, n));
        i += n;
    }
    if (cleaned.empty()) return true;
    const std::optional<Pattern> allowed = link_allowed_pattern(protocols);
    return allowed && allowed->find(cleaned).has_value();
}

bool is_refused_target(std::string_view target) { return kit::is_script_uri(target) || !is_allowed_uri(target); }

bool is_refused_link(const model::Mark& mark) {
    const model::Json* href = mark.attrs().get("href");
    if (!href || !href->is_string()) return false;
    const auto& specs = mark.type().spec().attrs;
    const bool has_href = std::any_of(specs.begin(), specs.end(), [](const auto& entry) { return entry.first == "href"; });
    return has_href && is_refused_target(href->get_ref<const std::string&>());
}

bool should_auto_link(std::string_view text) {
    if (!kiv_core::text::is_valid_utf8(text)) return false;
    const LinkPatterns& patterns = link_patterns();
    if (patterns.has_protocol.find(text)) return true;
    const size_t at = text.rfind('@');
    if (patterns.has_maybe_protocol.find(text) && at == std::string_view::npos) return true;
    std::string_view host = at == std::string_view::npos ? text : text.substr(at + 1);
    host = host.substr(0, std::min(host.size(), host.find_first_of("/?:#")));
    if (patterns.ipv4.find(host)) return false;
    return host.find('.') != std::string_view::npos;
}

}  // namespace kiv_base::rich_editor::extensions::link
