// Link detection over any bytes: the links come sorted and apart, each is the searched text's own
// bytes at its offsets, trimmed, with the target its kind forms; a text that is not UTF-8 holds none.
// Each link is a whole-word link of its own text (but for a bare domain whose path holds another
// address), and the small tests answer without failing.
// Small texts are also searched the plain way (each pattern left to right over the whole text) and
// must give the same links as the detector's structured searches.
// Input: a first byte 0x01 makes the first line an extra protocol; the rest is the text.
#include "kiv-base/rich_editor/extensions/link_detect.h"
#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace rl = kiv_base::rich_editor::extensions::link;
namespace rpat = kiv_base::rich_editor::extensions::pattern;

namespace {

// The detector's three passes as plainly written: every match of each pattern over the whole text.
std::vector<rl::FoundLink> link_fuzz_plain(std::string_view text, const std::vector<std::string>& protocols) {
    static const std::string url = "[^\\s<>\"'`\\u{A0}\\u{3000}]";
    static const rpat::Pattern scheme = rpat::Pattern::builtin("(?i)\\b([a-z][a-z0-9+.\\-]*):(//)?" + url + "+");
    static const rpat::Pattern email = rpat::Pattern::builtin(
        "(?i)[a-z0-9.!#$%&*+/=?^_{|}~\\-]+@((?:[a-z0-9](?:[a-z0-9\\-]{0,61}[a-z0-9])?\\.)+([a-z][a-z0-9\\-]{1,62}))");
    static const rpat::Pattern domain = rpat::Pattern::builtin(
        "(?i)(?:[a-z0-9](?:[a-z0-9\\-]{0,61}[a-z0-9])?\\.)+([a-z][a-z0-9\\-]{1,62})(?::\\d{1,5})?(?:[/?#]" + url + "*)?");
    std::vector<rl::FoundLink> out;
    const auto overlaps = [&](size_t s, size_t e) {
        for (const rl::FoundLink& l : out)
            if (l.start < e && s < l.end) return true;
        return false;
    };
    const auto keep = [&](std::string_view t, std::string href, size_t s) {
        if (!t.empty() && !overlaps(s, s + t.size())) out.push_back({std::string(t), std::move(href), s, s + t.size()});
    };
    const auto lower = [](std::string_view t) {
        std::string o(t);
        for (char& c : o) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return o;
    };
    const auto each = [&](const rpat::Pattern& p, auto&& visit) {
        size_t at = 0;
        while (at < text.size()) {
            auto m = p.find(text, at);
            if (!m) break;
            visit(*m);
            at = (*m)[0].end;
        }
    };
    const auto group = [&](const rpat::Capture& c) { return text.substr(c.start, c.end - c.start); };
    each(scheme, [&](const std::vector<rpat::Capture>& m) {
        const std::string sc = lower(group(m[1]));
        bool special = sc == "mailto" || sc == "callto" || sc == "xmpp" || sc == "tel" || sc == "sms";
        for (const std::string& p : protocols) special = special || lower(p) == sc;
        bool letters = true;
        for (char c : sc) letters = letters && c >= 'a' && c <= 'z';
        if (!special && !(m[2].matched && letters)) return;
        if (!rl::starts_on_boundary(text, m[0].start)) return;
        const std::string_view cand = rl::trim_end(group(m[0]));
        if (cand.size() <= sc.size() + 1 + (m[2].matched ? 2 : 0)) return;
        keep(cand, std::string(cand), m[0].start);
    });
    each(email, [&](const std::vector<rpat::Capture>& m) {
        if (!rl::is_tld(group(m[2])) || !rl::starts_on_boundary(text, m[0].start)) return;
        const std::string_view cand = rl::trim_end(group(m[0]));
        keep(cand, "mailto:" + std::string(cand), m[0].start);
    });
    each(domain, [&](const std::vector<rpat::Capture>& m) {
        if (!rl::is_tld(group(m[1])) || !rl::starts_on_boundary(text, m[0].start)) return;
        if (m[0].end < text.size()) {
            const char32_t next = kiv_core::text::decode_utf8(text.substr(m[0].end));
            if (next == '@' || kiv_core::text::is_alphanumeric(next) || kiv_core::text::is_alphabetic(next)) return;
        }
        const std::string_view cand = rl::trim_end(group(m[0]));
        keep(cand, "http://" + std::string(cand), m[0].start);
    });
    std::sort(out.begin(), out.end(), [](const rl::FoundLink& a, const rl::FoundLink& b) { return a.start < b.start; });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> protocols;
    if (!input.empty() && input[0] == '\x01') {
        const size_t line = input.find('\n');
        protocols.emplace_back(input.substr(1, line == std::string_view::npos ? std::string_view::npos : line - 1));
        input = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
    }
    const std::vector<rl::FoundLink> links = rl::find_links(input, "http", protocols);
    if (!kiv_core::text::is_valid_utf8(input) && !links.empty()) std::abort();
    if (kiv_core::text::is_valid_utf8(input) && input.size() <= 4096 && link_fuzz_plain(input, protocols) != links) {
        std::abort();
    }
    size_t last_end = 0;
    for (const rl::FoundLink& link : links) {
        if (link.start < last_end || link.end <= link.start || link.end > input.size()) std::abort();
        last_end = link.end;
        if (input.substr(link.start, link.end - link.start) != link.text) std::abort();
        if (rl::trim_end(link.text) != link.text) std::abort();
        if (!rl::starts_on_boundary(input, link.start)) std::abort();
        const bool mail = link.href == "mailto:" + link.text;
        const bool domain = link.href == "http://" + link.text;
        if (!(link.href == link.text || mail || domain)) std::abort();
        // A link on its own is a whole word that links to the same target. A bare domain's path may
        // hold an address with a scheme or an "@" that an earlier match, refused, swallowed in the
        // whole text: on its own that address is found first and wins, so such a domain is not
        // asked.
        const size_t path = domain ? link.text.find_first_of("/?#") : std::string::npos;
        const bool hides_address =
            path != std::string::npos && link.text.find_first_of(":@", path) != std::string::npos;
        auto alone = rl::word_link(link.text, "http", protocols);
        if (!hides_address && (!alone || alone->href != link.href || alone->start != 0)) std::abort();
        (void)rl::should_auto_link(link.text);
        (void)rl::is_allowed_uri(link.href, protocols);
    }
    // Trimming only ever shortens.
    const std::string_view trimmed = rl::trim_end(input);
    if (input.substr(0, trimmed.size()) != trimmed) std::abort();
    (void)rl::is_allowed_uri(input, protocols);
    (void)rl::should_auto_link(input);
    (void)rl::word_link(input, "https", protocols);
    return 0;
}
