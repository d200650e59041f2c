#include "kiv-core/core/core.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;

namespace {

// Answers every measurement with a size the test sets, and counts the calls.
class SizedEngine : public text::TextEngine {
public:
    geometry::Size<float> size{0, 0};
    int measures = 0;

    tl::expected<void, std::string> register_font(std::span<const uint8_t>) override { return {}; }
    std::unique_ptr<text::Prepared> prepare_aligned(std::shared_ptr<const text::AttributedText>,
                                                    const text::AttachmentAlignments&) override {
        return std::make_unique<text::Prepared>();
    }
    text::TextLayout layout(const text::Prepared&, float, float) override { return nullptr; }
    geometry::Size<float> measure(const text::Prepared&, bool, float) override {
        ++measures;
        return size;
    }
    std::vector<text::TextLine> lines(const text::TextLayout&) override { return {}; }
    std::vector<std::optional<geometry::Point<float>>> attachments(const text::TextLayout&) override {
        return {};
    }
};

struct Measure : ::testing::Test {
    std::shared_ptr<SizedEngine> engine = std::make_shared<SizedEngine>();
    core::Core core{engine, 400, 300};
    core::TextContext context = text_context("some text");

    static core::TextContext text_context(std::string_view s, uint32_t lines = 0) {
        auto t = std::make_shared<text::AttributedText>();
        t->push(s, text::ResolvedTextStyle{});
        t->number_of_lines = lines;
        core::TextContext c;
        c.hash = t->layout_hash();
        c.text = std::move(t);
        return c;
    }
};

TEST_F(Measure, SizesRoundUpToTheDevicePixelGridNeverBelowTheText) {
    core.set_display_scale(2.0f);
    const float cases[][2] = {{10.3f, 10.5f}, {10.5f, 10.5f}, {10.5004f, 11.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        core::TextContext fresh = text_context(std::to_string(c[0]));
        engine->size = {c[0], c[0]};
        EXPECT_EQ(core.measure_text(fresh, false, 0).width, c[1]) << c[0];
    }
}

TEST_F(Measure, TheSameQueryIsAnsweredByThePreviousOneAndAnUnconstrainedOneMeasuresAgain) {
    engine->size = {50, 20};
    core.measure_text(context, true, 100);
    core.measure_text(context, true, 100);
    EXPECT_EQ(engine->measures, 1);
    core.measure_text(context, false, 0);
    EXPECT_EQ(engine->measures, 2);
}

TEST_F(Measure, WidthsInsideTheFitRangeNeedNoMeasuring) {
    engine->size = {120, 20};
    core.measure_text(context, true, 300);
    EXPECT_EQ(core.measure_text(context, true, 200).width, 120.0f);
    EXPECT_EQ(core.measure_text(context, true, 120).width, 120.0f);
    EXPECT_EQ(engine->measures, 1);
    core.measure_text(context, true, 100);
    EXPECT_EQ(engine->measures, 2);

    core::TextContext limited = text_context("limited", 1);
    core.measure_text(limited, true, 300);
    core.measure_text(limited, true, 200);
    EXPECT_EQ(engine->measures, 4) << "a text with a line limit has no fit range";
}

TEST_F(Measure, DuringALiveResizeOlderTextsKeepTheirSizeUntilItEnds) {
    engine->size = {120, 20};
    core.measure_text(context, true, 100);
    core.set_resizing(true);
    geometry::Size<float> frozen = core.measure_text(context, true, 80);
    EXPECT_EQ(frozen.width, 80.0f) << "clamped to the new width";
    EXPECT_EQ(frozen.height, 20.0f);
    EXPECT_TRUE(context.stale);
    EXPECT_EQ(engine->measures, 1);
}

TEST(MeasureInCore, EndingALiveResizeLaysStaleTextsOutAgain) {
    kt::CoreHarness h;
    // Far below the viewport, where a live resize does not reach.
    h.view(9, 1, 10, 1000);
    h.create(2, ops::Tag::Text);
    h.insert(1, 2);
    h.create_text(3, "hello world");
    h.insert(2, 3);
    h.commit();
    h.core.set_resizing(true);
    // Narrower than the text's one line: neither its fit range nor the cache answers.
    h.core.set_viewport(60, 300);
    h.commit();
    auto& tc = std::get<core::TextContext>(*h.core.layout.context(*h.node(2).layout_node));
    EXPECT_TRUE(tc.stale);
    h.core.set_resizing(false);
    EXPECT_FALSE(tc.stale);
    EXPECT_TRUE(h.core.layout_dirty);
    EXPECT_EQ(h.commit({"Text"}), "Text #2 \"hello world\" at 0,0 60x35\n");
}

TEST(MeasureInCore, ImagesKeepTheirAspectRatio) {
    kt::CoreHarness h;
    h.create(2, ops::Tag::Image);
    style::Style s;
    s.layout.size.width = kiv_layout::Length::points(50);
    h.style(2, s);
    h.insert(1, 2);
    h.core.layout.set_node_context(*h.node(2).layout_node,
                                   core::ImageContext{geometry::Size<float>{200, 100}});
    h.create(3, ops::Tag::Image);
    h.style(3, s);
    h.insert(1, 3);
    h.core.layout.set_node_context(*h.node(3).layout_node, core::ImageContext{geometry::Size<float>{200, 0}});
    EXPECT_EQ(h.commit({"Frame"}), "Frame #1 0,0 400x300\nFrame #2 0,0 50x25\nFrame #3 0,25 50x50\n");
}

}  // namespace

}  // namespace kiv_core
