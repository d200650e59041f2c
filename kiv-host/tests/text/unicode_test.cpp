#include "kiv-host/text/unicode.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

using namespace kiv_host::text;

namespace {

// The breaks the break iterator's full rules find in `text`: offset and whether the break is hard.
std::vector<std::pair<uint32_t, bool>> rule_breaks(UBreakIterator* it, std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(it, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    std::vector<std::pair<uint32_t, bool>> breaks;
    ubrk_first(it);
    for (int32_t pos = ubrk_next(it); pos != UBRK_DONE; pos = ubrk_next(it)) {
        int32_t rule = ubrk_getRuleStatus(it);
        breaks.emplace_back(uint32_t(pos), rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT);
    }
    return breaks;
}

}  // namespace

TEST(Utf16, ConvertsAstralCharactersToSurrogatePairs) {
    EXPECT_EQ(utf16_from_utf8("a\xF0\x9F\x91\x8D"
                              "b"),
              std::u16string(u"a\U0001F44Db"));
    EXPECT_EQ(utf16_from_utf8("a\xF0\x9F\x91\x8D"
                              "b")
                  .size(),
              4u);
    EXPECT_EQ(utf8_from_utf16(u"h\u00E9\U0001F44D"), "h\xC3\xA9\xF0\x9F\x91\x8D");
}

TEST(Utf16, MalformedBytesKeepTheLengthOffsetsAreCountedWith) {
    struct Case {
        const char* bytes;
        std::u16string expected;
    };
    for (const Case& c : {Case{"a\xC3", u"a\uFFFD"},              // cut short
                          Case{"\x80x", u"x"},                    // stray continuation byte
                          Case{"\xC3x", u"\uFFFDx"},              // lead without its continuation
                          Case{"\xED\xA0\x80", u"\uFFFD"},        // an encoded surrogate
                          Case{"\xF0\x9F\x91", u"\uFFFD\uFFFD"},  // four-byte lead, cut short
                          Case{"\xC0\x80", u"\uFFFD"}}) {         // overlong
        EXPECT_EQ(utf16_from_utf8(c.bytes), c.expected) << c.bytes;
    }
}

TEST(LineBreaks, MarkOpportunitiesAfterSpacesAndHardBreaksAfterNewlines) {
    auto breaks = line_breaks(u"ab cd\nef");
    ASSERT_EQ(breaks.size(), 3u);
    EXPECT_EQ(breaks[0].offset, 3u);
    EXPECT_FALSE(breaks[0].hard);
    EXPECT_EQ(breaks[1].offset, 6u);
    EXPECT_TRUE(breaks[1].hard);
    EXPECT_EQ(breaks[2].offset, 8u);
}

TEST(LineBreaks, AreHardWhereTheFullRulesSayEvenWithoutAskingAfterOtherCharacters) {
    // Whether a break is hard is asked of the rules only after line separators: every separator, a
    // carriage return before a line feed and one alone, and breaks after spaces, hyphens and
    // ideographs must come out as the rules give them.
    const std::u16string_view texts[] = {
        u"a b\nc\r\nd\re\u0085f\u2028g\u2029h\u000Bi\u000Cj",
        u"well-known words\n\n",
        u"\u6F22\u5B57\r\n\u6587 \u3002x",
        u"\r",
    };
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_LINE, "en", nullptr, 0, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (size_t k = 0; k < std::size(texts); ++k) {
        std::u16string_view text = texts[k];
        std::vector<std::pair<uint32_t, bool>> found;
        for (const LineBreak& b : line_breaks(text)) found.emplace_back(b.offset, b.hard);
        EXPECT_EQ(found, rule_breaks(it, text)) << "text " << k;
    }
    ubrk_close(it);
}

TEST(LineBreaks, OfPlainWordsAreTheOnesTheFullRulesGive) {
    // Texts of letters, digits, spaces, stops and commas take a shortcut: every such text up to five
    // units long, and a few longer ones, must break exactly where the rules say.
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_LINE, "en", nullptr, 0, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    auto expect_rules = [&](std::u16string_view text) {
        const std::vector<std::pair<uint32_t, bool>> expected = rule_breaks(it, text);
        std::vector<std::pair<uint32_t, bool>> found;
        for (const LineBreak& b : line_breaks(text)) found.emplace_back(b.offset, b.hard);
        std::vector<uint8_t> marks(text.size() + 1, 0);
        mark_line_breaks(text, marks);
        std::vector<std::pair<uint32_t, bool>> marked;
        for (uint32_t i = 0; i < marks.size(); ++i)
            if (marks[i]) marked.emplace_back(i, marks[i] == 2);
        EXPECT_EQ(found, expected) << utf8_from_utf16(text);
        EXPECT_EQ(marked, expected) << utf8_from_utf16(text);
    };
    const std::u16string_view alphabet = u"aZ7 .,";
    std::u16string text;
    for (size_t length = 1; length <= 5; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i) count *= alphabet.size();
        text.assign(length, u' ');
        for (size_t n = 0; n < count; ++n) {
            for (size_t i = 0, rest = n; i < length; ++i, rest /= alphabet.size())
                text[i] = alphabet[rest % alphabet.size()];
            expect_rules(text);
        }
    }
    for (std::u16string_view longer : {u"Item 17 of the week", u"Summary of item 17.",
                                       u"  Two  spaces, 3.5 km. ", u"a.b,c 1,000.25 x. y , z"})
        expect_rules(longer);
    ubrk_close(it);
}

