#include "kiv-core/element/value.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "kiv-core/element/json_host.h"

namespace kiv_core::element {
namespace {

using value::field_of;
using value::object_field;

Json parse_json(const char* text) { return Json::parse(text); }

template <class T>
std::string error_of(const char* json) {
    auto r = json_host::from_json<T>(parse_json(json));
    return r ? std::string("<ok>") : r.error().message();
}

TEST(JsValue, IntegersFollowTheRangeRule) {
    EXPECT_EQ(*json_host::from_json<int32_t>(parse_json("2147483647")), 2147483647);
    EXPECT_EQ(*json_host::from_json<int32_t>(parse_json("-2147483648")), INT32_MIN);
    EXPECT_EQ(*json_host::from_json<int32_t>(parse_json("-0.0")), 0);
    EXPECT_EQ(error_of<int32_t>("2147483648"), "expected an integer that fits i32, got 2147483648");
    EXPECT_EQ(error_of<int32_t>("1.5"), "expected an integer that fits i32, got 1.5");
    EXPECT_EQ(*json_host::from_json<uint32_t>(parse_json("4294967295")), 4294967295u);
    EXPECT_EQ(error_of<uint32_t>("-1"), "expected an integer that fits u32, got -1");
    EXPECT_EQ(error_of<uint16_t>("65536"), "expected an integer that fits u16, got 65536");
    EXPECT_EQ(error_of<uint64_t>("-1"), "expected an integer that fits u64, got -1");
    EXPECT_EQ(error_of<value::Usize>("0.5"), "expected an integer that fits usize, got 0.5");
    EXPECT_EQ(error_of<uint32_t>("\"3\""), "expected a number, got \"3\"");
    JsonHost host;
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        JsRaw r = host.value(Json(bad));  // the library keeps NaN as a float number in memory
        EXPECT_FALSE(JsValue<uint32_t>::from_js(JsIn{host, r})) << bad;
        EXPECT_FALSE(JsValue<int32_t>::from_js(JsIn{host, r})) << bad;
    }
}

// 64-bit integers read exactly where the host keeps the digits: JSON text keeps every integer it
// writes, a script number is a 64-bit float (exact below 2^53, and never above 2^64 − 2048 but
// below 2^64). The same table for u64 and usize.
TEST(JsValue, SixtyFourBitIntegersReadExactly) {
    const struct {
        const char* json;
        std::optional<uint64_t> exact;  // none: refused
        const char* error;
    } from_text[] = {
        {"9007199254740991", 9007199254740991u, ""},
        {"9007199254740992", 9007199254740992u, ""},
        {"9007199254740993", 9007199254740993u, ""},
        {"18446744073709551615", 18446744073709551615u, ""},
        {"18446744073709551616", std::nullopt, "expected an integer that fits {}, got 1.8446744073709552e+19"},
        {"-1", std::nullopt, "expected an integer that fits {}, got -1"},
        {"-9223372036854775808", std::nullopt, "expected an integer that fits {}, got -9223372036854775808"},
        {"1.5", std::nullopt, "expected an integer that fits {}, got 1.5"},
        {"1e3", 1000u, ""},
        {"1.8446744073709552e19", std::nullopt, "expected an integer that fits {}, got 1.8446744073709552e+19"},
        {"\"1e3\"", std::nullopt, "expected a number, got \"1e3\""},
        {"\"18446744073709551615\"", std::nullopt, "expected a number, got \"18446744073709551615\""},
    };
    for (const auto& row : from_text) {
        SCOPED_TRACE(row.json);
        const auto u64 = json_host::from_json<uint64_t>(parse_json(row.json));
        const auto usize = json_host::from_json<value::Usize>(parse_json(row.json));
        if (row.exact) {
            ASSERT_TRUE(u64) << u64.error().message();
            EXPECT_EQ(*u64, *row.exact);
            ASSERT_TRUE(usize) << usize.error().message();
            EXPECT_EQ(usize->value, *row.exact);
        } else {
            ASSERT_FALSE(u64);
            EXPECT_EQ(u64.error().message(), fmt::format(fmt::runtime(row.error), "u64"));
            ASSERT_FALSE(usize);
            EXPECT_EQ(usize.error().message(), fmt::format(fmt::runtime(row.error), "usize"));
        }
    }
    // Script numbers: 64-bit floats, decoded by their value.
    const struct {
        double number;
        std::optional<uint64_t> exact;
    } from_numbers[] = {
        {9007199254740991.0, 9007199254740991u},
        {9007199254740992.0, 9007199254740992u},
        {18446744073709549568.0, 18446744073709549568u},  // the largest float below 2^64
        {18446744073709551616.0, std::nullopt},           // 2^64, which 2^64 − 1 rounds to
        {-1.0, std::nullopt},
        {1.5, std::nullopt},
        {1e3, 1000u},
    };
    JsonHost host;
    for (const auto& row : from_numbers) {
        SCOPED_TRACE(row.number);
        const JsRaw raw = host.value(Json(row.number));
        const auto u64 = JsValue<uint64_t>::from_js(JsIn{host, raw});
        ASSERT_EQ(u64.has_value(), row.exact.has_value());
        if (row.exact) {
            EXPECT_EQ(*u64, *row.exact);
        }
    }
}

TEST(JsValue, ScalarsDoNotCoerce) {
    EXPECT_EQ(error_of<bool>("1"), "expected a boolean, got 1");
    EXPECT_EQ(error_of<double>("\"abc\""), "expected a number, got \"abc\"");
    EXPECT_EQ(error_of<std::string>("7"), "expected a string, got 7");
    EXPECT_EQ(error_of<SharedString>("null"), "expected a string, got null");
    EXPECT_TRUE(std::isinf(*json_host::from_json<float>(parse_json("1e300"))));
    EXPECT_EQ(*json_host::from_json<SharedString>(parse_json("\"x\"")), SharedString("x"));
}

TEST(JsValue, ListsPrefixTheFailingPosition) {
    EXPECT_EQ(error_of<std::vector<double>>("\"abc\""), "expected an array, got \"abc\"");
    EXPECT_EQ(error_of<std::vector<double>>("[1,\"a\"]"), "[1]: expected a number, got \"a\"");
    EXPECT_EQ(json_host::from_json<std::vector<double>>(parse_json("[]"))->size(), 0u);
    EXPECT_EQ(error_of<std::vector<std::vector<uint32_t>>>("[[1],[2,-1]]"),
              "[1]: [1]: expected an integer that fits u32, got -1");
}

TEST(JsValue, OptionalsDecodeNullAndUndefinedAsAbsentAndEncodeAbsentAsNull) {
    EXPECT_EQ(*json_host::from_json<std::optional<double>>(parse_json("null")), std::nullopt);
    EXPECT_EQ(*json_host::from_json<std::optional<double>>(parse_json("2")), 2.0);
    EXPECT_EQ(error_of<std::optional<double>>("true"), "expected a number, got true");
    JsonHost host;
    EXPECT_EQ(host.kind(host.undefined()), JsKind::Undefined);
    EXPECT_EQ(*JsValue<std::optional<double>>::from_js(JsIn{host, host.undefined()}), std::nullopt);
    auto owned = value::to_js(std::optional<std::string>(), host);
    EXPECT_EQ(host.kind(owned->raw()), JsKind::Null);
}

TEST(JsValue, JsonValuesPassThroughAndUndefinedIsNull) {
    JsonHost host;
    EXPECT_EQ(*JsValue<Json>::from_js(JsIn{host, host.undefined()}), Json(nullptr));
    auto j = json_host::from_json<Json>(parse_json(R"({"b":1,"a":[true]})"));
    EXPECT_EQ(json_text(*j), R"({"b":1,"a":[true]})");
}

TEST(JsValue, TextMapsRequireStringValuesAndEncodeInKeyOrder) {
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(error_of<Map>(R"({"a":5})"), "expected a string, got 5");
    EXPECT_EQ(error_of<Map>("[]"), "expected an object of strings, got []");
    std::string long_value = "{\"k\":\"" + std::string(30, 'x') + "\u00e9\u00e9\u00e9\u00e9" + "\"}";
    std::string message = error_of<Map>((R"({"a":)" + long_value + "}").c_str());
    EXPECT_EQ(message, "expected a string, got " + Json::parse(long_value).dump().substr(0, 36) +
                           "\u00e9\u00e9\u00e9\u00e9\u2026");
    JsonHost host;
    auto owned = value::to_js(Map{{"b", "2"}, {"a", "1"}}, host);
    EXPECT_EQ(json_text(*host.to_json(owned->raw())), R"({"a":"1","b":"2"})");
}

TEST(JsValue, ListEncodingFreesWhatItMadeOnFailure) {
    // A host that counts frees and fails strings containing "bad".
    struct CountingHost : JsonHost {
        mutable int frees = 0;
        void free(JsRaw) const override { ++frees; }
        js::Result<JsRaw> new_string(std::string_view text) const override {
            if (text == "bad") return tl::make_unexpected(std::string("no strings today"));
            return JsonHost::new_string(text);
        }
    };
    CountingHost host;
    auto r = value::to_js(std::vector<std::string>{"a", "b", "bad", "c"}, host);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no strings today");
    EXPECT_EQ(host.frees, 2);
}

TEST(ObjectField, MissingAndNullFields) {
    JsonHost host;
    JsIn obj{host, host.value(parse_json(R"({"a":null,"n":7,"s":"x"})"))};
    EXPECT_EQ(*object_field<std::string>(obj, "missing", false), std::nullopt);
    EXPECT_EQ(*object_field<std::string>(obj, "a", false), std::nullopt);
    auto nullable = object_field<std::optional<std::string>>(obj, "a", true);
    ASSERT_TRUE(nullable && nullable->has_value());
    EXPECT_EQ(**nullable, std::nullopt);
    EXPECT_EQ(*object_field<std::optional<std::string>>(obj, "missing", true), std::nullopt);
    EXPECT_EQ(object_field<std::string>(obj, "n", false).error().message(), "`n`: expected a string, got 7");
    EXPECT_EQ(**object_field<std::string>(obj, "s", false), "x");
}

TEST(ObjectField, FieldOfRequiresTheFieldAndPrefixesNest) {
    JsonHost host;
    JsIn obj{host, host.value(parse_json(R"({"y":1})"))};
    EXPECT_EQ(field_of<float>(obj, "x").error().message(), "`x`: expected a number, got undefined");
    JsIn bounds{host, host.value(parse_json(R"({"size":{"width":"w"}})"))};
    auto size = field_of<Json>(bounds, "size");
    JsIn size_in{host, host.value(*size)};
    auto width = field_of<float>(size_in, "width");
    EXPECT_EQ(PropError(width.error()).at_field("size").message(),
              "`size`: `width`: expected a number, got \"w\"");
    EXPECT_EQ(value::missing_field("group").message(), "`group` is missing");
}

}  // namespace
}  // namespace kiv_core::element
