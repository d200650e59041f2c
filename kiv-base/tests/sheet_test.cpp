// The sheet: its props and events as scripts see them, when a released drag dismisses it, and the
// sheet running on the widget stage: the events an owner sees for the escape key, presses on the
// backdrop and swipes (left alone, controlled by an owner that accepts, controlled by one that
// ignores "openChange"), the panel's place through its slide, a drag and a reopening, where focus is
// after each kind of close, and pictures of it coming in, open and going. Away from a desktop (a
// phone, or the web, played by the test as the host): the panel above the keyboard per side, pans
// the host reports, and the web's modal around it.

#include "kiv-base/sheet/sheet.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/roving_stage.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::sheet {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::reactive::Signal;
using kiv_core::geometry::Points;
using kiv_core::time::Duration;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();

// --- the records scripts see ---

TEST(SheetRecords, PropsComeInTableOrderDecodeAndRestoreTheirDefaults) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& row : SheetProps::spec(types)) rows.push_back(row.name + "|" + row.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"open|boolean", "defaultOpen|boolean", "side|Placement",
                                              "closeOnEscape|boolean", "closeOnBackdropPress|boolean",
                                              "closeOnSwipe|boolean", "popupClass|string", "popupStyle|Style",
                                              "backdropClass|string", "backdropStyle|Style", "children|JSX.Element"}));
    const auto spec = SheetProps::spec(types);
    ScriptValues js;
    EXPECT_EQ(js.decoded<std::optional<bool>>(spec[0], "null"), std::optional<std::optional<bool>>(std::optional<bool>()));
    EXPECT_EQ(js.decoded<std::optional<bool>>(spec[0], "false"), std::optional<std::optional<bool>>(false));
    for (const auto& [json, side] : {std::pair{R"("top")", Placement::Top}, std::pair{R"("bottom")", Placement::Bottom},
                                     std::pair{R"("left")", Placement::Left}, std::pair{R"("right")", Placement::Right}})
        EXPECT_EQ(js.decoded<Placement>(spec[2], json), side) << json;
    // A side by any other name is refused with the names there are.
    for (const char* wrong : {R"("start")", R"("Bottom")", "1"}) {
        const std::string refused = js.refusal(spec[2], wrong);
        EXPECT_NE(refused, "(decoded)") << wrong;
    }
    EXPECT_NE(js.refusal(spec[2], R"("start")").find(R"("top" | "bottom" | "left" | "right")"), std::string::npos);
    EXPECT_NE(js.refusal(spec[5], R"("yes")"), "(decoded)");

    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    SheetProps props = SheetProps::initial();
    EXPECT_EQ(props.side.get_untracked(), Placement::Bottom);
    EXPECT_TRUE(props.close_on_escape.get_untracked());
    EXPECT_TRUE(props.close_on_backdrop_press.get_untracked());
    EXPECT_FALSE(props.close_on_swipe.get_untracked());
    using kiv_core::element::call::AnyValue;
    ASSERT_TRUE(props.set("side", AnyValue::of(Placement::Left)));
    ASSERT_TRUE(props.set("closeOnEscape", AnyValue::of(false)));
    ASSERT_TRUE(props.set("closeOnBackdropPress", AnyValue::of(false)));
    ASSERT_TRUE(props.set("closeOnSwipe", AnyValue::of(true)));
    ASSERT_TRUE(props.set("backdropClass", AnyValue::of(std::optional<SharedString>(SharedString("bg-black")))));
    EXPECT_EQ(props.side.get_untracked(), Placement::Left);
    EXPECT_TRUE(props.close_on_swipe.get_untracked());
    for (const char* name : {"side", "closeOnEscape", "closeOnBackdropPress", "closeOnSwipe", "backdropClass"})
        ASSERT_TRUE(props.set(name, std::nullopt)) << name;
    EXPECT_EQ(props.side.get_untracked(), Placement::Bottom);
    EXPECT_TRUE(props.close_on_escape.get_untracked());
    EXPECT_TRUE(props.close_on_backdrop_press.get_untracked());
    EXPECT_FALSE(props.close_on_swipe.get_untracked());
    EXPECT_EQ(props.backdrop_class.get_untracked(), std::nullopt);
    for (const char* unknown : {"children", "placement", "trigger", "onOpenChange", "closeOnPressOutside"}) {
        auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    // A value of the wrong type leaves the prop as it was.
    ASSERT_TRUE(props.set("closeOnSwipe", AnyValue::of(true)));
    EXPECT_FALSE(props.set("closeOnSwipe", AnyValue::of(3.0f)));
    EXPECT_TRUE(props.close_on_swipe.get_untracked());
    EXPECT_FALSE(props.set_slot("trigger", builder::Slot{"trigger"}));
    EXPECT_FALSE(props.set_slot("children", builder::Slot{"children"}));
}

