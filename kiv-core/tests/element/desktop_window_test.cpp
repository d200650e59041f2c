#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"

#include "kiv-core/element/desktop/window.h"

#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"

#include <gtest/gtest.h>

namespace kiv_core::element::desktop {
namespace {

using kiv_core::desktop::window::WindowAttributes;
using ops::EventKind;
using ops::EventPayload;
using platform::OsKind;

class WindowElement : public ::testing::Test {
protected:
    WindowElement() {
        ambient::state().executor = ex;
        environment.os = OsKind::Linux;
        rt.set_environment(environment);
    }
    ~WindowElement() override {
        for (auto& r : roots) r.dispose();
    }

    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::shared_ptr<task::Executor> ex = task::Executor::create();
    platform::Environment environment;
    std::vector<reactive::Owner> roots;

    // The region's current content, as the engine would hold it.
    std::shared_ptr<std::vector<flow::RegionElement>> mount(const ElNode& element) {
        auto shown = std::make_shared<std::vector<flow::RegionElement>>();
        roots.push_back(reactive::create_root([&] {
            const auto& region = std::get<builder::kind::Region>(element.kind).region;
            region->bind(std::make_shared<const std::function<void(std::vector<flow::RegionElement>)>>(
                [shown](std::vector<flow::RegionElement> v) { *shown = std::move(v); }));
        }));
        return shown;
    }

    static void send(const ElNode& modal, EventKind kind, const EventPayload& payload) {
        for (const auto& [k, listener] : modal.listeners)
            if (k == kind) listener(payload);
    }
    static EventPayload window_event(ops::WindowEvent::Change change) {
        return EventPayload(ops::payload::Window{ops::WindowEvent{std::move(change)}});
    }

