// The looks-like-Markdown test of pasted text on any bytes: it answers without failing, and on
// well-formed UTF-8 it gives the answer of its regular expression searched the plain way.
// Input: a first byte 0x01 builds the text from pieces of Markdown syntax, one per following byte
// (white space of several kinds, line ends, bars, colons, hyphens, markers, delimiters, digits and
// letters); otherwise the bytes are the text.
#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rmd = kiv_base::rich_editor::extensions::markdown;
namespace rpat = kiv_base::rich_editor::extensions::pattern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const rpat::Pattern expression = rpat::Pattern::builtin(rmd::LOOKS_LIKE);
    static constexpr const char* pieces[] = {
        " ",  "\n", "\r\n", "\t", "\xc2\xa0", "\xe3\x80\x80", "\xc2\x85", "|", ":", "-", "---", "#", ">", "*",
        "**", "_", "__", "`",  "```", "~", "~~", "[", "]", "(", ")", "1", "\xd9\xa1", ".", "+", "a", "\xc3\xa9", "\v"};
    std::string text;
    if (size > 0 && data[0] == 0x01) {
        for (size_t i = 1; i < size; ++i) text += pieces[data[i] % (sizeof(pieces) / sizeof(pieces[0]))];
    } else {
        text.assign(reinterpret_cast<const char*>(data), size);
    }
    const bool looks = rmd::looks_like_markdown(text);
    if (!kiv_core::text::is_valid_utf8(text)) return 0;
    const rpat::Pattern::Search plain = expression.search(text);
    if (plain.stopped) return 0;  // past the expression's step limit: no answer to compare
    if (looks != plain.captures.has_value()) std::abort();
    return 0;
}
