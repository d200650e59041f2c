// The script animation decoders read as tables: motion specs from preset names and keyframe
// objects, keyframe lists, keyframe timing, the layout-animation name tables and the vocabulary
// document scripts receive.

#include "kiv-core/js/animation.h"

#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

namespace kiv_core::js::animation {
namespace {

namespace ops = kiv_core::animation::ops;
namespace motion = kiv_core::animation::motion;
using Json = kiv_core::element::Json;
using motion::Keyframe;
using motion::MotionChannel;
using motion::MotionDirection;
using motion::MotionTiming;

std::vector<Keyframe> frames(std::initializer_list<Keyframe> list) { return list; }

TEST(MotionSpecDecoder, ReadsPresetNamesAndKeyframeObjects) {
    EXPECT_EQ(motion_spec("shake"), motion::MotionPreset::parse("shake")->spec());
    for (const char* json : {R"("Shake")", R"("nothing")", "5", "null", "[1, 2]"})
        EXPECT_EQ(motion_spec(Json::parse(json)), std::nullopt) << json;

    struct Case {
        const char* json;
        std::vector<std::pair<MotionChannel, std::vector<Keyframe>>> tracks;
    } cases[] = {
        {R"({"keyframes": [{"opacity": 0}, {"opacity": 1, "translateY": 0}, {"opacity": 0.5}]})",
         {{MotionChannel::Opacity, frames({{0.0f, {}, 0}, {0.5f, {}, 1}, {1.0f, {}, 0.5f}})},
          {MotionChannel::TranslateY, frames({{0.5f, {}, 0}})}}},
        {R"({"keyframes": [{"scale": 2, "opacity": 1}]})",
         {{MotionChannel::Opacity, frames({{1.0f, {}, 1}})}, {MotionChannel::Scale, frames({{1.0f, {}, 2}})}}},
        {R"({"keyframes": [{"rotate": "90deg", "offset": 0.3, "easing": "easeIn"}, 7, {"rotate": "x"}]})",
         {{MotionChannel::Rotate, frames({{0.3f, ops::easing::EaseIn{}, 90}})}}},
        {R"({"keyframes": {"opacity": [0, 1], "bogus": [1], "rotate": [0, "0.5turn"]}})",
         {{MotionChannel::Opacity, frames({{{}, {}, 0}, {{}, {}, 1}})},
          {MotionChannel::Rotate, frames({{{}, {}, 0}, {{}, {}, 180}})}}},
        {R"({"keyframes": {"scale": [], "opacity": "x"}})", {}},
        {R"({"keyframes": 3})", {}},
        {R"({})", {}},
    };
    for (const Case& c : cases) {
        auto spec = motion_spec(Json::parse(c.json));
        ASSERT_TRUE(spec) << c.json;
        EXPECT_EQ(spec->tracks, c.tracks) << c.json;
    }
    auto timed = motion_spec(Json::parse(R"({"duration": 120, "direction": "alternate", "keyframes": {}})"));
    EXPECT_EQ(timed->timing.duration_ms, 120);
    EXPECT_EQ(timed->timing.direction, MotionDirection::Alternate);
}

TEST(KeyframeListDecoder, KeepsOnlyEntriesWithAValue) {
    struct Case {
        const char* json;
        std::vector<Keyframe> expected;
    } cases[] = {
        {R"([0, "nope", {"value": null}, {"value": 2, "offset": 0.5, "easing": "easeIn"}])",
         {{{}, {}, 0}, {0.5f, ops::easing::EaseIn{}, 2}}},
        {R"([{"value": "1rad"}, {"value": 1, "offset": "x", "easing": "wobble"}])",
         {{{}, {}, 57.29578f}, {{}, {}, 1}}},
        {R"([{"value": 1, "offset": 1.5}])", {{1.5f, {}, 1}}},
        {R"([1e300])", {}},
        {R"({"value": 1})", {}},
        {R"("0deg")", {}},
    };
    for (const Case& c : cases) {
        const auto got = keyframe_list(Json::parse(c.json));
        ASSERT_EQ(got.size(), c.expected.size()) << c.json;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.expected[i].offset) << c.json;
            EXPECT_EQ(got[i].easing, c.expected[i].easing) << c.json;
            EXPECT_FLOAT_EQ(got[i].value, c.expected[i].value) << c.json;
        }
    }
}

// A timing differing from the defaults only where given.
struct T {
    std::optional<uint32_t> iterations = 1;
    float duration = 300, delay = 0;
    ops::Easing easing = ops::ease();
    MotionDirection direction = MotionDirection::Normal;
    std::optional<float> frame_rate;
    MotionTiming timing() const { return {iterations, frame_rate, easing, duration, delay, direction}; }
};

