#include "kiv-core/js/animation.h"

#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

namespace kiv_core::js::animation {
namespace {

namespace ops = kiv_core::animation::ops;
using Json = kiv_core::element::Json;

TEST(EasingDecoder, ReadsEveryFormAndRefusesTheRest) {
    struct Case {
        const char* json;
        std::optional<ops::Easing> expected;
    };
    const Case cases[] = {
        {R"("linear")", ops::easing::Linear{}},
        {R"("ease")", ops::easing::Bezier{0.25f, 0.1f, 0.25f, 1.0f}},
        {R"("easeIn")", ops::easing::EaseIn{}},
        {R"("easeOut")", ops::easing::EaseOut{}},
        {R"("easeInOut")", ops::easing::EaseInOut{}},
        {R"("EASE")", std::nullopt},
        {R"([0.1, 0.2])", ops::easing::Bezier{0.1f, 0.2f, 0, 0}},
        {R"([0.1, "x", 0.3, 0.4, 9])", ops::easing::Bezier{0.1f, 0, 0.3f, 0.4f}},
        {R"({"steps": 0})", ops::easing::Steps{1, ops::StepPosition::JumpEnd}},
        {R"({"steps": 20000, "position": "start"})", ops::easing::Steps{10000, ops::StepPosition::JumpStart}},
        {R"({"steps": 3.9, "position": "jump-none"})", ops::easing::Steps{3, ops::StepPosition::JumpNone}},
        {R"({"steps": 2, "position": "jump-both"})", ops::easing::Steps{2, ops::StepPosition::JumpBoth}},
        {R"({"curve": "back"})", ops::easing::Curve{ops::curve::Back{1.70158f}, ops::EaseMode::In}},
        {R"({"curve": "poly"})", ops::easing::Curve{ops::curve::Poly{2}, ops::EaseMode::In}},
        {R"({"curve": "elastic", "param": 3, "mode": "out"})",
         ops::easing::Curve{ops::curve::Elastic{3}, ops::EaseMode::Out}},
        {R"({"curve": "quad", "mode": "inOut"})",
         ops::easing::Curve{ops::curve::Quad{}, ops::EaseMode::InOut}},
        {R"({"curve": "wobble"})", std::nullopt},
        {R"({"other": 1})", std::nullopt},
        {R"(5)", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(easing(Json::parse(c.json)), c.expected) << c.json;
}

}  // namespace
}  // namespace kiv_core::js::animation