TEST(LineBreaks, AllowBreaksBetweenIdeographs) {
    auto breaks = line_breaks(u"\u6F22\u5B57\u6587");
    ASSERT_EQ(breaks.size(), 3u);
    EXPECT_EQ(breaks[0].offset, 1u);
    EXPECT_EQ(breaks[1].offset, 2u);
}

TEST(WordBounds, FindTheWordAroundAnOffset) {
    std::u16string text = u"hello brave world";
    EXPECT_EQ(word_bounds(text, 8), std::make_pair(6u, 11u));
    EXPECT_EQ(word_bounds(text, 0), std::make_pair(0u, 5u));
    EXPECT_EQ(word_bounds(text, 5), std::make_pair(5u, 6u));
}

TEST(CharacterBoundaries, KeepSurrogatePairsAndCombiningMarksWhole) {
    auto stops = character_boundaries(u"e\u0301\U0001F44Dx");
    EXPECT_EQ(stops, (std::vector<uint32_t>{0, 2, 4, 5}));
}

TEST(CharacterBoundaries, AgreeWithTheFullClusterRulesOnEveryKindOfText) {
    // Text of characters that stand alone takes a shorter way than text with marks or pairs; both
    // must find what the full rules find.
    const std::u16string_view texts[] = {
        u"plain Latin text",
        u"a\r\nb\n\rc\r",
        u"\u65B0\u95FB \u6458\u8981\u3001\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3002",
        u"soft\u00ADhyphen\ttab\u3000wide space",
        u"\u30AB\u3099 voiced kana",
        u"\uAC00\u11A8 \u1100\u1161",
        u"\u0915\u094D\u0937 conjunct",
        u"e\u0301 x\u200D\u2764",
        u"\U0001F1E9\U0001F1EA flag",
        u"\u05E9\u05B8\u05DC\u05D5\u05B9\u05DD",
    };
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "en", nullptr, 0, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (size_t k = 0; k < std::size(texts); ++k) {
        std::u16string_view text = texts[k];
        ubrk_setText(it, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
        std::vector<uint32_t> expected;
        for (int32_t pos = ubrk_first(it); pos != UBRK_DONE; pos = ubrk_next(it))
            expected.push_back(uint32_t(pos));
        EXPECT_EQ(character_boundaries(text), expected) << "text " << k;
        // Marked in place, as preparing a text does.
        std::vector<bool> marked(text.size() + 1, false), expected_marks(text.size() + 1, false);
        mark_character_boundaries(text, marked);
        for (uint32_t offset : expected) expected_marks[offset] = true;
        EXPECT_EQ(marked, expected_marks) << "text " << k;
    }
    ubrk_close(it);
}

TEST(CharacterBoundaries, KanaAndIdeographsStandAloneButForTheirMarks) {
    // Kana and ideographs are told apart from the marks among them without a property lookup: each
    // character of the block after a letter must split or join as the full rules say.
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "en", nullptr, 0, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (char16_t c = 0x3000; c < 0xA000; ++c) {
        const char16_t text[] = {u'a', c};
        ubrk_setText(it, reinterpret_cast<const UChar*>(text), 2, &status);
        std::vector<uint32_t> expected;
        for (int32_t pos = ubrk_first(it); pos != UBRK_DONE; pos = ubrk_next(it))
            expected.push_back(uint32_t(pos));
        ASSERT_EQ(character_boundaries(std::u16string_view(text, 2)), expected) << std::hex << int(c);
    }
    ubrk_close(it);
}

TEST(Bidi, GivesHebrewOddLevelsInsideLatinText) {
    auto bidi = bidi_levels(u"ab \u05D0\u05D1 cd", BaseDirection::Natural);
    EXPECT_FALSE(bidi.rtl);
    EXPECT_EQ(bidi.levels[0], 0);
    EXPECT_EQ(bidi.levels[3], 1);
    EXPECT_EQ(bidi.levels[4], 1);
    EXPECT_EQ(bidi.levels[7], 0);
}

TEST(Bidi, NaturalDirectionFollowsTheFirstStrongCharacter) {
    EXPECT_TRUE(bidi_levels(u"\u05D0 abc", BaseDirection::Natural).rtl);
    EXPECT_FALSE(bidi_levels(u"\u05D0 abc", BaseDirection::LeftToRight).rtl);
    EXPECT_TRUE(bidi_levels(u"abc", BaseDirection::RightToLeft).rtl);
}

// ICU's levels for the text as a whole, for comparison.
BidiLevels whole_text_levels(std::u16string_view text, UBiDiLevel para) {
    BidiLevels out;
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &status);
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), para, nullptr, &status);
    const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
    if (U_SUCCESS(status)) out.levels.assign(levels, levels + text.size());
    out.rtl = (ubidi_getParaLevel(bidi) & 1) != 0;
    ubidi_close(bidi);
    return out;
}