TEST(KeyframeTimingDecoder, EveryKeyHasItsDefault) {
    const std::optional<uint32_t> forever;
    struct Case {
        const char* json;
        T expected;
    } cases[] = {
        {"{}", {}},
        {"5", {}},
        {R"({"iterations": 2.5})", {.iterations = 3}},
        {R"({"iterations": -1})", {.iterations = 0}},
        {R"({"iterations": 1e12})", {.iterations = 4294967295u}},
        {R"({"iterations": "infinite"})", {.iterations = forever}},
        {R"({"iterations": "forever"})", {}},
        {R"({"iterations": null})", {}},
        {R"({"duration": -5, "delay": -1})", {.duration = 0}},
        {R"({"duration": 20, "delay": 7})", {.duration = 20, .delay = 7}},
        {R"({"duration": "20"})", {}},
        {R"({"frameRate": 0})", {}},
        {R"({"frameRate": 30})", {.frame_rate = 30}},
        {R"({"easing": "linear"})", {.easing = ops::easing::Linear{}}},
        {R"({"easing": "Linear"})", {}},
        {R"({"direction": "alternate-reverse"})", {.direction = MotionDirection::AlternateReverse}},
        {R"({"direction": "reverse"})", {.direction = MotionDirection::Reverse}},
        {R"({"direction": "backwards"})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(keyframe_timing(Json::parse(c.json)), c.expected.timing()) << c.json;
}

TEST(LayoutNames, ThePickerFallsBackToTheFirstEntry) {
    std::vector<std::string_view> types;
    for (const LayoutType& t : LAYOUT_TYPES) types.push_back(t.name);
    struct Case {
        const char* json;
        size_t expected;
    } cases[] = {
        {R"({"type": "spring"})", 1}, {R"({"type": "keyboard"})", 5}, {R"({})", 0},
        {R"({"type": 3})", 0},        {R"({"type": "Spring"})", 0},   {R"("spring")", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pick(Json::parse(c.json), "type", types), c.expected) << c.json;
    EXPECT_EQ(LAYOUT_TYPES[1].make(0.3f).damping_ratio, 0.3f);
    EXPECT_EQ(LAYOUT_TYPES[1].make(0.3f).kind, kiv_core::ops::LayoutCurve::Kind::FittedSpring);
}

TEST(Tables, TheVocabularyDocumentListsEveryTableInOrder) {
    const Json& doc = tables();
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"curves", "presets", "types", "properties", "motions"}));
    EXPECT_EQ(doc["curves"][2], Json::parse(R"(["poly", "n", 2.0])"));
    EXPECT_EQ(doc["curves"][0], Json::parse(R"(["quad", null, null])"));
    EXPECT_EQ(doc["curves"][7][2].get<double>(), double(1.70158f));
    EXPECT_EQ(doc["types"], Json::parse(R"(["easeInEaseOut", "spring", "linear", "easeIn", "easeOut", "keyboard"])"));
    EXPECT_EQ(doc["properties"], Json::parse(R"(["opacity", "scaleXY"])"));

    const Json& spring = doc["presets"]["spring"];
    EXPECT_EQ(spring["duration"], 700.0);
    EXPECT_FALSE(spring["create"].contains("springDamping"));
    EXPECT_EQ(spring["update"]["springDamping"].get<double>(), double(0.4f));
    EXPECT_EQ(spring["update"]["type"], "spring");
    EXPECT_EQ(doc["presets"]["linear"]["delete"],
              Json::parse(R"({"type": "linear", "property": "opacity", "duration": 500.0, "delay": 0.0})"));

    const Json& motions = doc["motions"];
    EXPECT_EQ(motions.size(), motion::PRESET_COUNT);
    EXPECT_EQ(motions.begin().key(), "fadeIn");
    EXPECT_EQ(motions["fadeIn"], Json::parse(R"({"kind": "enter", "keyframes": {"opacity": [
        {"offset": 0.0, "value": 0.0}, {"offset": 1.0, "value": 1.0}]}, "duration": 300.0,
        "easing": "easeOut", "iterations": 1, "direction": "normal"})"));
    EXPECT_EQ(motions["glow"]["iterations"], "infinite");
    EXPECT_EQ(motions["float"]["direction"], "alternate");
    EXPECT_EQ(motions["breathe"]["keyframes"].begin().key(), "scale") << "channels in track order";
    EXPECT_EQ(motions["float"]["easing"][0].get<double>(), double(0.37f));
}

TEST(Tables, EveryPresetDescriptionDecodesBackToItsSpec) {
    // The document describes each preset in the forms the decoders accept.
    for (const motion::PresetDef& p : motion::PRESETS) {
        const Json& d = tables()["motions"][std::string(p.name)];
        Json object = {{"keyframes", d["keyframes"]}, {"duration", d["duration"]}, {"easing", d["easing"]},
                       {"iterations", d["iterations"]}, {"direction", d["direction"]}};
        EXPECT_EQ(motion_spec(object), p.spec()) << p.name;
    }
}

TEST(Tables, CurveAndStepEasingsDescribeThemselvesInTheirDecodedForm) {
    const ops::Easing cases[] = {
        ops::easing::Curve{ops::curve::Back{2}, ops::EaseMode::Out},
        ops::easing::Curve{ops::curve::Bounce{}, ops::EaseMode::InOut},
        ops::easing::Steps{4, ops::StepPosition::JumpNone},
        ops::easing::EaseInOut{},
    };
    for (const ops::Easing& e : cases) {
        motion::PresetDef def{1, "x", "", {{MotionChannel::Opacity, {{0, 1}}}}, e, 100, {}, {}};
        EXPECT_EQ(easing(motion_json(def)["easing"]), e);
    }
}

}  // namespace
}  // namespace kiv_core::js::animation
