// Recorded op lists (JSON, as the recorder writes them; {"__av": id} is an animated value) decoded
// into drawings: what each argument kind reads, which operations drop, which lists fail and with
// what message, and the 16-bit slot limit.

#include "kiv-core/js/canvas/decode.h"
#include "kiv-core/js/canvas/tables.h"

#include "kiv-core/canvas/svg_path.h"

#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cv = kiv_core::canvas;
namespace kjs = kiv_core::js;
using kjs::ops::OpsError;
using Json = kiv_core::element::Json;

tl::expected<cv::Drawing, OpsError> decode(const Json& list) {
    return kjs::canvas::decode(kjs::host::JsonInput{&list}, list.size());
}

Json av(uint32_t id) { return Json{{"__av", id}}; }
cv::Num n(float v) { return cv::Num::of(v); }
cv::Num s(uint16_t i) { return cv::Num::slot(i); }
cv::SharedDash dash(std::vector<float> v) { return {std::make_shared<const std::vector<float>>(std::move(v))}; }
cv::SharedPath path(std::vector<cv::PathOp> p) { return {std::make_shared<const std::vector<cv::PathOp>>(std::move(p))}; }
cv::Paint color(uint32_t rgba) { return cv::Paint::color(kiv_core::style::Color(rgba)); }
cv::Paint linear(std::vector<std::pair<float, uint32_t>> stops) {
    cv::CanvasGradient g;
    g.shape = cv::CanvasGradient::Linear{0, 0, 100, 0};
    for (auto [o, c] : stops) g.stops.emplace_back(o, kiv_core::style::Color(c));
    return cv::Paint{cv::Paint::Gradient{std::make_shared<const cv::CanvasGradient>(std::move(g))}};
}

constexpr uint32_t RED = 0xFF0000FF, BLUE = 0x0000FFFF, LIME = 0x00FF00FF;

TEST(CanvasDecode, OpListsToDrawings) {
    namespace o = cv::op;
    namespace p = cv::path;
    struct Case {
        const char* name;
        Json list;
        std::vector<cv::CanvasOp> ops;
    };
    const auto triangle = cv::parse_svg_path("M0 0 L10 0 L0 10 Z");
    const Case cases[] = {
        {"empty", Json::array(), {}},
        {"begin path", {7}, {o::BeginPath{}}},
        {"a fractional code truncates", {8.9, 1, 2}, {o::Path{p::MoveTo{n(1), n(2)}}}},
        {"save, restore", {0, 1}, {o::Save{}, o::Restore{}}},
        {"wrong records read as 0", {2, true, "3"}, {o::Translate{n(0), n(0)}}},
        {"transform", {5, 1, 2, 3, 4, 5, 6}, {o::Transform{{n(1), n(2), n(3), n(4), n(5), n(6)}}}},
        {"arc flag", {12, 1, 2, 3, 0, 1, true}, {o::Path{p::Arc{n(1), n(2), n(3), n(0), n(1), true}}}},
        {"arc flag not a boolean", {12, 1, 2, 3, 0, 1, 1}, {o::Path{p::Arc{n(1), n(2), n(3), n(0), n(1), false}}}},
        {"round rect", {16, 1, 2, 3, 4, 5, 6, 7, 8},
         {o::Path{p::RoundRect{n(1), n(2), n(3), n(4), {n(5), n(6), n(7), n(8)}}}}},
        {"svg text in a path list", {18, {50, "M0 0 L10 0 L0 10 Z"}, "evenodd"},
         {o::Fill{path(triangle), cv::FillRule::EvenOdd}}},
        {"svg data that is no text adds nothing", {19, {50, 3, 8, 1, 2}}, {o::Stroke{path({p::MoveTo{n(1), n(2)}})}}},
        {"a text path record is the current path", {18, "M0 0 L1 1", "nonzero"}, {o::Fill{std::nullopt, cv::FillRule::NonZero}}},
        {"an empty path list", {20, Json::array(), "nonzero"}, {o::Clip{path({}), cv::FillRule::NonZero}}},
        {"a bad fill rule drops one op", {18, nullptr, "non-zero", 7}, {o::BeginPath{}}},
        {"a bad line cap", {27, "bevel", 7}, {o::BeginPath{}}},
        {"line join", {28, "bevel"}, {o::SetLineJoin{cv::LineJoin::Bevel}}},
        {"miter limit raised to 1", {29, 0.5}, {o::MiterLimit{1}}},
        {"miter limit text dropped", {29, "4", 7}, {o::BeginPath{}}},
        {"shadow blur raised to 0", {35, -3}, {o::ShadowBlur{0}}},
        {"shadow offset needs numbers", {36, 1, nullptr, 36, 2, 3}, {o::ShadowOffset{2, 3}}},
        {"odd dash list repeated", {30, {1, 2, 3}}, {o::LineDash{dash({1, 2, 3, 1, 2, 3})}}},
        {"negative dash dropped", {30, {1, -2}, 7}, {o::BeginPath{}}},
        {"-0 is no negative dash", {30, {-0.0, 2}}, {o::LineDash{dash({-0.0f, 2})}}},
        {"non-number dash items left out", {30, {4, "x", 6}}, {o::LineDash{dash({4, 6})}}},
        {"no dash list switches dashing off", {30, nullptr}, {o::LineDash{dash({})}}},
        {"colour paint", {24, "red"}, {o::FillStyle{color(RED)}}},
        {"gradient stops clamped, sorted, bad colours skipped",
         {24, {0, 0, 0, 100, 0, {1.5, "red", -1, "blue", 0.5, "not a colour"}}},
         {o::FillStyle{linear({{0, BLUE}, {1, RED}})}}},
        {"equal offsets keep their order", {25, {0, 0, 0, 100, 0, {0.5, "red", 0.2, "blue", 0.5, "lime"}}},
         {o::StrokeStyle{linear({{0.2f, BLUE}, {0.5f, RED}, {0.5f, LIME}})}}},
        {"unknown gradient kind dropped", {24, {3, 0, 0}, 7}, {o::BeginPath{}}},
        {"not a colour dropped", {24, "reddish", 7}, {o::BeginPath{}}},
        {"a number paint dropped", {24, 5, 7}, {o::BeginPath{}}},
        {"composite", {33, "multiply"}, {o::GlobalCompositeOperation{cv::Composite::Multiply}}},
        {"composite keyword exact", {33, "Multiply", 7}, {o::BeginPath{}}},
        {"shadow colour", {34, "blue"}, {o::ShadowColor{kiv_core::style::Color(BLUE)}}},
        {"font", {37, "bold 12px Menlo"}, {o::Font{*cv::CanvasFont::parse("bold 12px Menlo")}}},
        {"bad font dropped", {37, "12px", 7}, {o::BeginPath{}}},
        {"text align", {38, "center", 39, "bottom"},
         {o::TextAlign{cv::CanvasTextAlign::Center}, o::TextBaseline{cv::CanvasTextBaseline::Bottom}}},
        {"fill text of a non-text", {40, 42, 1, 2, nullptr}, {o::FillText{"", n(1), n(2), std::nullopt}}},
        {"stroke text with a width", {41, "hi", 1, 2, 30}, {o::StrokeText{"hi", n(1), n(2), 30.0f}}},
        {"an empty image source drops all seven records", {42, "", {0, 0, 1, 1}, 0, 0, 10, 10, 7}, {o::BeginPath{}}},
        {"image with a source box", {42, "a.png", {1, "x"}, 0, 0, 10, 10},
         {o::DrawImage{"a.png", std::array<float, 4>{1, 0, 0, 0}, n(0), n(0), n(10), n(10)}}},
        {"numeric font variant", {43, "tabular-nums"}, {o::FontVariantNumeric{8}}},
        {"small caps dropped", {43, "small-caps", 7}, {o::BeginPath{}}},
    };
    for (const Case& c : cases) {
        auto got = decode(c.list);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(got->ops, c.ops) << c.name;
        EXPECT_TRUE(got->paints.empty() && got->nodes.empty());
    }
}

