#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

#include "kiv-core/element/prop_error.h"

namespace kiv_core::element {
namespace {

TEST(JsonEqual, IntegerAndFloatNumbersDiffer) {
    EXPECT_FALSE(json_equal(Json::parse("1"), Json::parse("1.0")));
    EXPECT_TRUE(json_equal(Json::parse("1"), Json(int64_t{1})));
    EXPECT_TRUE(json_equal(Json::parse("-3"), Json(int64_t{-3})));
    EXPECT_TRUE(json_equal(Json::parse("2.5"), Json(2.5)));
    EXPECT_FALSE(json_equal(Json::parse("-1"), Json(uint64_t{18446744073709551615ull})));
}

TEST(JsonEqual, ObjectsCompareByKeysWhateverTheirOrder) {
    EXPECT_TRUE(json_equal(Json::parse(R"({"a":1,"b":[1,2]})"), Json::parse(R"({"b":[1,2],"a":1})")));
    EXPECT_FALSE(json_equal(Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":2})")));
    EXPECT_FALSE(json_equal(Json::parse(R"({"a":1})"), Json::parse(R"({"a":1.0})")));
    EXPECT_FALSE(json_equal(Json::parse("[1,2]"), Json::parse("[2,1]")));
}

TEST(JsonText, CutAtFortyCharactersNeverInsideACharacter) {
    std::string long_text(60, 'x');
    Json v = Json{{"k", long_text}};
    std::string cut = json_text_cut(v);
    EXPECT_EQ(cut, json_text(v).substr(0, 40) + "\u2026");
    // Forty characters of two bytes each: the cut counts characters, not bytes.
    std::string wide;
    for (int i = 0; i < 50; ++i) wide += "\u00e9";
    std::string wide_cut = json_text_cut(Json(wide));
    EXPECT_EQ(wide_cut, "\"" + wide.substr(0, 39 * 2) + "\u2026");
    EXPECT_EQ(json_text_cut(Json(5)), "5");
}

TEST(PropError, PrefixesNestFromTheOutsideIn) {
    PropError e = PropError::expected("a number", Json("abc"));
    EXPECT_EQ(e.message(), "expected a number, got \"abc\"");
    PropError nested = std::move(e).at_index(1).at_field("items");
    EXPECT_EQ(nested.message(), "`items`: [1]: expected a number, got \"abc\"");
}

}  // namespace
}  // namespace kiv_core::element
