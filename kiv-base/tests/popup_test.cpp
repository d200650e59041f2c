// The popup foundations: the change reasons as scripts see them, the open flag (left to the popup,
// or controlled by an owner that answers or does not), the class lists of a popup's phases, the
// opening and closing reports of its visits, the sheet's hidden places, and the height a bottom
// panel may take above an on-screen keyboard. They run in an engine core whose host is played by
// the test: it takes the events (the host's answer) and commits.

#include "kiv-base/kit/popup/dropdown.h"
#include "kiv-base/kit/popup/lifecycle.h"
#include "kiv-base/kit/popup/open_state.h"
#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/kit/popup/sheet_motion.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/roving_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::popup {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::RovingStage;
using kiv_base::testing::ScriptValues;
using kiv_core::geometry::Points;
using kiv_core::time::Duration;

TEST(OpenChangeReasons, EachReachesScriptsByItsOwnName) {
    const std::vector<std::string> names = {"triggerPress", "pressOutside", "backdropPress", "swipe",
                                            "cancel",       "select",       "hover",         "focus",
                                            "longPress",    "contextMenu",  "inputChange"};
    ScriptValues js;
    for (uint8_t i = 0; i < REASON_COUNT; ++i) {
        const auto reason = static_cast<OpenChangeReason>(i);
        EXPECT_EQ(reason_name(reason), names[i]);
        auto made = reason_to_js(reason, js.host);
        ASSERT_TRUE(made) << names[i];
        EXPECT_EQ(js.host.string(made->raw()), std::optional<std::string>(names[i]));
    }
}

TEST(ImportantClasses, EveryClassIsMarkedOnceAndSpacesCollapse) {
    const std::pair<const char*, const char*> cases[] = {
        {"opacity-0 scale-95", "opacity-0! scale-95!"},
        {"hover:bg-red-500", "hover:bg-red-500!"},
        {"hover:!bg-red-500 p-4!", "hover:!bg-red-500 p-4!"},
        {"  p-2 \t\n m-1  ", "p-2! m-1!"},
        {"", ""},
        {"   ", ""},
        {"md:hover:p-2", "md:hover:p-2!"},
    };
    for (const auto& [list, marked] : cases) EXPECT_EQ(important(list), marked) << '"' << list << '"';
}

TEST(SheetOffsets, ASheetHidesBeyondTheEdgeItComesFrom) {
    EXPECT_EQ(hidden_offset(Placement::Top, 400, 200), (std::pair<float, float>(0, -200)));
    EXPECT_EQ(hidden_offset(Placement::Bottom, 400, 300), (std::pair<float, float>(0, 300)));
    EXPECT_EQ(hidden_offset(Placement::Left, 320, 800), (std::pair<float, float>(-320, 0)));
    EXPECT_EQ(hidden_offset(Placement::Right, 320, 800), (std::pair<float, float>(320, 0)));
}

// A core whose view makes what the test asks for; the test plays the host.
struct Host {
    std::unique_ptr<RovingStage> stage;

    // `made` runs in the view and gives what it shows.
    explicit Host(std::function<ElNode()> made, std::function<void(kiv_core::platform::Environment&)> adjust = {}) {
        stage = std::make_unique<RovingStage>(std::move(made), std::move(adjust));
    }
    // Runs `f` in the runtime and commits.
    void act(const std::function<void()>& f) { stage->act(f); }
    // The host takes the events emitted so far; what waited for that runs in the next commit.
    void answer() {
        std::vector<kiv_core::core::JsEvent> events;
        stage->harness().core.take_events(events);
        stage->commit();
    }
    // Turns the engine as its loop does: the tasks that are ready run, then a commit answers what
    // they asked, a few times over.
    void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            stage->harness().core.run_component_tasks();
            stage->commit();
        }
    }
    // The engine settles, the clock moves on, and what is due then runs.
    void advance(Duration d) {
        settle();
        stage->harness().clock.advance_by(d);
        settle();
    }
    template <class F>
    auto read(F f) {
        auto entered = stage->harness().core.comps().runtime.enter();
        return reactive::untracked(f);
    }
};

struct Flag {
    std::shared_ptr<std::optional<OpenState>> state = std::make_shared<std::optional<OpenState>>();
    std::shared_ptr<std::optional<reactive::Signal<std::optional<bool>>>> open =
        std::make_shared<std::optional<reactive::Signal<std::optional<bool>>>>();
    std::shared_ptr<std::vector<std::string>> said = std::make_shared<std::vector<std::string>>();

