// Form text: parsing a query or body into pairs, writing pairs back, and the two agreeing.

#include "kiv-core/url/url.h"

#include <gtest/gtest.h>

namespace kiv_core::url {
namespace {

TEST(FormUrlencoded, ParsingSplitsDecodesAndReplacesBadBytes) {
    struct Case {
        std::string text;
        FormList pairs;
    };
    const Case cases[] = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"&&a&=b&c==d&", {{"a", ""}, {"", "b"}, {"c", "=d"}}},
        {"a+b=c+d", {{"a b", "c d"}}},
        {"a=%2B&%26=%3D", {{"a", "+"}, {"&", "="}}},
        {"%41%zz%4=%", {{"A%zz%4", "%"}}},
        {"%e2%82%ac=%FF", {{"\xE2\x82\xAC", "\xEF\xBF\xBD"}}},
        {"%C3=%C3%A9", {{"\xEF\xBF\xBD", "\xC3\xA9"}}},
        {"\xC3\xA9=\xFF", {{"\xC3\xA9", "\xEF\xBF\xBD"}}},
        {"%00=x", {{std::string("\0", 1), "x"}}},
        {"a=1&a=2&a", {{"a", "1"}, {"a", "2"}, {"a", ""}}},
        {"?a=b", {{"?a", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_form(c.text), c.pairs);
    }
}

TEST(FormUrlencoded, SerializingKeepsOnlyTheSafeBytes) {
    struct Case {
        FormList pairs;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{{"", ""}, {"", ""}}, "=&="},
        {{{"a b", "c+d"}}, "a+b=c%2Bd"},
        {{{"*-._", "~!'()"}}, "*-._=%7E%21%27%28%29"},
        {{{"\xE2\x82\xAC", ""}}, "%E2%82%AC="},
        {{{"a=b&c", "\n"}}, "a%3Db%26c=%0A"},
        {{{"AZaz09", "%"}}, "AZaz09=%25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(serialize_form(c.pairs), c.text);
    }
}

TEST(FormUrlencoded, WrittenPairsParseBackUnchanged) {
    const FormList pairs{{"a b", "c+d"}, {"", "="}, {"&", "&&"}, {"\xF0\x9F\x98\x80", "%41"}, {"x", ""},
                         {std::string("\0\x7F", 2), "~"}};
    EXPECT_EQ(parse_form(serialize_form(pairs)), pairs);
}

TEST(FormUrlencoded, SortingIsStableByUtf16CodeUnits) {
    const std::string smile = "\xF0\x9F\x98\x80";      // U+1F600, a surrogate pair
    const std::string private_use = "\xEE\x80\x80";  // U+E000
    const std::string ffff = "\xEF\xBF\xBF";         // U+FFFF
    FormList pairs{{"b", "1"}, {"a", "2"}, {"b", "0"}, {private_use, "p"}, {smile, "s"}, {ffff, "f"},
                   {"", "e"}, {"a", "3"}, {"\xC3\xA9", "x"}, {smile + "a", "t"}, {smile, "u"}};
    sort_form(pairs);
    const FormList expected{{"", "e"}, {"a", "2"}, {"a", "3"}, {"b", "1"}, {"b", "0"}, {"\xC3\xA9", "x"},
                            {smile, "s"}, {smile, "u"}, {smile + "a", "t"}, {private_use, "p"}, {ffff, "f"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_TRUE(utf16_less("\xF0\x90\x80\x80", "\xEE\x80\x80"));
    EXPECT_FALSE(utf16_less("\xEE\x80\x80", "\xF0\x90\x80\x80"));
    EXPECT_TRUE(utf16_less("\xF0\x90\x80\x80", "\xF0\x90\x80\x81"));
    EXPECT_FALSE(utf16_less("ab", "ab"));
    EXPECT_TRUE(utf16_less("ab", "abc"));
}

TEST(FormUrlencoded, AHundredThousandPairsParseAndWriteInOnePass) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "k" + std::to_string(i) + "=v&";
    const FormList pairs = parse_form(text);
    ASSERT_EQ(pairs.size(), 100000u);
    EXPECT_EQ(pairs.back(), FormPair("k99999", "v"));
    EXPECT_EQ(serialize_form(pairs) + "&", text);
}

}  // namespace
}  // namespace kiv_core::url