TEST(SheetRecords, EventsCarryTheirScriptData) {
    component::TsTypes types;
    std::vector<std::string> rows;
    for (const auto& e : SheetEvent::spec(types)) rows.push_back(e.name + "|" + e.param + "|" + e.ts);
    EXPECT_EQ(rows, (std::vector<std::string>{"openChange|event|", "open|value|void", "close|value|void",
                                              "cancel|value|void"}));
    ScriptValues js;
    const std::pair<OpenChangeReason, const char*> reasons[] = {
        {OpenChangeReason::Cancel, R"({"open":false,"reason":"cancel"})"},
        {OpenChangeReason::BackdropPress, R"({"open":false,"reason":"backdropPress"})"},
        {OpenChangeReason::Swipe, R"({"open":false,"reason":"swipe"})"},
    };
    for (const auto& [why, json] : reasons) EXPECT_EQ(js.data(SheetEvent::open_change(false, why)), json);
    for (const auto kind : {SheetEvent::Kind::Open, SheetEvent::Kind::Close, SheetEvent::Kind::Cancel}) {
        const SheetEvent bare(kind);
        EXPECT_EQ(js.data(bare), "undefined") << bare.name();
    }
}

TEST(SheetSwipes, AReleaseDismissesWhenFarOrFastEnoughDownwards) {
    struct Release {
        const char* what;
        float distance, velocity;
        bool cancelled;
        float height;
        bool dismisses;
    };
    const Release cases[] = {
        {"150 of 400: past the 120 that 0.3 of the height asks", 150, 0, false, 400, true},
        {"exactly 0.3 of the height", 120, 0, false, 400, true},
        {"100 of 400 at 900 points a second", 100, 900, false, 400, true},
        {"100 of 400 at exactly 800", 100, 800, false, 400, true},
        {"100 of 400 at 500: back", 100, 500, false, 400, false},
        {"upwards, however fast", -150, 2000, false, 400, false},
        {"not moved, however fast", 0, 2000, false, 400, false},
        {"a cancelled pan", 300, 2000, true, 400, false},
        {"no velocity counts as none: far enough still dismisses", 150, NOT_A_NUMBER, false, 400, true},
        {"no velocity counts as none: short stays", 100, NOT_A_NUMBER, false, 400, false},
        {"an unmeasurable velocity counts as none", 100, INFINITE, false, 400, false},
        {"no distance counts as none", NOT_A_NUMBER, 2000, false, 400, false},
        {"a sheet taken as 1 point high: any move down", 0.5f, 0, false, 1, true},
    };
    for (const Release& c : cases)
        EXPECT_EQ(swipe_dismisses(c.distance, c.velocity, c.cancelled, c.height), c.dismisses) << c.what;
}

// --- on the stage ---

// Who holds the open flag.
enum class Owner : uint8_t { None, Accepts, Ignores };

constexpr float STAGE_W = 320;
constexpr float STAGE_H = 240;
// The panel's content is 80 points high in 8 points of padding and a 1-point border: the panel is 98
// points high, so a drag of 29.4 points dismisses it.
constexpr float PANEL_H = 98;

// A focusable box "outside" on the page, and a sheet whose panel holds a focusable box "inside".
// The owner notes every event; a sheet left alone starts open.
struct Deck {
    Owner owner = Owner::None;
    Placement side = Placement::Bottom;
    bool close_on_escape = true;
    bool close_on_backdrop = true;
    bool close_on_swipe = false;
    const char* panel_class = "p-2 bg-[#dbeafe] border border-[#1d4ed8]";
    const char* backdrop_class = "bg-[#0f172a]";
    std::shared_ptr<std::optional<Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<Signal<std::optional<bool>>>>();
    std::shared_ptr<std::optional<Signal<bool>>> swipe = std::make_shared<std::optional<Signal<bool>>>();

    builder::ElNode sheet(const Notes& notes) const {
        SheetProps props = SheetProps::initial();
        if (owner == Owner::None) {
            props.default_open = Prop<bool>(true);
        } else {
            auto flag = Signal<std::optional<bool>>::new_(false);
            *open = flag;
            props.open = Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(flag));
        }
        auto swiping = Signal<bool>::new_(close_on_swipe);
        *swipe = swiping;
        props.side = Prop<Placement>(side);
        props.close_on_escape = Prop<bool>(close_on_escape);
        props.close_on_backdrop_press = Prop<bool>(close_on_backdrop);
        props.close_on_swipe = Prop<bool>(reactive::reactive_of<bool>(swiping));
        props.popup_class = Prop<std::optional<SharedString>>(SharedString(panel_class));
        props.backdrop_class = Prop<std::optional<SharedString>>(SharedString(backdrop_class));
        const auto flag = *open;
        const bool accepts = owner == Owner::Accepts;
        builder::ElNode element =
            ComponentElement<Sheet>(std::move(props))
                .on_event(builder::Listener<SheetEvent>::of_event([notes, flag, accepts](const SheetEvent& e) {
                    if (e.kind == SheetEvent::Kind::OpenChange) {
                        notes.add(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                        if (accepts) flag->set(e.open);
                        return;
                    }
                    notes.add(std::string(e.name()));
                }))
                .into_element();
        element.children.push_back(builder::View()
                                       .test_id("inside")
                                       .focusable(true)
                                       .app_class(SharedString("w-20 h-20 bg-[#1d4ed8] focus:bg-[#f59e0b]"))
                                       .into_element());
        return element;
    }