TEST(Bidi, EveryParagraphGetsTheLevelsOfTheWholeTextsAnalysis) {
    const std::u16string_view texts[] = {u"\u05D0 ab\nab \u05D0\u05D1\r\n\u05D0 12",
                                         u"ab\u2029\u05D0 12\u001Ccd \u0627\u0085x\u001D\u001E\u05D0",
                                         u"\n\n\u05D0\n", u"\u05D0\r", u"\r\r\n\u05D0 (ab) \u202Ecd"};
    const std::pair<BaseDirection, UBiDiLevel> bases[] = {
        {BaseDirection::Natural, UBIDI_DEFAULT_LTR}, {BaseDirection::LeftToRight, 0}, {BaseDirection::RightToLeft, 1}};
    for (std::u16string_view text : texts)
        for (const auto& [base, para] : bases) {
            const BidiLevels expected = whole_text_levels(text, para);
            const BidiLevels got = bidi_levels(text, base);
            EXPECT_EQ(got.levels, expected.levels) << int(base) << " " << text.size();
            EXPECT_EQ(got.rtl, expected.rtl) << int(base) << " " << text.size();
        }
}

// A long text of many lines (a downloaded document shown whole) is resolved line by line: as one
// analysis it cost its length times its number of lines.
TEST(Bidi, AHundredThousandLinesAreResolvedEachOnItsOwn) {
    std::u16string text;
    for (int i = 0; i < 100'000; ++i) text += i % 2 ? u"\u05D0b\n" : u"ab\n";
    const BidiLevels bidi = bidi_levels(text, BaseDirection::Natural);
    ASSERT_EQ(bidi.levels.size(), text.size());
    EXPECT_FALSE(bidi.rtl);
    EXPECT_EQ(bidi.levels[0], 0);
    EXPECT_EQ(bidi.levels[3], 1);
    EXPECT_EQ(bidi.levels[4], 2);
    EXPECT_EQ(bidi.levels[text.size() - 3], 1);
}

TEST(Bidi, VisualOrderReversesRightToLeftRuns) {
    EXPECT_EQ(visual_order({0, 1, 1, 0}), (std::vector<int32_t>{0, 2, 1, 3}));
    EXPECT_EQ(visual_order({1, 1, 2}), (std::vector<int32_t>{2, 1, 0}));
}