TEST(CanvasDecode, MalformedListsFailWithTheirMessages) {
    struct Case {
        Json list;
        OpsError error;
        const char* message;
    };
    const Case cases[] = {
        {{2, 10}, OpsError::truncated(), "kiv canvas: truncated list of operations"},
        {{"x"}, OpsError::expected_operation(), "kiv canvas: expected an operation"},
        {{44}, OpsError::unknown(44), "kiv canvas: unknown operation 44"},
        {{-1}, OpsError::unknown(-1), "kiv canvas: unknown operation -1"},
        {{50, "M0 0"}, OpsError::unknown(50), "kiv canvas: unknown operation 50"},
        {{1e12}, OpsError::unknown(2147483647), "kiv canvas: unknown operation 2147483647"},
        {{18, {2, 0, 0}, "nonzero"}, OpsError::misplaced(2), "kiv canvas: operation 2 does not belong here"},
        {{18, {8, 1}, "nonzero"}, OpsError::truncated(), "kiv canvas: truncated list of operations"},
        {{19, {"M"}}, OpsError::expected_operation(), "kiv canvas: expected an operation"},
        {{19, {50}}, OpsError::truncated(), "kiv canvas: truncated list of operations"},
        {{7, 7, 40, "x", 1}, OpsError::truncated(), "kiv canvas: truncated list of operations"},
    };
    for (const Case& c : cases) {
        auto got = decode(c.list);
        ASSERT_FALSE(got) << c.list.dump();
        EXPECT_EQ(got.error(), c.error) << c.list.dump();
        EXPECT_EQ(kjs::canvas::type_error(got.error()), c.message);
    }
}

TEST(CanvasDecode, OnlyTheRecordedLengthIsRead) {
    const Json list = {7, 7, 1000};
    auto got = kjs::canvas::decode(kjs::host::JsonInput{&list}, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->ops.size(), 2u);
    EXPECT_TRUE(kjs::canvas::decode(kjs::host::JsonInput{&list}, 0)->ops.empty());
}