    builder::ElNode build(const Notes& notes) const {
        return builder::View()
            .child(builder::View()
                       .test_id("outside")
                       .focusable(true)
                       .app_class(SharedString("w-10 h-8 bg-[#e2e8f0] focus:bg-[#f59e0b]")))
            .child(sheet(notes));
    }
};

bool shown(const WidgetStage& stage, std::string_view id) { return stage.view(id).has_value(); }

bool focused(const WidgetStage& stage, std::string_view id) {
    const auto v = stage.view(id);
    return v && (v->states & state::FOCUSED);
}

// The left button, held since a press, moves to a point `ms` after its last step.
bool drag_to(WidgetStage& stage, float x, float y, uint64_t ms = 16) {
    kiv_host::window::Event event;
    event.type = kiv_host::window::EventType::LeftMouseDragged;
    event.location = {x, y};
    event.pressed_buttons = 1;
    return stage.app().advance(Duration::from_millis(ms)) && stage.app().send(event);
}

// A drag of the panel from its middle, `by` points down (up when negative) in steps of `step`
// points 16 ms apart, released where it ends.
bool drag_panel(WidgetStage& stage, float by, float step) {
    const auto inside = stage.view("inside");
    if (!inside) return false;
    const float x = float(inside->frame.x + inside->frame.width / 2);
    const float y = float(inside->frame.y + inside->frame.height / 2);
    stage.app().mouse_down(x, y);
    if (!stage.app().settle()) return false;
    const int steps = int(std::ceil(std::abs(by) / step));
    for (int i = 1; i <= steps; ++i) {
        const float moved = std::min(std::abs(by), float(i) * step);
        if (!drag_to(stage, x, y + (by < 0 ? -moved : moved))) return false;
    }
    stage.app().mouse_up(x, y + by);
    return stage.app().settle();
}

// One step of the user or the owner; each lets the slides run out after it.
enum class Step : uint8_t {
    Escape,       // the escape key
    Backdrop,     // a click on the backdrop, far above the panel
    SwipeFar,     // a slow drag down by 60 points
    SwipeFast,    // a quick drag down by 20 points
    SwipeShort,   // a slow drag down by 20 points
    SwipeUp,      // a quick drag up by 60 points
    OwnerOpens,   // the owner sets "open" to true
    OwnerCloses,  // the owner sets "open" to false
};

void take(WidgetStage& stage, const Deck& deck, Step step) {
    switch (step) {
        case Step::Escape: ASSERT_TRUE(stage.key(key::ESCAPE)); break;
        case Step::Backdrop: ASSERT_TRUE(stage.app().click(STAGE_W / 2, 20)); break;
        case Step::SwipeFar: ASSERT_TRUE(drag_panel(stage, 60, 5)); break;
        case Step::SwipeFast: ASSERT_TRUE(drag_panel(stage, 20, 20)); break;
        case Step::SwipeShort: ASSERT_TRUE(drag_panel(stage, 20, 4)); break;
        case Step::SwipeUp: ASSERT_TRUE(drag_panel(stage, -60, 20)); break;
        case Step::OwnerOpens: ASSERT_TRUE(stage.change([&] { (*deck.open)->set(true); })); break;
        case Step::OwnerCloses: ASSERT_TRUE(stage.change([&] { (*deck.open)->set(false); })); break;
    }
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
}

WidgetStage stage_of(const Deck& deck) {
    return WidgetStage([&deck](const Notes& notes) { return deck.build(notes); }, {.width = STAGE_W, .height = STAGE_H});
}

// Where the panel's content is, as shown: its top edge.
float inside_top(const WidgetStage& stage) {
    const auto v = stage.view("inside");
    return v ? float(v->frame.y) : NOT_A_NUMBER;
}
// Its top edge when the panel rests against the bottom of the window.
constexpr float REST_TOP = STAGE_H - PANEL_H + 9;

