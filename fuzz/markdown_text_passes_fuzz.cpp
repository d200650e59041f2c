// The passes over raw Markdown before it is parsed: the streaming repair, the LaTeX delimiter
// rewrite, the CJK emphasis and URL end marks with the mapping of positions back, and the directive
// containers. Inputs are made valid UTF-8 first (the reader only ever sees valid text); every
// offset a pass reports must fall on a character boundary and every text it gives must stay valid.
#include "kiv-base/text_view/markdown/autolink.h"
#include "kiv-base/text_view/markdown/cjk.h"
#include "kiv-base/text_view/markdown/container.h"
#include "kiv-base/text_view/markdown/latex.h"
#include "kiv-base/text_view/markdown/offsets.h"
#include "kiv-base/text_view/markdown/streaming.h"
#include "kiv-core/text/unicode.h"
#include "kiv-markdown/markdown.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace md = kiv_base::text_view::markdown;
using kiv_core::text::is_char_boundary;
using kiv_core::text::is_valid_utf8;

void passes_check(bool ok) {
    if (!ok) __builtin_trap();
}

void passes_check_segments(std::string_view text, const std::vector<md::container::Segment>& segments, size_t depth) {
    passes_check(depth <= md::container::MAX_CONTAINER_DEPTH);
    size_t last = 0;
    for (const auto& s : segments) {
        if (s.kind == md::container::Segment::Kind::Container) {
            passes_check_segments(text, s.children, depth + 1);
            continue;
        }
        passes_check(s.start < s.end && s.end <= text.size() && s.start >= last);
        passes_check(is_char_boundary(text, s.start) && is_char_boundary(text, s.end));
        last = s.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string text = is_valid_utf8(raw) ? std::string(raw) : kiv_core::text::to_valid_utf8(raw);

    if (auto repaired = md::streaming::repair_streaming(text)) passes_check(is_valid_utf8(*repaired));
    const auto held = md::streaming::held_line(text);
    passes_check(is_char_boundary(text, held.start));
    if (auto rewritten = md::latex::rewrite(text)) passes_check(is_valid_utf8(*rewritten));

    // The marks, recorded as the reader records them, and every boundary mapped back.
    md::offsets::Inserted record;
    std::string current = text;
    std::vector<size_t> urls;
    if (auto out = md::autolink::end_urls(current, urls)) current = std::move(*out);
    for (size_t p : urls) passes_check(is_char_boundary(text, p));
    record.insert(urls, md::autolink::URL_END_MARK_WIDTH);
    std::vector<size_t> emphasis;
    const std::string after_urls = current;
    if (auto out = md::cjk::mark(current, emphasis)) current = std::move(*out);
    for (size_t p : emphasis) passes_check(is_char_boundary(after_urls, p));
    record.insert(emphasis, md::cjk::EMPHASIS_MARK_WIDTH);
    passes_check(current.size() == text.size() + urls.size() * 2 + emphasis.size() * 3);
    passes_check(is_valid_utf8(current));
    const md::offsets::Restorer restorer(current, record);
    size_t previous = 0;
    for (size_t i = 0; i <= current.size(); ++i) {
        if (!is_char_boundary(current, i)) continue;
        const size_t back = restorer.offset(i);
        passes_check(back <= text.size() && back >= previous && is_char_boundary(text, back));
        previous = back;
    }
    passes_check(restorer.offset(current.size()) == text.size());
    // The tree parsed from the marked text, mapped back: every point lies on a boundary of the text
    // as written, and no string keeps a mark.
    if (!record.empty()) {
        auto parsed = kiv_markdown::parse(current, kiv_markdown::Constructs::gfm());
        md::offsets::restore(parsed.tree, current, record, true);
        for (const auto& node : parsed.tree.nodes) {
            for (const auto& p : {node.position.start, node.position.end})
                passes_check(p.offset <= text.size() && is_char_boundary(text, p.offset) && p.column >= 1);
            const std::string_view value = parsed.tree.text(node.value);
            passes_check(value.find("\xEF\xB7\x90") == std::string_view::npos);
        }
    }
    // Without marks of the author's own, stripping gives the text back.
    if (text.find("\xC2\x85") == std::string::npos && text.find("\xEF\xB7\x90") == std::string::npos) {
        std::string stripped = current;
        md::offsets::strip(stripped);
        passes_check(stripped == text);
    }

    static const std::vector<md::container::Claim> claims = {{"note", "Note"}, {"tip", "Tip"}, {"a", "A"}};
    const auto lines = md::container::lines(text);
    passes_check_segments(text, md::container::segments(text, lines, 0, lines.size(), claims), 0);
    return 0;
}
