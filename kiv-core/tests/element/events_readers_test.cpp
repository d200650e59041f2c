#include "kiv-core/element/events/events.h"

#include "kiv-core/element/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace kiv_core::element::events {
namespace {

using ops::PayloadValue;
namespace payload = ops::payload;

EventPayload fields(std::vector<std::pair<const char*, PayloadValue>> list) {
    ops::PayloadFields out;
    for (auto& [name, value] : list) out.push_back(ops::PayloadField{SharedString(name), std::move(value)});
    return EventPayload::fields(std::move(out));
}

Point pt(float x, float y) { return Point{geometry::Points(x), geometry::Points(y)}; }
geometry::Point<scroll::OffsetPoints> offset_pt(float x, float y) { return {pt(x, y).x, pt(x, y).y}; }
Rect rect(float x, float y, float w, float h) {
    return Rect{pt(x, y), Size{geometry::Points(w), geometry::Points(h)}};
}

TEST(PayloadReaders, OnlyTheFirstFieldOfANameCounts) {
    auto p = fields({{"key", PayloadValue::number(3)}, {"key", PayloadValue::text("a")}});
    EXPECT_EQ(key(p), nullptr);
    auto q = fields({{"key", PayloadValue::text("Enter")}, {"key", PayloadValue::text("a")}});
    ASSERT_NE(key(q), nullptr);
    EXPECT_EQ(*key(q), "Enter");
}

TEST(PayloadReaders, PixelSizeRoundsHalfAwayFromZeroAndSaturates) {
    struct Case {
        double width;
        int32_t expected;
    };
    for (const Case& c : {Case{10.5, 11}, Case{-10.5, -11}, Case{1e12, std::numeric_limits<int32_t>::max()},
                          Case{-1e12, std::numeric_limits<int32_t>::min()},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{2.4, 2}}) {
        auto size = pixel_size(fields({{"width", PayloadValue::number(c.width)}}));
        EXPECT_EQ(size.width.value, c.expected) << c.width;
        EXPECT_EQ(size.height.value, 0);
    }
    PixelSize dedicated{geometry::DevicePixels(3), geometry::DevicePixels(4)};
    EXPECT_EQ(pixel_size(EventPayload(payload::PixelSize{dedicated})), dedicated);
}

TEST(PayloadReaders, SelectionTruncatesAndSelectedTextDropsANegativeStart) {
    auto p = fields({{"start", PayloadValue::number(-3)}, {"end", PayloadValue::number(7.9)}});
    EXPECT_EQ(selection(p), (Selection{0, 7}));
    EXPECT_EQ(selected_text(p).start, std::nullopt);
    auto q = fields({{"text", PayloadValue::text("hi")},
                     {"start", PayloadValue::number(2.7)},
                     {"bounds", PayloadValue::bounds(rect(1, 2, 3, 4))},
                     {"pageBounds", PayloadValue::number(1)}});
    TextSelectionEvent e = selected_text(q);
    EXPECT_EQ(e.text, "hi");
    EXPECT_EQ(e.start, 2u);
    EXPECT_EQ(e.bounds, rect(1, 2, 3, 4));
    EXPECT_EQ(e.page_bounds, std::nullopt);
    EXPECT_EQ(selection(EventPayload()), (Selection{0, 0}));
}

TEST(PayloadReaders, OverlayPositionNeedsAPlacementText) {
    struct Case {
        const char* placement;
        Placement expected;
    };
    for (const Case& c :
         {Case{"top", Placement::Top}, Case{"left", Placement::Left}, Case{"right", Placement::Right},
          Case{"bottom", Placement::Bottom}, Case{"center", Placement::Bottom}}) {
        auto got = overlay_position(fields({{"placement", PayloadValue::text(c.placement)}}));
        ASSERT_TRUE(got) << c.placement;
        EXPECT_EQ(got->placement, c.expected) << c.placement;
        EXPECT_EQ(got->bounds, Rect{});
    }
    EXPECT_EQ(overlay_position(fields({{"bounds", PayloadValue::bounds(rect(1, 1, 1, 1))}})), std::nullopt);
    auto full = overlay_position(
        fields({{"placement", PayloadValue::text("top")},
                {"bounds", PayloadValue::bounds(rect(1, 2, 3, 4))},
                {"available", PayloadValue::size(Size{geometry::Points(5), geometry::Points(6)})}}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->bounds, rect(1, 2, 3, 4));
    EXPECT_EQ(full->available, (Size{geometry::Points(5), geometry::Points(6)}));
}

TEST(PayloadReaders, ScrollOfTheOffsetFormHasZoomOneAndZeroSizes) {
    ScrollEvent e = scroll(EventPayload(payload::Offset{pt(3, 4)}));
    EXPECT_EQ(e.offset, offset_pt(3, 4));
    EXPECT_EQ(e.zoom_scale, 1.0f);
    EXPECT_EQ(e.content_size, Size{});
    EXPECT_EQ(e.size, Size{});
    ScrollEvent f =
        scroll(fields({{"offset", PayloadValue::point(pt(1, 2))},
                       {"contentSize", PayloadValue::size(Size{geometry::Points(9), geometry::Points(8)})},
                       {"size", PayloadValue::point(pt(5, 5))},
                       {"zoomScale", PayloadValue::number(2)}}));
    EXPECT_EQ(f.offset, offset_pt(1, 2));
    EXPECT_EQ(f.content_size, (Size{geometry::Points(9), geometry::Points(8)}));
    EXPECT_EQ(f.size, Size{});  // a point where a size belongs counts as missing
    EXPECT_EQ(f.zoom_scale, 2.0f);
    EXPECT_EQ(scroll(fields({{"zoomScale", PayloadValue::text("2")}})).zoom_scale, 1.0f);
}

TEST(PayloadReaders, SimpleFieldReadersTakeTheirDefaults) {
    EXPECT_EQ(page_point(EventPayload()), Point{});
    EXPECT_EQ(page_point(fields({{"pagePosition", PayloadValue::point(pt(7, 8))}})), pt(7, 8));
    EXPECT_EQ(offset(EventPayload(payload::Offset{pt(1, 1)})), pt(1, 1));
    EXPECT_EQ(offset(fields({{"offset", PayloadValue::point(pt(2, 2))}})), pt(2, 2));
    EXPECT_EQ(composition(EventPayload()), Composition{});
    EXPECT_EQ(
        composition(fields({{"text", PayloadValue::text("ka")}, {"composing", PayloadValue::boolean(true)}})),
        (Composition{"ka", true}));
    struct Reason {
        const char* text;
        HintReason expected;
    };
    for (const Reason& r : {Reason{"focus", HintReason::Focus}, Reason{"escape", HintReason::Escape},
                            Reason{"view", HintReason::View}, Reason{"Focus", HintReason::Other}})
        EXPECT_EQ(hint_reason(fields({{"reason", PayloadValue::text(r.text)}})), r.expected) << r.text;
    EXPECT_EQ(hint_reason(fields({{"reason", PayloadValue::number(1)}})), HintReason::Other);
}

TEST(PayloadReaders, MessageReadsTheMessageFormOrItsField) {
    EventPayload form(payload::Message{"boom"});
    ASSERT_NE(message(form), nullptr);
    EXPECT_EQ(*message(form), "boom");
    auto named = fields({{"message", PayloadValue::text("bang")}});
    ASSERT_NE(message(named), nullptr);
    EXPECT_EQ(*message(named), "bang");
    EXPECT_EQ(message(fields({{"message", PayloadValue::number(1)}})), nullptr);
    ASSERT_NE(action(fields({{"actionName", PayloadValue::text("activate")}})), nullptr);
}

TEST(PayloadReaders, PressAndMouseBorrowTheirFormElseGiveDefaults) {
    ops::PressEvent pressed;
    pressed.click_count = 2;
    EventPayload p(payload::Press{pressed});
    auto got = press(p);
    EXPECT_TRUE(got.is_borrowed());
    EXPECT_EQ(&*got, &p.get_if<payload::Press>()->event);
    auto fallback = press(EventPayload());
    EXPECT_FALSE(fallback.is_borrowed());
    EXPECT_EQ(*fallback, ops::PressEvent{});
    auto m = mouse(p);
    EXPECT_FALSE(m.is_borrowed());
    EXPECT_EQ(m->pressed_button, std::nullopt);
}

TEST(PayloadReaders, NativeCopiesTheJsonAndSharesTheName) {
    EventPayload p = EventPayload::native(SharedString("onTick"), kiv_core::element::Json{{"n", 1}});
    auto e = native(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name.view(), "onTick");
    EXPECT_EQ((*e->value)["n"], 1);
    EXPECT_NE(e->value.get(), p.get_if<payload::Native>()->data.get());
    EXPECT_FALSE(native(fields({})));
}

// --- extractors ---

TEST(Extractors, DedicatedFormsOrNothing) {
    EventPayload empty;
    EXPECT_TRUE(unit(empty));
    EXPECT_TRUE(unit(EventPayload(payload::Text{"x"})));
    EXPECT_FALSE(layout(empty));
    EXPECT_EQ(layout(EventPayload(payload::Bounds{rect(1, 2, 3, 4)})), rect(1, 2, 3, 4));
    EXPECT_EQ(text(empty), nullptr);
    EXPECT_EQ(*text(EventPayload(payload::Text{"abc"})), "abc");
    EXPECT_EQ(*text(EventPayload(payload::TextInput{"typed", 3})), "typed");
    EXPECT_EQ(touch(empty), nullptr);
    EXPECT_EQ(wheel(empty), nullptr);
    EXPECT_EQ(context_menu(empty), nullptr);
    EXPECT_EQ(paste(empty), nullptr);
    EventPayload pasted = EventPayload::paste(ops::PasteEvent{"t", "", {}, {}});
    ASSERT_NE(paste(pasted), nullptr);
    EXPECT_EQ(paste(pasted)->text, "t");
}

TEST(Extractors, PanEventsKnowWhetherThePanWasCancelled) {
    ops::PanReport values;
    values.value_x = 4.0f;
    values.translation = pt(10, 20);
    values.velocity = pt(-1, 2);
    auto ended = pan(EventPayload(payload::Pan{values}));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->value.x, 4.0f);
    EXPECT_EQ(ended->value.y, std::nullopt);
    EXPECT_EQ(ended->translation, pt(10, 20));
    EXPECT_EQ(ended->velocity, pt(-1, 2));
    EXPECT_FALSE(ended->cancelled);
    auto cancelled = pan(EventPayload(payload::PanCancel{values}));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_FALSE(pan(EventPayload()));
}

}  // namespace
}  // namespace kiv_core::element::events