    std::function<ElNode()> maker(std::optional<bool> controlled, bool default_open) const {
        auto slot = state;
        auto cell = open;
        return [slot, cell, controlled, default_open] {
            *cell = reactive::Signal<std::optional<bool>>::new_(controlled);
            auto o = **cell;
            *slot = OpenState::make(Prop<std::optional<bool>>(reactive::reactive_of<std::optional<bool>>(o)),
                                    Prop<bool>(default_open));
            return builder::View().into_element();
        };
    }
    void request(Host& host, bool wanted) const {
        auto said_to = said;
        host.act([&] { (*state)->request(wanted, [&] { said_to->push_back(wanted ? "open" : "close"); }); });
    }
    bool get(Host& host) const {
        return host.read([&] { return (*state)->get_untracked(); });
    }
};

TEST(OpenStates, LeftToThePopupTheFlagChangesAtOnceAfterItIsAnnounced) {
    Flag flag;
    Host host(flag.maker(std::nullopt, false));
    flag.request(host, false);
    EXPECT_TRUE(flag.said->empty()) << "closing a closed popup says nothing";
    flag.request(host, true);
    EXPECT_EQ(*flag.said, (std::vector<std::string>{"open"}));
    EXPECT_TRUE(flag.get(host));
    flag.request(host, true);
    EXPECT_EQ(flag.said->size(), 1u);
}

TEST(OpenStates, AnOwnerThatDoesNotAnswerIsAskedOncePerAnswerOfTheHost) {
    Flag flag;
    Host host(flag.maker(false, false));
    flag.request(host, true);
    flag.request(host, true);
    EXPECT_EQ(*flag.said, (std::vector<std::string>{"open"})) << "a repeat waits for the host's answer";
    EXPECT_FALSE(flag.get(host)) << "the owner's prop holds";
    // Asked to close while the opening waits: said at once.
    flag.request(host, false);
    EXPECT_EQ(*flag.said, (std::vector<std::string>{"open", "close"}));
    host.answer();
    host.answer();
    flag.request(host, false);
    EXPECT_EQ(flag.said->size(), 2u) << "the prop says closed";
    flag.request(host, true);
    EXPECT_EQ(*flag.said, (std::vector<std::string>{"open", "close", "open"}));
}

TEST(OpenStates, WhenTheOwnerLetsGoTheFlagIsThePopupsOwnAgain) {
    for (const bool default_open : {false, true}) {
        Flag flag;
        Host host(flag.maker(!default_open, default_open));
        EXPECT_EQ(flag.get(host), !default_open);
        host.act([&] { (*flag.open)->set(std::nullopt); });
        EXPECT_EQ(flag.get(host), default_open);
    }
}

// The presence of a popup whose open flag is a signal of the test's.
struct Shown {
    std::shared_ptr<std::optional<PopupPresence>> presence = std::make_shared<std::optional<PopupPresence>>();
    std::shared_ptr<std::optional<reactive::Signal<bool>>> open = std::make_shared<std::optional<reactive::Signal<bool>>>();
    std::shared_ptr<std::vector<std::string>> reports = std::make_shared<std::vector<std::string>>();

    // The popup's element is a box with `transition` classes bound to the presence's reference.
    std::function<ElNode()> maker(std::optional<const char*> base, std::optional<const char*> starting,
                                  std::optional<const char*> ending, bool ending_style = false,
                                  const char* transition = "") const {
        auto slot = presence;
        auto cell = open;
        auto said = reports;
        return [=] {
            auto flag = reactive::Signal<bool>::new_(false);
            *cell = flag;
            auto text = [](std::optional<const char*> c) {
                return ClassProp(c ? std::optional<SharedString>(SharedString(*c)) : std::nullopt);
            };
            StateLooks looks{base ? std::optional<ClassProp>(text(base)) : std::nullopt,
                             std::nullopt,
                             text(starting),
                             Prop<Style>(Style{}),
                             text(ending),
                             Prop<Style>(ending_style ? kiv_base::testing::style_of(R"({"opacity":0})") : Style{})};
            *slot = PopupPresence::make([flag] { return flag.get(); }, looks);
            const PopupPresence p = **slot;
            lifecycle([p] { return p.mounted.get(); }, [said] { said->push_back("open"); },
                      [said] { said->push_back("close"); });
            ElNode element = builder::View().w(10).h(10).app_class(SharedString(transition)).into_element();
            kiv_base::bind_ref(element, p.element_ref);
            return builder::View().child(std::move(element)).into_element();
        };
    }
    std::string look(Host& host) const {
        return host.read([&] {
            const auto classes = (*presence)->class_list();
            return std::string(classes ? classes->view() : "(none)");
        });
    }
    bool mounted(Host& host) const {
        return host.read([&] { return (*presence)->mounted.get_untracked(); });
    }
    void set(Host& host, bool to) const {
        host.act([&] { (*open)->set(to); });
    }
};

