// Grapheme steps over the rope, chunk by chunk, against ICU's own iterator over the same text in one
// piece: random texts of regional indicators, combining marks, emoji sequences, Hangul jamo and
// plain letters, long enough to span many chunks, give the same boundaries both ways.

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <string>
#include <vector>

#include "kiv-base/editor/edit/movement.h"

namespace kiv_base::editor::movement {
namespace {

std::vector<uint64_t> movement_props_icu_boundaries(const std::string& text) {
    std::vector<uint64_t> out;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    ubrk_setUText(it, ut, &status);
    RC_ASSERT(U_SUCCESS(status));
    for (int32_t at = ubrk_first(it); at != UBRK_DONE; at = ubrk_next(it)) out.push_back(uint64_t(at));
    ubrk_close(it);
    utext_close(ut);
    return out;
}

RC_GTEST_PROP(EditorMovementProps, GraphemeStepsAgreeWithASinglePieceIterator, ()) {
    static const std::vector<std::string> pieces = {
        "a", "\n", " ", "\xF0\x9F\x87\xA9",  // a regional indicator
        "\xCC\x81",                          // a combining acute
        "\xE2\x80\x8D",                      // a zero-width joiner
        "\xF0\x9F\x91\xA8", "\xEF\xB8\x8F",  // a man, a variation selector
        "\xE1\x84\x80", "\xE1\x85\xA1",      // Hangul leading and vowel jamo
        "\xE4\xB8\xAD", "xyz0123456789",
    };
    const int n = *rc::gen::inRange(0, 1500);
    std::string text;
    for (int k = 0; k < n; ++k) text += pieces[size_t(*rc::gen::inRange(0, int(pieces.size())))];
    const Buffer b = std::move(*Buffer::make(text));
    const std::vector<uint64_t> expected = movement_props_icu_boundaries(b.text());
    std::vector<uint64_t> forward = {0};
    for (uint64_t at = 0; at < b.len();) forward.push_back(at = next_grapheme(b, at));
    RC_ASSERT(forward == expected);
    std::vector<uint64_t> backward = {b.len()};
    for (uint64_t at = b.len(); at > 0;) backward.insert(backward.begin(), at = prev_grapheme(b, at));
    RC_ASSERT(backward == expected);
}

}  // namespace
}  // namespace kiv_base::editor::movement