// Where the panel's top shows now, translations included: the first row of the window's pixels,
// down a column right of the content, in the colour of the panel's border or of its background
// (a row the panel covers only in part blends with the backdrop); the window's height when none is.
bool near(uint32_t pixel, uint32_t rgb, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((pixel >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > tolerance) return false;
    return true;
}

float panel_top(WidgetStage& stage) {
    const auto shot = stage.screenshot();
    const int x = shot->width() * 3 / 4;
    for (int y = 0; y < shot->height(); ++y) {
        const uint32_t p = shot->pixel(x, y);
        if (near(p, 0x1d4ed8, 2) || near(p, 0xdbeafe, 2)) return float(y) * float(STAGE_H) / float(shot->height());
    }
    return STAGE_H;
}

struct EventOrder {
    const char* what;
    Owner owner;
    bool close_on_escape = true;
    bool close_on_backdrop = true;
    bool close_on_swipe = false;
    Placement side = Placement::Bottom;
    std::vector<Step> steps;
    std::vector<std::string> notes;
    bool open_after = true;
};

TEST(SheetOnStage, OwnersSeeTheEventsOfEscapeBackdropPressesAndSwipesInOrder) {
    using S = Step;
    const auto opened = [](std::vector<std::string> more) {
        more.insert(more.begin(), "open");
        return more;
    };
    const std::vector<std::string> closed_by_escape = opened({"cancel", "openChange false cancel", "close"});
    const std::vector<std::string> closed_by_backdrop = opened({"cancel", "openChange false backdropPress", "close"});
    const std::vector<std::string> swiped_away = opened({"cancel", "openChange false swipe", "close"});
    const EventOrder cases[] = {
        {.what = "left alone: open from the start", .owner = Owner::None, .notes = {"open"}},
        {.what = "left alone: escape", .owner = Owner::None, .steps = {S::Escape}, .notes = closed_by_escape,
         .open_after = false},
        {.what = "left alone: a press on the backdrop", .owner = Owner::None, .steps = {S::Backdrop},
         .notes = closed_by_backdrop, .open_after = false},
        {.what = "escape may not close: cancel only", .owner = Owner::None, .close_on_escape = false,
         .steps = {S::Escape, S::Escape}, .notes = opened({"cancel", "cancel"})},
        {.what = "the backdrop may not close: cancel only", .owner = Owner::None, .close_on_backdrop = false,
         .steps = {S::Backdrop}, .notes = opened({"cancel"})},
        {.what = "swiping is off by default: a drag does nothing", .owner = Owner::None,
         .steps = {S::SwipeFar, S::SwipeFast}, .notes = {"open"}},
        {.what = "a far swipe", .owner = Owner::None, .close_on_swipe = true, .steps = {S::SwipeFar},
         .notes = swiped_away, .open_after = false},
        {.what = "a short fast swipe", .owner = Owner::None, .close_on_swipe = true, .steps = {S::SwipeFast},
         .notes = swiped_away, .open_after = false},
        {.what = "a short slow swipe slides back", .owner = Owner::None, .close_on_swipe = true,
         .steps = {S::SwipeShort}, .notes = {"open"}},
        {.what = "an upward swipe slides back", .owner = Owner::None, .close_on_swipe = true, .steps = {S::SwipeUp},
         .notes = {"open"}},
        {.what = "a left sheet takes no swipe", .owner = Owner::None, .close_on_swipe = true, .side = Placement::Left,
         .steps = {S::SwipeFar}, .notes = {"open"}},
        {.what = "an owner that accepts: escape", .owner = Owner::Accepts, .steps = {S::OwnerOpens, S::Escape},
         .notes = closed_by_escape, .open_after = false},
        {.what = "an owner that accepts: a press on the backdrop", .owner = Owner::Accepts,
         .steps = {S::OwnerOpens, S::Backdrop}, .notes = closed_by_backdrop, .open_after = false},
        {.what = "an owner that accepts: a swipe", .owner = Owner::Accepts, .close_on_swipe = true,
         .steps = {S::OwnerOpens, S::SwipeFar}, .notes = swiped_away, .open_after = false},
        {.what = "an owner that accepts opens and closes it itself: no openChange", .owner = Owner::Accepts,
         .steps = {S::OwnerOpens, S::OwnerCloses, S::OwnerOpens}, .notes = {"open", "close", "open"}},
        {.what = "closed: escape and the window say nothing", .owner = Owner::Accepts,
         .steps = {S::Escape, S::Backdrop}, .notes = {}, .open_after = false},
        // Each dismissal asks again once the host has answered the one before.
        {.what = "an owner that ignores: it stays through escape, the backdrop and swipes", .owner = Owner::Ignores,
         .close_on_swipe = true,
         .steps = {S::OwnerOpens, S::Escape, S::Backdrop, S::SwipeFar, S::Escape},
         .notes = opened({"cancel", "openChange false cancel", "cancel", "openChange false backdropPress", "cancel",
                          "openChange false swipe", "cancel", "openChange false cancel"})},
    };
    for (const EventOrder& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.owner = c.owner;
        deck.side = c.side;
        deck.close_on_escape = c.close_on_escape;
        deck.close_on_backdrop = c.close_on_backdrop;
        deck.close_on_swipe = c.close_on_swipe;
        WidgetStage stage = stage_of(deck);
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
        for (const Step step : c.steps) take(stage, deck, step);
        EXPECT_EQ(stage.notes(), c.notes);
        EXPECT_EQ(shown(stage, "inside"), c.open_after) << stage.listing();
        // Whatever the drags did, an open bottom sheet is back at rest.
        if (c.open_after && c.side == Placement::Bottom) {
            EXPECT_EQ(inside_top(stage), REST_TOP) << stage.listing();
        }
    }
}


TEST(SheetOnStage, ThePanelFollowsADragDownToItsHeightAndSlidesBackWhenReleasedShort) {
    Deck deck;
    deck.owner = Owner::Accepts;
    deck.close_on_swipe = true;
    WidgetStage stage = stage_of(deck);
    ASSERT_TRUE(stage.started());
    EXPECT_FALSE(shown(stage, "inside"));
    take(stage, deck, Step::OwnerOpens);
    const float rest = REST_TOP - 9;
    EXPECT_EQ(panel_top(stage), rest);
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open"}));

    // Held and dragged: the panel follows the finger down, never above its place, never further
    // than its own height.
    const auto inside = stage.view("inside");
    ASSERT_TRUE(inside);
    const float x = float(inside->frame.x + 10);
    const float y = float(inside->frame.y + 10);
    stage.app().mouse_down(x, y);
    ASSERT_TRUE(stage.app().settle());
    const std::pair<float, float> follows[] = {
        {10, rest + 10}, {40, rest + 40}, {150, rest + PANEL_H}, {-30, rest}, {12, rest + 12}};
    for (const auto& [by, top] : follows) {
        ASSERT_TRUE(drag_to(stage, x, y + by, 100));
        EXPECT_EQ(panel_top(stage), top) << by;
    }
    stage.app().mouse_up(x, y + 12);
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(300)));
    EXPECT_EQ(panel_top(stage), rest) << "released short and slow, it slides back";
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open"}));
}

