// The JSON input the value decoders read, values copied as bounded JSON, and the shader props
// decoded from it.

#include "kiv-core/js/host/input.h"
#include "kiv-core/js/host/values.h"

#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Json = kiv_core::element::Json;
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


namespace shader_props {

namespace si = kiv_core::shader;
using V = si::UniformValue;

std::optional<V> uniform_of(const char* json) {
    const Json doc = Json::parse(json);
    return hv::uniform_value(JsonInput{&doc});
}

TEST(HostValues, UniformValuesAreNumbersColoursAnimatedValuesAndShallowLists) {
    struct Row {
        const char* json;
        std::optional<V> expected;
    };
    const Row rows[] = {
        {"3.9", V::of_number(3.9f)},
        {"-1", V::of_number(-1)},
        {R"("#ff000080")", V::of_color(0xff000080)},
        {R"("red")", V::of_color(0xff0000ff)},
        {R"("no colour")", std::nullopt},
        {R"({"__av": 7})", V::of_animated(7)},
        {"[]", V::of_list({})},
        {R"([1, "blue", {"__av": 2}])", V::of_list({V::of_number(1), V::of_color(0x0000ffff), V::of_animated(2)})},
        {"[[0, 1], [2]]", V::of_list({V::of_list({V::of_number(0), V::of_number(1)}), V::of_list({V::of_number(2)})})},
        // Lists nest at most two deep, and one refused item refuses its list.
        {"[[[1]]]", std::nullopt},
        {R"([1, "no colour"])", std::nullopt},
        {"[1, {}]", std::nullopt},
        {"{}", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(uniform_of(row.json), row.expected) << row.json;
}

TEST(HostValues, UniformsKeepTheirOrderAndTellWhatTheyLeaveOut) {
    struct Row {
        const char* json;
        si::ShaderUniforms expected;
        std::vector<std::string> warnings;
    };
    using kiv_core::element::SharedString;
    const Row rows[] = {
        {R"({"spread": 2, "a": {}, "tint": "#ff000080"})",
         {{SharedString("spread"), V::of_number(2)}, {SharedString("tint"), V::of_color(0xff000080)}},
         {"uniform `a`: a number, a color, an animated value or a list of them"}},
        {R"({"deep": [[[1]]]})", {}, {"uniform `deep`: a number, a color, an animated value or a list of them"}},
        {"[1, 2]", {}, {}},
        {"5", {}, {}},
    };
    for (const Row& row : rows) {
        const Json doc = Json::parse(row.json);
        std::vector<std::string> warnings;
        EXPECT_EQ(hv::uniforms(JsonInput{&doc}, warnings), row.expected) << row.json;
        EXPECT_EQ(warnings, row.warnings) << row.json;
    }
}

TEST(HostValues, TransitionShadersNeedAStringSource) {
    struct Row {
        const char* json;
        std::optional<si::NavShaderSpec> expected;
    };
    using kiv_core::element::SharedString;
    const Row rows[] = {
        {R"({"uniforms": {"a": 1}})", std::nullopt},
        {R"({"source": 5})", std::nullopt},
        {R"("fn shade")", std::nullopt},
        {R"({"source": "fn s", "duration": 200, "other": 1})", si::NavShaderSpec{SharedString("fn s"), {}, 200.0f}},
        {R"({"source": "fn s", "duration": "200"})", si::NavShaderSpec{SharedString("fn s"), {}, std::nullopt}},
        {R"({"source": "fn s", "uniforms": {"k": [1, 2]}})",
         si::NavShaderSpec{SharedString("fn s"), {{SharedString("k"), V::of_list({V::of_number(1), V::of_number(2)})}},
                           std::nullopt}},
    };
    for (const Row& row : rows) {
        const Json doc = Json::parse(row.json);
        std::vector<std::string> warnings;
        EXPECT_EQ(hv::nav_shader(JsonInput{&doc}, warnings), row.expected) << row.json;
        EXPECT_TRUE(warnings.empty()) << row.json;
    }
}

TEST(HostValues, ProgressAndTransitionKeys) {
    const Json docs[] = {Json(0.25), Json::parse(R"({"__av": 4})"), Json("0.5"), Json(nullptr)};
    const std::optional<si::ShaderProgress> progress[] = {si::ShaderProgress::constant(0.25f),
                                                          si::ShaderProgress::animated(4), std::nullopt, std::nullopt};
    for (size_t i = 0; i < std::size(docs); ++i)
        EXPECT_EQ(hv::progress(JsonInput{&docs[i]}), progress[i]) << docs[i].dump();

    auto key = [](const Json& doc) { return hv::transition_key(JsonInput{&doc}); };
    EXPECT_EQ(key(Json(-0.0)), key(Json(0))) << "-0 is the key 0";
    EXPECT_EQ(key(Json(NAN)), key(Json(-NAN))) << "every NaN is one key";
    EXPECT_EQ(key(Json(3)), si::TransitionKey::of_number(3.0));
    EXPECT_EQ(key(Json(true)), si::TransitionKey::of_bool(true));
    EXPECT_EQ(key(Json("tab")), si::TransitionKey::of_text("tab"));
    EXPECT_NE(key(Json("1")), key(Json(1)));
    EXPECT_FALSE(key(Json(nullptr)));
    EXPECT_FALSE(key(Json::array({1})));
}

}  // namespace shader_props

}  // namespace
