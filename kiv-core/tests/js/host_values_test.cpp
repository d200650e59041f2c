// The JSON input the value decoders read, and values copied as bounded JSON.

#include "kiv-core/js/host/input.h"
#include "kiv-core/js/host/values.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;
using kiv_core::js::host::JsonInput;
namespace hv = kiv_core::js::host_values;

TEST(JsonInput, ReadsEachKindAndNothingElse) {
    const Json doc = Json::parse(R"({"n": 2.5, "s": "x", "b": false, "a": [1, "y"], "o": {"k": 1}, "z": null,
                                     "av": {"__av": 7}, "not_av": {"__av": 7, "more": 1}, "neg_av": {"__av": -1}})");
    const JsonInput in{&doc};
    EXPECT_EQ(in.field("n")->as_number(), 2.5);
    EXPECT_FALSE(in.field("n")->as_string());
    EXPECT_EQ(in.field("s")->as_string(), "x");
    EXPECT_EQ(in.field("b")->as_bool(), false);
    EXPECT_TRUE(in.field("a")->is_list());
    EXPECT_EQ(in.field("a")->size(), 2u);
    EXPECT_EQ(in.field("a")->item(1)->as_string(), "y");
    EXPECT_FALSE(in.field("a")->item(2));
    EXPECT_TRUE(in.field("o")->is_object());
    EXPECT_FALSE(in.field("missing"));
    EXPECT_FALSE(in.field("n")->field("x")) << "a number has no fields";
    EXPECT_TRUE(in.field("z")->items().empty());
    EXPECT_EQ(in.field("av")->animated_node(), 7u);
    EXPECT_FALSE(in.field("not_av")->animated_node());
    EXPECT_FALSE(in.field("neg_av")->animated_node());
    const auto entries = in.entries();
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[0].first, "n");
    EXPECT_EQ(entries[8].first, "neg_av");
    EXPECT_FALSE(JsonInput{}.as_number());
}

TEST(HostValues, JsonCopiesKeepSixtyFourLevels) {
    Json deep = 1;
    for (int i = 0; i < 70; ++i) deep = Json{{"d", deep}};
    const Json copy = hv::json_of(JsonInput{&deep});
    const Json* at = &copy;
    int levels = 0;
    while (at->is_object()) {
        at = &(*at)["d"];
        ++levels;
    }
    EXPECT_EQ(levels, 64);
    EXPECT_TRUE(at->is_null());

    const Json flat = Json::parse(R"({"b": [true, "s", 1.5, null], "e": {}, "a": []})");
    EXPECT_EQ(hv::json_of(JsonInput{&flat}), flat);
}

}  // namespace