// Six frames of 16 ms per settle: the slides stop part of the way.
TEST(SheetOnStage, ItSlidesInAndOutAndReopenedGoingComesBackWithoutHavingGone) {
    Deck deck;
    deck.owner = Owner::Accepts;
    WidgetStage stage([&deck](const Notes& notes) { return deck.build(notes); },
                      {.width = STAGE_W, .height = STAGE_H, .max_frames = 6});
    ASSERT_TRUE(stage.started());
    const float rest = REST_TOP - 9;
    EXPECT_FALSE(stage.change([&] { (*deck.open)->set(true); })) << "the slide in still runs";
    const float coming = panel_top(stage);
    EXPECT_GT(coming, rest);
    EXPECT_LT(coming, STAGE_H);
    EXPECT_TRUE(stage.notes().empty()) << "not open before it is in";
    while (!stage.app().settle()) {
    }
    EXPECT_EQ(panel_top(stage), rest);
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open"}));

    EXPECT_FALSE(stage.change([&] { (*deck.open)->set(false); })) << "the slide out still runs";
    ASSERT_TRUE(shown(stage, "inside"));
    const float going = panel_top(stage);
    EXPECT_GT(going, rest);
    EXPECT_LT(going, STAGE_H);
    EXPECT_FALSE(stage.change([&] { (*deck.open)->set(true); }));
    while (!stage.app().settle()) {
    }
    EXPECT_EQ(panel_top(stage), rest);
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open"})) << "no close, and no second open";

    EXPECT_FALSE(stage.change([&] { (*deck.open)->set(false); }));
    while (!stage.app().settle()) {
    }
    EXPECT_FALSE(shown(stage, "inside"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open", "close"}));
}

TEST(SheetOnStage, TurningSwipesOffMidDragSendsThePanelBack) {
    Deck deck;
    deck.close_on_swipe = true;
    WidgetStage stage = stage_of(deck);
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(400)));
    const float rest = REST_TOP - 9;
    const auto inside = stage.view("inside");
    ASSERT_TRUE(inside);
    const float x = float(inside->frame.x + 10);
    const float y = float(inside->frame.y + 10);
    stage.app().mouse_down(x, y);
    ASSERT_TRUE(stage.app().settle());
    ASSERT_TRUE(drag_to(stage, x, y + 20, 100));
    ASSERT_TRUE(drag_to(stage, x, y + 50, 100));
    EXPECT_EQ(panel_top(stage), rest + 50);
    ASSERT_TRUE(stage.change([&] { (*deck.swipe)->set(false); }));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(300)));
    EXPECT_EQ(panel_top(stage), rest);
    stage.app().mouse_up(x, y + 50);
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(300)));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open"}));
    EXPECT_EQ(panel_top(stage), rest);
}

struct FocusAfter {
    const char* what;
    const char* focus_in;  // "outside" (before it opens) or "inside"
    Step closing;
    bool outside_focused;
};