TEST(PopupPresences, TheEntryLookLastsUntilTheNextFrameOr50MsAtMost) {
    Shown shown;
    Host host(shown.maker("p-2", "opacity-0 scale-95", std::nullopt));
    EXPECT_FALSE(shown.mounted(host));
    EXPECT_EQ(shown.look(host), "p-2");
    shown.set(host, true);
    EXPECT_TRUE(shown.mounted(host));
    EXPECT_EQ(shown.look(host), "p-2 opacity-0! scale-95!");
    host.advance(Duration::from_millis(49));
    EXPECT_EQ(shown.look(host), "p-2 opacity-0! scale-95!");
    host.advance(Duration::from_millis(1));
    EXPECT_EQ(shown.look(host), "p-2");
    // Without an exit look it goes at once.
    shown.set(host, false);
    EXPECT_FALSE(shown.mounted(host));
}

TEST(PopupPresences, TheExitLookKeepsThePanelAndNeverTakesPointerInput) {
    struct Case {
        const char* what;
        std::optional<const char*> base;
        std::optional<const char*> ending;
        bool ending_style;
        const char* look;
    };
    const Case cases[] = {
        {"an ending class without a base", std::nullopt, "opacity-0", false, "opacity-0! pointer-events-none!"},
        {"an ending class over a base", "p-2", "opacity-0", false, "p-2 opacity-0! pointer-events-none!"},
        {"an ending style only", std::nullopt, std::nullopt, true, "pointer-events-none!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown shown;
        Host host(shown.maker(c.base, std::nullopt, c.ending, c.ending_style, "transition-opacity duration-300"));
        shown.set(host, true);
        shown.set(host, false);
        EXPECT_TRUE(shown.mounted(host));
        EXPECT_EQ(shown.look(host), c.look);
        // It stays while it leaves, and is gone 2 s after it began leaving at the latest.
        host.advance(Duration::from_millis(200));
        EXPECT_TRUE(shown.mounted(host));
        host.advance(Duration::from_millis(1800));
        EXPECT_FALSE(shown.mounted(host));
        EXPECT_EQ(shown.look(host), c.base.value_or("(none)"));
    }
}

TEST(PopupPresences, AnExitLongerThanTwoSecondsIsCutAtTwo) {
    Shown shown;
    Host host(shown.maker(std::nullopt, std::nullopt, "opacity-0", false, "transition-opacity duration-[5000ms]"));
    shown.set(host, true);
    shown.set(host, false);
    host.advance(Duration::from_millis(1999));
    EXPECT_TRUE(shown.mounted(host));
    host.advance(Duration::from_millis(1));
    EXPECT_FALSE(shown.mounted(host));
}

TEST(PopupPresences, WithoutAnElementTheExitEndsAtOnce) {
    Shown shown;
    Host host(shown.maker(std::nullopt, std::nullopt, "opacity-0"));
    shown.set(host, true);
    shown.set(host, false);
    EXPECT_TRUE(shown.mounted(host)) << "until the answer of its transition time";
    host.advance(Duration{});
    EXPECT_FALSE(shown.mounted(host));
}

TEST(PopupPresences, WithReducedMotionThereIsNoEntryOrExitLook) {
    Shown shown;
    Host host(shown.maker("p-2", "opacity-0", "opacity-0"),
              [](kiv_core::platform::Environment& env) { env.reduce_motion = true; });
    shown.set(host, true);
    EXPECT_TRUE(shown.mounted(host));
    EXPECT_EQ(shown.look(host), "p-2");
    shown.set(host, false);
    EXPECT_FALSE(shown.mounted(host));
}

TEST(PopupLifecycles, OneOpeningAfterTheHostsAnswerAndOneClosingPerVisit) {
    Shown shown;
    Host host(shown.maker(std::nullopt, std::nullopt, std::nullopt));
    // Opened and closed before the host answered: neither is reported.
    shown.set(host, true);
    shown.set(host, false);
    host.answer();
    host.answer();
    EXPECT_TRUE(shown.reports->empty());
    for (int visit = 0; visit < 2; ++visit) {
        shown.set(host, true);
        EXPECT_EQ(shown.reports->size(), size_t(2 * visit)) << "the opening waits for the host";
        host.answer();
        host.answer();
        shown.set(host, false);
    }
    EXPECT_EQ(*shown.reports, (std::vector<std::string>{"open", "close", "open", "close"}));
}

TEST(BottomPanels, TheyStayAboveTheKeyboardAndBelowTheTopInset) {
    struct Case {
        float keyboard;
        float max_height;
    };
    for (const Case c : {Case{300, 531}, Case{0, 797}, Case{20, 797}}) {
        SCOPED_TRACE(c.keyboard);
        Host host([] { return builder::View().into_element(); }, [&](kiv_core::platform::Environment& env) {
            env.os = kiv_core::platform::OsKind::Ios;
            env.idiom = kiv_core::platform::Idiom::Phone;
            env.window_size = {Points(390), Points(844)};
            env.safe_area = {Points(47), Points(0), Points(34), Points(0)};
            env.keyboard_height = Points(c.keyboard);
        });
        EXPECT_EQ(host.read([] { return bottom_panel_max_height().value; }), c.max_height);
    }
}


// A drop-down anchored to a trigger whose width the test gives when it likes; the caller's list is
// open while `open` holds.
struct Drop {
    std::shared_ptr<std::optional<reactive::Signal<bool>>> open = std::make_shared<std::optional<reactive::Signal<bool>>>();
    std::shared_ptr<std::optional<reactive::Signal<std::optional<Points>>>> width =
        std::make_shared<std::optional<reactive::Signal<std::optional<Points>>>>();
    std::shared_ptr<std::vector<std::string>> said = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<RovingStage> stage;

    explicit Drop(std::function<void(kiv_core::platform::Environment&)> adjust = {}) {
        auto o = open;
        auto w = width;
        auto notes = said;
        stage = std::make_unique<RovingStage>(
            [o, w, notes] {
                auto is_open = reactive::Signal<bool>::new_(false);
                auto measured = reactive::Signal<std::optional<Points>>::new_(std::nullopt);
                *o = is_open;
                *w = measured;
                DropdownLooks looks{Prop<Placement>(Placement::Bottom), Prop<kiv_core::ops::Align>(kiv_core::ops::Align::Start),
                                    Prop<float>(0.0f),                  Prop<float>(0.0f),
                                    ClassProp(std::nullopt),            Prop<Style>(Style{}),
                                    ClassProp(std::nullopt),            Prop<Style>(Style{})};
                Presence presence{std::make_shared<const std::function<bool()>>([is_open] { return is_open.get(); }),
                                  std::make_shared<const std::function<void(OpenChangeReason)>>([notes](OpenChangeReason why) {
                                      notes->push_back("dismiss " + std::string(reason_name(why)));
                                  }),
                                  std::make_shared<const std::function<void(bool)>>(
                                      [notes](bool now) { notes->push_back(now ? "opened" : "closed"); })};
                auto content = std::make_shared<const std::function<std::vector<ElNode>()>>(
                    [] { return std::vector<ElNode>{builder::View().w(20).h(20).into_element()}; });
                return builder::View()
                    .child(dropdown(kiv_core::element::ambient::element_ref(), measured, false, std::nullopt, looks,
                                    presence, content))
                    .into_element();
            },
            std::move(adjust));
    }
    void answer() {
        std::vector<kiv_core::core::JsEvent> events;
        stage->harness().core.take_events(events);
        stage->commit();
    }
    std::vector<uint32_t> overlays() {
        std::vector<uint32_t> out;
        auto& core = stage->harness().core;
        for (const auto k : core.settling.overlays.open)
            if (core.contains(k)) out.push_back(core.node(k).id);
        return out;
    }
};

TEST(Dropdowns, OnADesktopTheOverlayWaitsForTheTriggersWidthAndReportsItsVisit) {
    Drop drop;
    drop.stage->act([&] { (*drop.open)->set(true); });
    drop.answer();
    EXPECT_TRUE(drop.overlays().empty()) << "nothing shows before the trigger is measured";
    EXPECT_TRUE(drop.said->empty());
    drop.stage->act([&] { (*drop.width)->set(Points(180)); });
    EXPECT_EQ(drop.overlays().size(), 1u);
    EXPECT_TRUE(drop.said->empty()) << "the opening waits for the host";
    drop.answer();
    drop.answer();
    EXPECT_EQ(*drop.said, (std::vector<std::string>{"opened"}));
    // Closed: gone at once, and told in the same turn.
    drop.stage->act([&] { (*drop.open)->set(false); });
    EXPECT_TRUE(drop.overlays().empty());
    EXPECT_EQ(*drop.said, (std::vector<std::string>{"opened", "closed"}));
}

TEST(Dropdowns, ElsewhereABottomSheetOverABackdropThatDismissesIt) {
    Drop drop([](kiv_core::platform::Environment& env) {
        env.os = kiv_core::platform::OsKind::Android;
        env.idiom = kiv_core::platform::Idiom::Phone;
    });
    drop.stage->act([&] { (*drop.open)->set(true); });
    const auto open = drop.overlays();
    ASSERT_EQ(open.size(), 2u) << "the backdrop, then the panel, with no trigger width needed";
    drop.stage->harness().core.component_event(open[0], kiv_core::ops::EventKind::Press, {});
    EXPECT_EQ(*drop.said, (std::vector<std::string>{"dismiss backdropPress"}));
}

// A sheet whose showing and side are signals of the test's, in a window 390 × 800 points.
struct Slide {
    std::shared_ptr<std::optional<SheetMotion>> motion = std::make_shared<std::optional<SheetMotion>>();
    std::shared_ptr<std::optional<reactive::Signal<bool>>> show = std::make_shared<std::optional<reactive::Signal<bool>>>();
    std::unique_ptr<Host> host;

    explicit Slide(Placement side, bool reduced = false) {
        auto slot = motion;
        auto cell = show;
        host = std::make_unique<Host>(
            [slot, cell, side] {
                auto flag = reactive::Signal<bool>::new_(false);
                *cell = flag;
                *slot = SheetMotion::make([flag] { return flag.get(); }, [side] { return side; });
                return builder::View().into_element();
            },
            [reduced](kiv_core::platform::Environment& env) {
                env.window_size = {Points(390), Points(800)};
                env.reduce_motion = reduced;
            });
    }
    void set(bool to) { host->act([&] { (*show)->set(to); }); }
    void laid_out(float width, float height) { host->act([&] { (*motion)->laid_out(width, height); }); }
    // present, settled, there
    std::string state() {
        return host->read([&] {
            const SheetMotion& m = **motion;
            return std::string(m.present.get_untracked() ? "present" : "absent") +
                   (m.settled.get_untracked() ? " settled" : "") + (m.there() ? " there" : "");
        });
    }
    std::pair<float, float> offset() {
        return host->read([&] { return (*motion)->offset.get(); });
    }
};

TEST(SheetMotions, AnOpeningSheetWaitsOffScreenByTheWindowThenSlidesInByItsOwnSize) {
    Slide slide(Placement::Bottom);
    slide.set(true);
    EXPECT_EQ(slide.state(), "present");
    EXPECT_EQ(slide.offset(), (std::pair<float, float>(0, 800)));
    slide.laid_out(390, 300);
    EXPECT_EQ(slide.offset(), (std::pair<float, float>(0, 300)));
    slide.host->advance(Duration::from_millis(279));
    EXPECT_EQ(slide.state(), "present");
    slide.host->advance(Duration::from_millis(1));
    EXPECT_EQ(slide.state(), "present settled there");
    // A later layout only moves where it hides.
    slide.laid_out(390, 350);
    EXPECT_EQ(slide.offset(), (std::pair<float, float>(0, 350)));
    EXPECT_EQ(slide.state(), "present settled there");
    // Leaving: there until the slide out has run.
    slide.set(false);
    EXPECT_EQ(slide.state(), "present there");
    slide.host->advance(Duration::from_millis(200));
    EXPECT_EQ(slide.state(), "absent");
    slide.set(false);
    EXPECT_EQ(slide.state(), "absent");
}

TEST(SheetMotions, ReopenedWhileSlidingOutItComesBackWithoutGoing) {
    Slide slide(Placement::Left);
    slide.set(true);
    slide.laid_out(320, 800);
    EXPECT_EQ(slide.offset(), (std::pair<float, float>(-320, 0)));
    slide.host->advance(Duration::from_millis(280));
    slide.set(false);
    slide.host->advance(Duration::from_millis(100));
    slide.set(true);
    EXPECT_EQ(slide.state(), "present");
    slide.host->advance(Duration::from_millis(280));
    EXPECT_EQ(slide.state(), "present settled there");
}

TEST(SheetMotions, WithReducedMotionItIsInPlaceOnceLaidOutAndGoneAtOnce) {
    Slide slide(Placement::Top, true);
    slide.set(true);
    EXPECT_EQ(slide.state(), "present");
    slide.laid_out(390, 200);
    EXPECT_EQ(slide.offset(), (std::pair<float, float>(0, -200)));
    EXPECT_EQ(slide.state(), "present settled there");
    slide.set(false);
    EXPECT_EQ(slide.state(), "absent");
}
}  // namespace
}  // namespace kiv_base::popup
