#include "kiv-core/element/json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <iterator>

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


// An object text of `count` members "k0": 0, "k1": 1, … in that order.
std::string wide_object_text(size_t count) {
    std::string text = "{";
    for (size_t i = 0; i < count; ++i) text += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
    return text + "}";
}

TEST(JsonObjects, ReadingKeepsTheOrderAndTheLastOfRepeatedKeys) {
    // Below and above the size at which an object starts finding its keys by hash.
    for (size_t count : {size_t(3), JSON_INDEXED_FROM - 1, JSON_INDEXED_FROM, size_t(1000)}) {
        std::string text = wide_object_text(count);
        text.pop_back();
        text += ",\"k1\":\"again\",\"k0\":null}";
        const Json value = Json::parse(text);
        ASSERT_EQ(value.size(), count) << count;
        size_t i = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++i) EXPECT_EQ(it.key(), fmt::format("k{}", i));
        EXPECT_EQ(value.at("k1"), "again") << count;
        EXPECT_TRUE(value.at("k0").is_null()) << count;
        EXPECT_EQ(value.at(fmt::format("k{}", count - 1)), count - 1);
        EXPECT_FALSE(value.contains("k-1"));
        EXPECT_EQ(json_text(Json::parse(json_text(value))), json_text(value)) << "written as read";
    }
}

TEST(JsonObjects, WideObjectsFindEveryKeyAfterErasingAndCopying) {
    Json value = Json::parse(wide_object_text(100000));
    ASSERT_EQ(value.size(), 100000u);
    for (size_t i = 0; i < 100000; i += 7) ASSERT_EQ(value[fmt::format("k{}", i)], i);
    // Erasing shifts the members after the gap: each is still found where it now is.
    EXPECT_EQ(value.erase("k5"), 1u);
    EXPECT_EQ(value.erase("k5"), 0u);
    value.erase(value.find("k99999"));
    EXPECT_EQ(value.size(), 99998u);
    EXPECT_EQ(value.begin().key(), "k0");
    EXPECT_EQ(std::next(value.begin(), 5).key(), "k6");
    for (size_t i : {size_t(0), size_t(4), size_t(6), size_t(50000), size_t(99998)}) EXPECT_EQ(value.at(fmt::format("k{}", i)), i);
    EXPECT_FALSE(value.contains("k99999"));
    // A copy and a moved value find their keys; the moved-from value is empty and usable.
    Json copy = value;
    Json moved = std::move(copy);
    EXPECT_TRUE(json_equal(moved, value));
    copy = Json::object();
    copy["again"] = 1;
    EXPECT_EQ(copy.size(), 1u);
    EXPECT_EQ(moved.at("k77777"), 77777);
    // Shrinking back below the hashed size and growing again.
    Json small = Json::parse(wide_object_text(JSON_INDEXED_FROM + 2));
    for (size_t i = 0; i < 4; ++i) small.erase(fmt::format("k{}", i));
    for (size_t i = 0; i < 40; ++i) small[fmt::format("n{}", i)] = i;
    EXPECT_EQ(small.size(), JSON_INDEXED_FROM + 2 - 4 + 40);
    EXPECT_EQ(small.at("k4"), 4);
    EXPECT_EQ(small.at("n39"), 39);
    small.clear();
    EXPECT_FALSE(small.contains("k4"));
}

}  // namespace
}  // namespace kiv_core::element