// The sheet moves no focus of its own: focus that was outside stays there whatever closed it (but
// a swipe, whose press on the panel takes focus as any press does), and focus inside goes with the
// panel.
TEST(SheetOnStage, FocusOutsideStaysWhateverClosedItAndFocusInsideGoesWithThePanel) {
    using S = Step;
    const FocusAfter cases[] = {
        {"escape, focus outside", "outside", S::Escape, true},
        {"the backdrop, focus outside", "outside", S::Backdrop, true},
        {"a swipe, focus outside", "outside", S::SwipeFar, false},
        {"the owner, focus outside", "outside", S::OwnerCloses, true},
        {"escape, focus inside", "inside", S::Escape, false},
        {"the backdrop, focus inside", "inside", S::Backdrop, false},
        {"a swipe, focus inside", "inside", S::SwipeFar, false},
        {"the owner, focus inside", "inside", S::OwnerCloses, false},
    };
    for (const FocusAfter& c : cases) {
        SCOPED_TRACE(c.what);
        Deck deck;
        deck.owner = Owner::Accepts;
        deck.close_on_swipe = true;
        WidgetStage stage = stage_of(deck);
        ASSERT_TRUE(stage.started());
        if (std::string_view(c.focus_in) == "outside") {
            ASSERT_TRUE(stage.tab());
            ASSERT_TRUE(focused(stage, "outside")) << stage.listing();
        }
        take(stage, deck, Step::OwnerOpens);
        if (std::string_view(c.focus_in) == "inside") {
            ASSERT_TRUE(stage.click("inside"));
            ASSERT_TRUE(focused(stage, "inside")) << stage.listing();
        }
        take(stage, deck, c.closing);
        EXPECT_FALSE(shown(stage, "inside"));
        EXPECT_EQ(focused(stage, "outside"), c.outside_focused) << stage.listing();
        EXPECT_EQ(stage.notes().back(), "close");
    }
}