    static Window simple(const char* id) {
        Window w;
        w.options.id = id;
        return w;
    }
};

TEST_F(WindowElement, PlatformsWithoutDesktopWindowsRenderNothing) {
    for (OsKind os : {OsKind::Ios, OsKind::Android, OsKind::Web}) {
        environment.os = os;
        rt.set_environment(environment);
        auto shown = mount(simple("w").into_element());
        EXPECT_TRUE(shown->empty());
        EXPECT_TRUE(live_windows().empty());
    }
}

TEST_F(WindowElement, AWindowWithoutOpenShowsAtOnceAndReportsTheCauseItClosedWith) {
    std::vector<WindowCloseCause> causes;
    Window w = simple("prefs");
    w.on_close = std::make_shared<const std::function<void(WindowCloseCause)>>(
        [&](WindowCloseCause c) { causes.push_back(c); });
    w.children = std::make_shared<const std::function<std::vector<AnyElement>()>>([] {
        return std::vector<AnyElement>{ElNode(), ElNode()};
    });
    auto shown = mount(w.into_element());
    ASSERT_EQ(shown->size(), 1u);
    const ElNode& modal = (*shown)[0].element;
    EXPECT_EQ(modal.tag, ops::Tag::Modal);
    EXPECT_EQ(modal.children.size(), 2u);
    EXPECT_TRUE(modal.attrs->target);
    ASSERT_EQ(live_windows().size(), 1u);
    EXPECT_EQ(live_windows()[0].id.view(), "prefs");

    ElNode copy = modal;
    send(copy, EventKind::Window, window_event(WindowCloseCause::Escape));
    EXPECT_EQ(causes, std::vector<WindowCloseCause>{WindowCloseCause::Escape});
    EXPECT_TRUE(shown->empty());
    EXPECT_TRUE(live_windows().empty());
}

TEST_F(WindowElement, ADismissalClosesWithClosePress) {
    std::vector<WindowCloseCause> causes;
    Window w = simple("d");
    w.on_close = std::make_shared<const std::function<void(WindowCloseCause)>>(
        [&](WindowCloseCause c) { causes.push_back(c); });
    auto shown = mount(w.into_element());
    ElNode modal = (*shown)[0].element;
    send(modal, EventKind::Dismiss, EventPayload());
    EXPECT_EQ(causes, std::vector<WindowCloseCause>{WindowCloseCause::ClosePress});
    EXPECT_TRUE(shown->empty());
}

TEST_F(WindowElement, CloseRequestsNotifyEveryTimeAndReachTheCallback) {
    std::vector<CloseReason> reasons;
    auto [owner, ref] = reactive::create_root([] { return fresh_window_ref(); });
    roots.push_back(owner);
    ref.element = reactive::with_owner(owner.row(), [] { return ambient::element_ref(); });
    Window w = simple("r");
    w.window_ref = ref;
    w.on_close_request = std::make_shared<const std::function<void(CloseReason)>>(
        [&](CloseReason r) { reasons.push_back(r); });
    auto shown = mount(w.into_element());
    int notified = 0;
    roots.push_back(reactive::create_root([&] {
        reactive::render_effect([&] {
            ref.close_request.get();
            ++notified;
        });
    }));
    ElNode modal = (*shown)[0].element;
    send(modal, EventKind::Window, window_event(CloseReason::Shortcut));
    send(modal, EventKind::Window, window_event(CloseReason::Shortcut));
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(ref.close_request.get_untracked(),
              (std::pair<uint64_t, CloseReason>{2, CloseReason::Shortcut}));
    EXPECT_EQ(reasons, (std::vector<CloseReason>{CloseReason::Shortcut, CloseReason::Shortcut}));
    // A close request does not close the window by itself.
    EXPECT_EQ(shown->size(), 1u);
}

TEST_F(WindowElement, StateAndInsetsReachTheHandlesSignals) {
    auto [owner, ref] = reactive::create_root([] { return fresh_window_ref(); });
    roots.push_back(owner);
    ref.element = reactive::with_owner(owner.row(), [] { return ambient::element_ref(); });
    Window w = simple("s");
    w.window_ref = ref;
    auto shown = mount(w.into_element());
    kiv_core::desktop::window_state::WindowState state;
    state.focused = true;
    ElNode modal = (*shown)[0].element;
    send(modal, EventKind::Window, window_event(state));
    send(modal, EventKind::Window,
         window_event(geometry::Edges<geometry::Points>{geometry::Points(28), geometry::Points(0),
                                                        geometry::Points(0), geometry::Points(0)}));
    EXPECT_EQ(ref.state.get_untracked(), state);
    EXPECT_EQ(ref.insets.get_untracked().top.value, 28.0f);
    // A state equal to the stored one marks nothing.
    int runs = 0;
    roots.push_back(reactive::create_root([&] {
        reactive::render_effect([&] {
            ref.state.get();
            ++runs;
        });
    }));
    send(modal, EventKind::Window, window_event(state));
    EXPECT_EQ(runs, 1);
    // Any other payload is ignored.
    send(modal, EventKind::Window, EventPayload());
    EXPECT_EQ(shown->size(), 1u);
}

TEST_F(WindowElement, AClosedWindowStaysClosedUntilOpenTogglesAndThenStartsWithoutRunTimeAttributes) {
    auto open = reactive::signal(true);
    auto [owner, ref] = reactive::create_root([] { return fresh_window_ref(); });
    roots.push_back(owner);
    ref.element = reactive::with_owner(owner.row(), [] { return ambient::element_ref(); });
    Window w = simple("t");
    w.options.attributes.title = "Options";
    w.open = reactive::into_reactive(open);
    w.window_ref = ref;
    auto shown = mount(w.into_element());
    ASSERT_EQ(shown->size(), 1u);
    WindowAttributes changed;
    changed.title = "Changed";
    ref.attributes.set(changed);
    EXPECT_EQ(*(*shown)[0].element.resolved_attrs().window->attributes.title, "Changed");

    ElNode modal = (*shown)[0].element;
    send(modal, EventKind::Window, window_event(WindowCloseCause::Close));
    EXPECT_TRUE(shown->empty());
    open.set(true);
    EXPECT_TRUE(shown->empty());
    open.set(false);
    EXPECT_TRUE(shown->empty());
    open.set(true);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ(ref.attributes.get_untracked(), WindowAttributes{});
    EXPECT_EQ(*(*shown)[0].element.resolved_attrs().window->attributes.title, "Options");
}

TEST_F(WindowElement, AHandleWithoutItsElementReferenceIsReplacedByFreshSignals) {
    auto [owner, ref] = reactive::create_root([] { return fresh_window_ref(); });
    roots.push_back(owner);
    Window w = simple("partial");
    w.window_ref = ref;
    auto shown = mount(w.into_element());
    ElNode modal = (*shown)[0].element;
    EXPECT_TRUE(modal.attrs->target);
    send(modal, EventKind::Window,
         window_event(geometry::Edges<geometry::Points>{geometry::Points(5), geometry::Points(0),
                                                        geometry::Points(0), geometry::Points(0)}));
    EXPECT_EQ(ref.insets.get_untracked().top.value, 0.0f);
    EXPECT_EQ(live_windows()[0].insets.get_untracked().top.value, 5.0f);
}

TEST_F(WindowElement, OpenTurningFalseHidesWithoutCallingOnClose) {
    int closes = 0;
    auto open = reactive::signal(true);
    Window w = simple("h");
    w.open = reactive::into_reactive(open);
    w.on_close =
        std::make_shared<const std::function<void(WindowCloseCause)>>([&](WindowCloseCause) { ++closes; });
    auto shown = mount(w.into_element());
    EXPECT_EQ(live_windows().size(), 1u);
    open.set(false);
    EXPECT_TRUE(shown->empty());
    EXPECT_TRUE(live_windows().empty());
    EXPECT_EQ(closes, 0);
}

TEST_F(WindowElement, OptionsMergeModifiersThenAttributeSourcesThenRunTimeAttributes) {
    auto title = reactive::signal(std::string("from source"));
    auto [owner, ref] = reactive::create_root([] { return fresh_window_ref(); });
    roots.push_back(owner);
    ref.element = reactive::with_owner(owner.row(), [] { return ambient::element_ref(); });
    Window w = simple("o");
    w.window_ref = ref;
    w.options.attributes.title = "from options";
    w.options.attributes.resizable = true;
    w.modifiers.push_back(
        std::make_shared<const std::function<void(WindowAttributes&)>>([](WindowAttributes& a) {
            a.title = "from modifier";
            a.shadow = false;
        }));
    w.attributes.push_back(
        reactive::Reactive<WindowAttributes>(std::make_shared<std::function<WindowAttributes()>>([title] {
            WindowAttributes a;
            a.title = title.get();
            return a;
        })));
    auto shown = mount(w.into_element());
    const ElNode& modal = (*shown)[0].element;
    auto options = modal.resolved_attrs().window;
    ASSERT_TRUE(options);
    EXPECT_EQ(options->id, "o");
    EXPECT_EQ(*options->attributes.title, "from source");
    EXPECT_EQ(options->attributes.shadow, false);
    EXPECT_EQ(options->attributes.resizable, true);
    WindowAttributes late;
    late.title = "at run time";
    ref.attributes.set(late);
    EXPECT_EQ(*modal.resolved_attrs().window->attributes.title, "at run time");
}

TEST_F(WindowElement, ClosingOneOfTwoShownWindowsWithOneIdentifierKeepsTheOtherListed) {
    auto first = mount(simple("same").into_element());
    auto second = mount(simple("same").into_element());
    ASSERT_EQ(live_windows().size(), 2u);
    ElNode modal = (*first)[0].element;
    send(modal, EventKind::Window, window_event(WindowCloseCause::Blur));
    auto left = live_windows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id.view(), "same");
    EXPECT_EQ(second->size(), 1u);
}

TEST_F(WindowElement, OpenedRecordsRenderTheirWindowsAndRemovingARecordDisposesItsOwner) {
    auto opened = ambient::global<OpenedWindows>();
    auto [record_owner, _] = reactive::create_root([] { return 0; });
    auto empty_cell = std::make_shared<std::optional<Window>>();
    auto full_cell = std::make_shared<std::optional<Window>>(simple("opened"));
    opened.set(OpenedWindows{{Opened{SharedString("a"), empty_cell, reactive::Owner()},
                              Opened{SharedString("b"), full_cell, record_owner}}});
    component::NoProps props;
    auto shown = mount(OpenedWindowsHost::view(props, 0));
    // The empty record renders nothing; the other renders its window region, which the engine binds
    // in turn.
    ASSERT_EQ(shown->size(), 1u);
    auto window = std::make_shared<std::vector<flow::RegionElement>>();
    reactive::with_owner((*shown)[0].owner.owner.row(), [&] {
        std::get<builder::kind::Region>((*shown)[0].element.kind)
            .region->bind(std::make_shared<const std::function<void(std::vector<flow::RegionElement>)>>(
                [window](std::vector<flow::RegionElement> v) { *window = std::move(v); }));
    });
    ASSERT_EQ(window->size(), 1u);
    ASSERT_EQ(live_windows().size(), 1u);
    EXPECT_EQ(live_windows()[0].id.view(), "opened");
    EXPECT_TRUE(record_owner.is_live());
    opened.set(OpenedWindows{{Opened{SharedString("a"), empty_cell, reactive::Owner()}}});
    EXPECT_TRUE(live_windows().empty());
    EXPECT_FALSE(record_owner.is_live());
}

TEST_F(WindowElement, QuitListenersAreRemovedWithTheirSubscription) {
    auto listener = std::make_shared<std::function<task::BoxFuture<task::Unit>()>>();
    {
        quit::QuitSubscription a = add_quit_listener(listener);
        quit::QuitSubscription b = add_quit_listener(listener);
        EXPECT_EQ(b.id(), a.id() + 1);
        EXPECT_EQ(ambient::registries().quit->borrow()->listeners.size(), 2u);
    }
    EXPECT_TRUE(ambient::registries().quit->borrow()->listeners.empty());
    ambient::state().executor = nullptr;
    try {
        add_quit_listener(listener);
        ADD_FAILURE();
    } catch (const Fatal& e) {
        EXPECT_STREQ(e.what(), "the core sets the executor");
    }
}

}  // namespace
}  // namespace kiv_core::element::desktop
