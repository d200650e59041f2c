#include "kiv-core/style/keys.h"
#include "kiv-core/style/value.h"

#include <gtest/gtest.h>

#include <set>

using namespace kiv_core::style;

TEST(StyleKeys, EveryNameRoundTrips) {
    std::set<std::string_view> names;
    for (int i = 0; i < STYLE_KEY_COUNT; ++i) {
        auto key = StyleKey(i);
        std::string_view name = style_key_name(key);
        EXPECT_GE(name.size(), 3u);
        EXPECT_LE(name.size(), 24u);
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(parse_style_key(name), key) << name;
    }
    EXPECT_EQ(names.size(), 153u);
}

TEST(StyleKeys, MatchingIsExact) {
    for (const char* bad : {"", "Display", "margin-top", "width ", "-webkit-transform", "font", "WebkitFlex"}) {
        EXPECT_FALSE(parse_style_key(bad)) << bad;
    }
    EXPECT_EQ(uint8_t(*parse_style_key("fill")), 144);
    EXPECT_EQ(uint8_t(*parse_style_key("flex")), 5);
    EXPECT_EQ(uint8_t(*parse_style_key("start")), 92);
    EXPECT_EQ(uint8_t(*parse_style_key("end")), 93);
    EXPECT_EQ(uint8_t(*parse_style_key("color")), 126);
    EXPECT_EQ(uint8_t(*parse_style_key("fontSize")), 127);
    EXPECT_EQ(uint8_t(*parse_style_key("verticalAlign")), 152);
}

TEST(StyleKeys, EdgesOfMarginAndPaddingKeys) {
    using E = std::vector<uint8_t>;
    auto e = [](StyleKey k) {
        auto s = edges(k);
        return E(s.begin(), s.end());
    };
    EXPECT_EQ(e(StyleKey::Margin), (E{0, 1, 2, 3}));
    EXPECT_EQ(e(StyleKey::PaddingHorizontal), (E{1, 3}));
    EXPECT_EQ(e(StyleKey::MarginVertical), (E{0, 2}));
    EXPECT_EQ(e(StyleKey::PaddingBottom), (E{2}));
    EXPECT_EQ(e(StyleKey::PaddingLeft), (E{3}));
    EXPECT_EQ(e(StyleKey::Opacity), (E{3}));
}