// A light panel over a dark backdrop: part of the way into its slide in, open, and part of the way
// out with the backdrop fading. Six frames of 16 ms per settle stop the slides there.
TEST(SheetPictures, ThePanelComingInOpenAndGoing) {
    Deck deck;
    deck.owner = Owner::Accepts;
    deck.panel_class = "p-2 bg-[#dbeafe] border-t-2 border-[#1d4ed8] rounded-t-lg";
    deck.backdrop_class = "bg-[#334155]";
    WidgetStage stage([&deck](const Notes& notes) { return deck.build(notes); },
                      {.width = STAGE_W, .height = STAGE_H, .max_frames = 6});
    ASSERT_TRUE(stage.started());
    EXPECT_FALSE(stage.change([&] { (*deck.open)->set(true); }));
    auto match = stage.matches("sheet_starting");
    EXPECT_TRUE(match) << match.message;
    while (!stage.app().settle()) {
    }
    match = stage.matches("sheet_open");
    EXPECT_TRUE(match) << match.message;
    EXPECT_FALSE(stage.change([&] { (*deck.open)->set(false); }));
    match = stage.matches("sheet_ending");
    EXPECT_TRUE(match) << match.message;
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open"}));
    while (!stage.app().settle()) {
    }
    EXPECT_FALSE(shown(stage, "inside"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open", "close"}));
}

// --- away from a desktop: the test plays the host ---

// A sheet, open from the start, in a phone's window of 600 × 400 points with a top inset of 47 and
// a bottom one of 34, and a keyboard of the given height; or the same on the web.
struct Phone {
    std::shared_ptr<std::vector<std::string>> said = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<testing::RovingStage> stage;

    Phone(Placement side, float keyboard, float content_w, float content_h, bool web = false,
          bool close_on_swipe = true) {
        auto notes = said;
        stage = std::make_unique<testing::RovingStage>(
            [notes, side, content_w, content_h, close_on_swipe] {
                SheetProps props = SheetProps::initial();
                props.default_open = Prop<bool>(true);
                props.side = Prop<Placement>(side);
                props.close_on_swipe = Prop<bool>(close_on_swipe);
                builder::ElNode element =
                    ComponentElement<Sheet>(std::move(props))
                        .on_event(builder::Listener<SheetEvent>::of_event([notes](const SheetEvent& e) {
                            if (e.kind == SheetEvent::Kind::OpenChange)
                                notes->push_back(fmt::format("openChange {} {}", e.open, popup::reason_name(e.reason)));
                            else
                                notes->push_back(std::string(e.name()));
                        }))
                        .into_element();
                element.children.push_back(builder::View().w(content_w).h(content_h).into_element());
                return element;
            },
            [keyboard, web](kiv_core::platform::Environment& env) {
                env.os = web ? kiv_core::platform::OsKind::Web : kiv_core::platform::OsKind::Ios;
                env.idiom = kiv_core::platform::Idiom::Phone;
                env.window_size = {Points(600), Points(400)};
                env.safe_area = {Points(47), Points(0), Points(34), Points(0)};
                env.keyboard_height = Points(keyboard);
            });
        settle();
        stage->harness().clock.advance_by(Duration::from_millis(300));
        settle();
    }
    // The engine's turns: ready tasks run and a commit answers what they asked, with the host
    // taking the events emitted.
    void settle() {
        auto& core = stage->harness().core;
        for (int turn = 0; turn < 4; ++turn) {
            std::vector<kiv_core::core::JsEvent> events;
            core.take_events(events);
            // Layout reports reach the components' layout listeners, as the engine hands them over.
            for (const auto& event : events) {
                const auto* frame = std::get_if<std::array<float, 4>>(&event.payload);
                if (!frame || event.kind != kiv_core::ops::EventKind::Layout) continue;
                kiv_core::ops::PageBounds bounds{{Points((*frame)[0]), Points((*frame)[1])},
                                                 {Points((*frame)[2]), Points((*frame)[3])}};
                core.component_event(event.node, event.kind,
                                     kiv_core::ops::EventPayload(kiv_core::ops::payload::Bounds{bounds}));
            }
            core.run_component_tasks();
            stage->commit();
        }
    }
    // The open overlays, bottom first: the backdrop, then the panel.
    std::vector<uint32_t> overlays() {
        std::vector<uint32_t> out;
        auto& core = stage->harness().core;
        for (const auto k : core.settling.overlays.open)
            if (core.contains(k)) out.push_back(core.node(k).id);
        return out;
    }
    // x, y, width, height
    std::array<float, 4> frame(uint32_t node) { return stage->harness().node(node).last_frame; }
    void pan_end(uint32_t panel, float dy, float vy, bool cancelled = false) {
        kiv_core::ops::PanReport report{.value_x = std::nullopt,
                                        .value_y = std::nullopt,
                                        .translation = {Points(0), Points(dy)},
                                        .velocity = {Points(0), Points(vy)}};
        auto payload = cancelled ? kiv_core::ops::EventPayload(kiv_core::ops::payload::PanCancel{report})
                                 : kiv_core::ops::EventPayload(kiv_core::ops::payload::Pan{report});
        stage->harness().core.component_event(panel, kiv_core::ops::EventKind::PanEnd, std::move(payload));
        settle();
    }
};

TEST(SheetAwayFromADesktop, ThePanelStaysAboveTheKeyboardOnEverySideButTheTop) {
    struct Place {
        const char* what;
        Placement side;
        float keyboard;
        float content_w, content_h;
        std::array<float, 4> frame;
    };
    // The keyboard lifts the panel by 300 − 34 = 266 points; a bottom panel may then be at most
    // 400 − 47 − 266 = 87 points high.
    const Place cases[] = {
        {"bottom, no keyboard", Placement::Bottom, 0, 100, 200, {0, 200, 600, 200}},
        {"bottom, a keyboard below the inset lifts nothing", Placement::Bottom, 30, 100, 200, {0, 200, 600, 200}},
        {"bottom, above the keyboard", Placement::Bottom, 300, 100, 60, {0, 74, 600, 60}},
        {"bottom, tall content kept below the top inset", Placement::Bottom, 300, 100, 200, {0, 47, 600, 87}},
        {"top ignores the keyboard", Placement::Top, 300, 100, 200, {0, 0, 600, 200}},
        {"left ends above the keyboard", Placement::Left, 300, 120, 50, {0, 0, 120, 134}},
        {"right ends above the keyboard", Placement::Right, 300, 120, 50, {480, 0, 120, 134}},
    };
    for (const Place& c : cases) {
        SCOPED_TRACE(c.what);
        Phone phone(c.side, c.keyboard, c.content_w, c.content_h);
        const auto open = phone.overlays();
        ASSERT_EQ(open.size(), 2u) << "the backdrop, then the panel";
        EXPECT_EQ(phone.frame(open[0]), (std::array<float, 4>{0, 0, 600, 400})) << "the backdrop covers it all";
        EXPECT_EQ(phone.frame(open[1]), c.frame);
        const auto* backdrop = phone.stage->props(open[0]);
        ASSERT_TRUE(backdrop);
        EXPECT_EQ(backdrop->focusable, std::optional<bool>(false));
        EXPECT_EQ(*phone.said, (std::vector<std::string>{"open"}));
    }
}

TEST(SheetAwayFromADesktop, ThePanelFollowsTheKeyboardAsItComesAndGoes) {
    Phone phone(Placement::Bottom, 0, 100, 60);
    const auto open = phone.overlays();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(phone.frame(open[1]), (std::array<float, 4>{0, 340, 600, 60}));
    kiv_core::platform::Environment env;
    env.os = kiv_core::platform::OsKind::Ios;
    env.idiom = kiv_core::platform::Idiom::Phone;
    env.window_size = {Points(600), Points(400)};
    env.safe_area = {Points(47), Points(0), Points(34), Points(0)};
    const std::pair<float, std::array<float, 4>> keyboards[] = {
        {300, {0, 74, 600, 60}}, {200, {0, 174, 600, 60}}, {0, {0, 340, 600, 60}}};
    for (const auto& [keyboard, frame] : keyboards) {
        env.keyboard_height = Points(keyboard);
        phone.stage->harness().core.comps().runtime.set_environment(env);
        phone.settle();
        EXPECT_EQ(phone.frame(open[1]), frame) << keyboard;
    }
}

TEST(SheetAwayFromADesktop, PansTheHostReportsDismissABottomSheetWhenTheyQualify) {
    struct Release {
        const char* what;
        Placement side;
        bool close_on_swipe;
        float dy, vy;
        bool cancelled;
        std::vector<std::string> said;
    };
    const std::vector<std::string> swiped{"open", "cancel", "openChange false swipe", "close"};
    // The panel is 200 points high: 60 points of drag dismiss it.
    const Release cases[] = {
        {"far enough", Placement::Bottom, true, 60, 0, false, swiped},
        {"fast enough", Placement::Bottom, true, 20, 900, false, swiped},
        {"short and slow", Placement::Bottom, true, 20, 500, false, {"open"}},
        {"far enough without a velocity", Placement::Bottom, true, 60, NOT_A_NUMBER, false, swiped},
        {"short without a velocity", Placement::Bottom, true, 20, NOT_A_NUMBER, false, {"open"}},
        {"without a distance", Placement::Bottom, true, NOT_A_NUMBER, 900, false, {"open"}},
        {"cancelled", Placement::Bottom, true, 150, 900, true, {"open"}},
        {"swipes off", Placement::Bottom, false, 150, 900, false, {"open"}},
        {"a right sheet", Placement::Right, true, 150, 900, false, {"open"}},
    };
    for (const Release& c : cases) {
        SCOPED_TRACE(c.what);
        Phone phone(c.side, 0, 100, 200, false, c.close_on_swipe);
        const auto open = phone.overlays();
        ASSERT_EQ(open.size(), 2u);
        const uint32_t panel = open[1];
        EXPECT_EQ(phone.stage->harness().node(panel).pan_enabled, c.close_on_swipe && c.side == Placement::Bottom);
        const auto* props = phone.stage->props(panel);
        ASSERT_TRUE(props);
        EXPECT_EQ(props->pan_scroll_handoff, c.close_on_swipe && c.side == Placement::Bottom);
        phone.pan_end(panel, c.dy, c.vy, c.cancelled);
        phone.stage->harness().clock.advance_by(Duration::from_millis(300));
        phone.settle();
        EXPECT_EQ(*phone.said, c.said);
    }
}

TEST(SheetAwayFromADesktop, APanStartPutsTheKeyboardAway) {
    Phone phone(Placement::Bottom, 300, 100, 200);
    const auto open = phone.overlays();
    ASSERT_EQ(open.size(), 2u);
    const size_t before = phone.stage->harness().sink.batches().size();
    phone.stage->harness().core.component_event(open[1], kiv_core::ops::EventKind::PanStart,
                                                kiv_core::ops::EventPayload(kiv_core::ops::payload::Pan{}));
    phone.settle();
    bool blurred = false;
    const auto& batches = phone.stage->harness().sink.batches();
    for (size_t b = before; b < batches.size(); ++b)
        for (const auto& item : batches[b].items)
            if (const auto* c = std::get_if<kiv_core::mount::item::Command>(&item))
                blurred = blurred || std::holds_alternative<kiv_core::ops::command::Blur>(*c->command);
    EXPECT_TRUE(blurred);
}

TEST(SheetAwayFromADesktop, OnTheWebTheSheetSitsInAModalWhoseCloseRequestIsTheEscapeKey) {
    Phone phone(Placement::Bottom, 0, 100, 200, true);
    const auto open = phone.overlays();
    ASSERT_EQ(open.size(), 2u);
    auto& core = phone.stage->harness().core;
    const kiv_core::core::Key holder = phone.stage->harness().node(open[0]).parent;
    ASSERT_NE(holder, kiv_core::core::NO_KEY);
    EXPECT_EQ(phone.stage->harness().node(open[1]).parent, holder) << "both in the one modal";
    const auto& modal = core.node(holder);
    EXPECT_EQ(modal.tag, kiv_core::ops::Tag::Modal);
    ASSERT_TRUE(modal.root_state());
    EXPECT_EQ(modal.root_state()->modal.animation, 2);
    EXPECT_FALSE(modal.root_state()->modal.close_on_escape);
    EXPECT_FALSE(modal.root_state()->modal.close_on_swipe);
    core.component_event(modal.id, kiv_core::ops::EventKind::RequestClose, {});
    phone.settle();
    phone.stage->harness().clock.advance_by(Duration::from_millis(300));
    phone.settle();
    EXPECT_EQ(*phone.said, (std::vector<std::string>{"open", "cancel", "openChange false cancel", "close"}));
    EXPECT_TRUE(phone.overlays().empty());
}

}  // namespace
}  // namespace kiv_base::sheet