TEST(CanvasDecode, AnimatedValuesShareSlotsInOrderOfFirstUse) {
    namespace o = cv::op;
    const Json list = {2, av(70), av(90), 24, av(90), 19, {8, av(70), av(5)}, 32, av(5)};
    auto got = decode(list);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->slots, (std::vector<uint32_t>{70, 90, 5}));
    const std::vector<cv::CanvasOp> want = {
        o::Translate{s(0), s(1)}, o::FillStyle{cv::Paint::animated(1)},
        o::Stroke{path({cv::path::MoveTo{s(0), s(2)}})}, o::GlobalAlpha{s(2)}};
    EXPECT_EQ(got->ops, want);
    // Animated values stand for numbers only where numbers may move.
    auto plain = decode({29, av(1), 7});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ops, (std::vector<cv::CanvasOp>{o::BeginPath{}}));
}

TEST(CanvasDecode, TheValueBeyondSixteenBitSlotsDropsItsOpInsteadOfWrapping) {
    // 65,536 distinct animated values fill every slot; the next new one cannot be named.
    Json list = Json::array();
    for (uint32_t id = 0; id < cv::Drawing::MAX_SLOTS; ++id) list.insert(list.end(), {32, av(1000 + id)});
    list.insert(list.end(), {2, 1, av(7)});              // a new value: dropped, its op with it
    list.insert(list.end(), {24, av(8)});                // a new colour: dropped
    list.insert(list.end(), {19, {9, av(9), 1}});        // inside a path: the stroke is dropped
    list.insert(list.end(), {2, av(1000), av(65535 + 1000)});  // values already slotted still work
    auto got = decode(list);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->slots.size(), cv::Drawing::MAX_SLOTS);
    ASSERT_EQ(got->ops.size(), cv::Drawing::MAX_SLOTS + 1);
    EXPECT_EQ(got->ops.back(), cv::CanvasOp(cv::op::Translate{s(0), s(65535)}));
    EXPECT_EQ(got->ops[cv::Drawing::MAX_SLOTS - 1], cv::CanvasOp(cv::op::GlobalAlpha{s(65535)}));
    EXPECT_EQ(std::count(got->slots.begin(), got->slots.end(), 7u), 0);
}

TEST(CanvasDecode, EqualRecordingsGiveEqualDrawingsButANaNNeverEquals) {
    const Json list = {24, {1, 0, 0, 0, 0, 0, 9, {0, "red", 1, "blue"}}, 30, {1, 2}, 18, {8, 1, 2}, "nonzero"};
    EXPECT_EQ(*decode(list), *decode(list));
    cv::Drawing nan = *decode({19, {8, 0, 0}});
    auto* stroke = std::get_if<cv::op::Stroke>(&nan.ops[0]);
    ASSERT_TRUE(stroke);
    stroke->path = path({cv::path::MoveTo{n(NAN), n(0)}});
    const cv::Drawing copy = nan;
    EXPECT_FALSE(copy == nan) << "a shared path holding a NaN is not equal to itself";
}

}  // namespace

namespace {

// Each property's default literal, recorded with its setter, decodes to the state a drawing starts
// from; each method's code decodes with as many numbers as it has parameters.
TEST(CanvasTables, DefaultsDecodeToTheInitialStateAndMethodsToTheirOps) {
    namespace o = cv::op;
    const std::vector<cv::CanvasOp> initial = {
        o::LineWidth{n(1)},
        o::SetLineCap{cv::LineCap::Butt},
        o::SetLineJoin{cv::LineJoin::Miter},
        o::MiterLimit{10},
        o::LineDashOffset{n(0)},
        o::GlobalAlpha{n(1)},
        o::GlobalCompositeOperation{cv::Composite::SourceOver},
        o::ShadowColor{kiv_core::style::Color(0)},
        o::ShadowBlur{0},
        o::Font{cv::CanvasFont{}},
        o::FontVariantNumeric{0},
        o::TextAlign{cv::CanvasTextAlign::Start},
        o::TextBaseline{cv::CanvasTextBaseline::Alphabetic},
    };
    const auto& properties = kjs::ops::canvas_properties();
    ASSERT_EQ(properties.size(), initial.size());
    for (size_t i = 0; i < properties.size(); ++i) {
        const Json list = {properties[i].code, Json::parse(properties[i].default_literal)};
        auto got = decode(list);
        ASSERT_TRUE(got) << properties[i].name;
        EXPECT_EQ(got->ops, std::vector<cv::CanvasOp>{initial[i]}) << properties[i].name;
    }
    for (const auto* table : {&kjs::ops::canvas_methods(), &kjs::ops::path_methods()}) {
        for (const auto& method : *table) {
            Json list = {method.code};
            for (const auto& param : method.params)
                list.push_back(param.default_literal ? Json::parse(*param.default_literal) : Json(1));
            auto got = decode(list);
            ASSERT_TRUE(got) << method.name << ": " << got.error().message();
            EXPECT_EQ(got->ops.size(), 1u) << method.name;
            EXPECT_EQ(cv::op_code(got->ops[0]), method.code) << method.name;
        }
    }
}

}  // namespace
