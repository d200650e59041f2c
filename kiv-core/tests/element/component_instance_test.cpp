#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kiv_core::element::component {
namespace {

struct CounterProps {
    int count = 0;
    static std::vector<PropSpec> spec(TsTypes&) {
        PropSpec p;
        p.name = "count";
        return {p};
    }
    static CounterProps initial() { return {}; }
    tl::expected<bool, PropError> set(std::string_view name, std::optional<call::AnyValue> value) {
        if (name != "count") return tl::make_unexpected(unknown_prop(name));
        int next = 0;
        if (value) {
            auto v = std::move(*value).take<int>();
            if (!v) return tl::make_unexpected(PropError("`count`: a value of another type"));
            next = *v;
        }
        bool changed = next != count;
        count = next;
        return changed;
    }
    bool set_slot(std::string_view, std::optional<builder::Slot>) { return false; }
    void set_children(bool) {}
    CounterProps held() const { return *this; }
    void update_from(const CounterProps& o) { count = o.count; }
};

int g_views = 0;
bool g_fail = false;

struct Counter {
    using Props = CounterProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_test::widgets::Counter<kiv_test::a::B>";
    static ElNode view(Props& props, uint32_t node) {
        ++g_views;
        if (g_fail) throw std::runtime_error("view failed");
        ElNode n;
        n.text = SharedString(std::to_string(props.count) + "@" + std::to_string(node));
        return n;
    }
};

static_assert(Component<Counter>);

struct Plain {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "App";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

struct Changed : builder::AnyEvent {
    int value = 0;
    std::string_view name() const override { return "change"; }
    static std::vector<EventSpec> spec(TsTypes&) { return {EventSpec{"", "change", "event", ""}}; }
};
struct OtherEvent : builder::AnyEvent {
    std::string_view name() const override { return "other"; }
};
struct Emitter {
    using Props = NoProps;
    using Event = Changed;
    static constexpr std::string_view TYPE_NAME = "t::Emitter";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        g_views = 0;
        g_fail = false;
    }
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST(ComponentSpec, DisplayNameCutsGenericsBeforeTheLastPathSegment) {
    EXPECT_EQ(display_name("kiv_base::menu::Menu"), "Menu");
    EXPECT_EQ(display_name("App"), "App");
    EXPECT_EQ(display_name("a::Table<b::c::Row>"), "Table");
    auto spec = ComponentSpec::of<Counter>();
    EXPECT_EQ(spec->name, "Counter");
    EXPECT_EQ(spec->type_name, Counter::TYPE_NAME);
    ASSERT_EQ(spec->props.size(), 1u);
    EXPECT_FALSE(spec->takes_children());
    EXPECT_FALSE(spec->holder("count"));
}

TEST(ComponentSpec, HolderAndItemsFindSlotAndItemsProps) {
    auto props = [](TsTypes&) {
        std::vector<PropSpec> v(3);
        v[0].name = "trigger";
        v[0].kind = PropKind::Slot;
        v[1].name = "rows";
        v[1].kind = PropKind::Items;
        v[2].name = "more";
        v[2].kind = PropKind::Items;
        return v;
    };
    auto spec = ComponentSpec::build("x::Y", "", props, &NoEvent::spec, &no_methods, false);
    EXPECT_EQ(spec.items(), "rows");
    EXPECT_EQ(spec.holder("trigger"), "trigger");
    EXPECT_EQ(spec.holder("rows"), "rows");
    EXPECT_FALSE(spec.holder("x"));
    EXPECT_FALSE(spec.takes_children());
}

TEST(NoPropsRecord, RefusesEveryNameAlsoChildren) {
    NoProps p;
    EXPECT_EQ(p.set("children", std::nullopt).error().message(), "unknown prop `children`");
    EXPECT_FALSE(p.set_slot("x", builder::Slot{"x"}));
}

TEST_F(Instances, ViewIsMadeOnceAndASecondAskLogsAndGivesTheDefault) {
    log::Capture capture;
    auto inst = make_instance<Counter>();
    inst->place(7, reactive::Owner::detached());
    ElNode first = inst->view();
    EXPECT_EQ(first.text->view(), "0@7");
    auto owner = inst->owner();
    ASSERT_TRUE(owner);
    ElNode second = inst->view();
    EXPECT_FALSE(second.text.has_value());
    EXPECT_EQ(inst->owner(), owner);
    EXPECT_EQ(capture.messages("js"), std::vector<std::string>{"a component's view was asked for again"});
    EXPECT_EQ(g_views, 1);
    inst->cleanup();
}

TEST_F(Instances, PropsOfAnotherTypeAreIgnoredAndPropsAfterTheViewAreRefused) {
    log::Capture capture;
    auto inst = make_instance<Counter>();
    builder::PropsBox<NoProps> other(NoProps{});
    inst->set_props(other);
    builder::PropsBox<CounterProps> three(CounterProps{3});
    inst->set_props(three);
    EXPECT_TRUE(capture.messages("js").empty());
    EXPECT_EQ(inst->view().text->view(), "3@0");
    builder::PropsBox<CounterProps> five(CounterProps{5});
    inst->set_props(five);
    EXPECT_EQ(capture.messages("js"),
              std::vector<std::string>{
                  "kiv_test::widgets::Counter<kiv_test::a::B>: props given after its view was made"});
    EXPECT_EQ(static_cast<once::OnceInstance<Counter>&>(*inst).props().count, 3);
    inst->cleanup();
}

TEST_F(Instances, SetPropByNameWorksBeforeAndAfterTheView) {
    auto inst = make_instance<Counter>();
    EXPECT_EQ(inst->set_prop("count", call::AnyValue::of(2)).value(), true);
    EXPECT_EQ(inst->set_prop("count", call::AnyValue::of(2)).value(), false);
    EXPECT_EQ(inst->set_prop("nope", std::nullopt).error().message(), "unknown prop `nope`");
    inst->view();
    EXPECT_EQ(inst->set_prop("count", std::nullopt).value(), true);
    inst->cleanup();
}

TEST_F(Instances, AdoptRules) {
    auto [outer, inner] = reactive::create_root([] { return reactive::create_root([] { return 0; }).first; });
    auto [unrelated, _] = reactive::create_root([] { return 0; });
    auto inst = make_instance<Counter>();
    inst->place(1, inner);
    inst->adopt(reactive::Owner::detached());
    EXPECT_EQ(inst->failure_owner(), inner);
    inst->adopt(outer);
    EXPECT_EQ(inst->failure_owner(), inner);
    inst->adopt(unrelated);
    EXPECT_EQ(inst->failure_owner(), unrelated);
    inst->view();
    auto view_owner = *inst->owner();
    EXPECT_EQ(inst->failure_owner(), view_owner);
    inst->adopt(outer);
    EXPECT_EQ(inst->failure_owner(), view_owner);
    inst->cleanup();
    outer.dispose();
    unrelated.dispose();
}

TEST_F(Instances, FailingViewLeavesNoViewOwnerSoTheNextViewTriesAgain) {
    log::Capture capture;
    auto inst = make_instance<Counter>();
    g_fail = true;
    EXPECT_THROW(inst->view(), std::runtime_error);
    EXPECT_FALSE(inst->owner());
    g_fail = false;
    EXPECT_EQ(inst->view().text->view(), "0@0");
    EXPECT_TRUE(capture.messages("js").empty());
    inst->cleanup();
}

TEST_F(Instances, DisposingThePlacementOwnerDisposesTheView) {
    auto [placed, _] = reactive::create_root([] { return 0; });
    auto inst = make_instance<Counter>();
    inst->place(3, placed);
    inst->view();
    auto view_owner = *inst->owner();
    EXPECT_TRUE(view_owner.is_live());
    placed.dispose();
    EXPECT_FALSE(view_owner.is_live());
    inst->cleanup();
    inst->cleanup();
}

TEST_F(Instances, ComponentElementCarriesMakerSpecAndTypedEvents) {
    int got = -1;
    ElNode el = ComponentElement<Emitter>(NoProps{})
                    .on_event(builder::Listener<Changed>::of_event([&](const Changed& c) { got = c.value; }))
                    .into_element();
    auto& c = std::get<builder::kind::Component>(el.kind).el;
    EXPECT_EQ(c.name, "t::Emitter");
    ASSERT_EQ(c.events.size(), 1u);
    OtherEvent other;
    c.events[0](other);
    EXPECT_EQ(got, -1);
    Changed changed;
    changed.value = 4;
    c.events[0](changed);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(c.spec()->name, "Emitter");
    auto inst = c.make();
    EXPECT_EQ(inst->name(), "t::Emitter");
    inst->cleanup();
    ElNode copy = el;
    EXPECT_NE(std::get<builder::kind::Component>(copy.kind).el.props.get(), c.props.get());
}

int g_initial_cleanups = 0;
bool g_initial_fails = false;

struct FragileProps : CounterProps {
    static FragileProps initial() {
        reactive::cleanup_boxed([] { ++g_initial_cleanups; });
        if (g_initial_fails) throw Fatal("no initial props");
        return {};
    }
    FragileProps held() const { return *this; }
    tl::expected<bool, PropError> set(std::string_view name, std::optional<call::AnyValue> value) {
        if (name == "explode") throw Fatal("setter failed");
        return CounterProps::set(name, std::move(value));
    }
    void update_from(const FragileProps& o) {
        if (o.count < 0) throw Fatal("update failed");
        count = o.count;
    }
};

struct Fragile {
    using Props = FragileProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Fragile";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

TEST_F(Instances, AFailureInTheInitialPropsDisposesTheirOwnerAndContinues) {
    g_initial_cleanups = 0;
    g_initial_fails = true;
    EXPECT_THROW(make_instance<Fragile>(), Fatal);
    EXPECT_EQ(g_initial_cleanups, 1);
    g_initial_fails = false;
    auto inst = make_instance<Fragile>();
    EXPECT_EQ(g_initial_cleanups, 1);
    inst->cleanup();
    EXPECT_EQ(g_initial_cleanups, 2);
    inst->cleanup();
    EXPECT_EQ(g_initial_cleanups, 2);
}

TEST_F(Instances, AFailingSetterOrUpdateContinuesToTheCallerWithTheOwnerRestored) {
    auto [outer, _] = reactive::create_root([] { return 0; });
    auto inst = make_instance<Fragile>();
    outer.scope([&] {
        EXPECT_THROW((void)inst->set_prop("explode", std::nullopt), Fatal);
        EXPECT_EQ(reactive::Owner::current(), outer);
        FragileProps negative;
        negative.count = -1;
        builder::PropsBox<FragileProps> bad(negative);
        EXPECT_THROW(inst->set_props(bad), Fatal);
        EXPECT_EQ(reactive::Owner::current(), outer);
    });
    EXPECT_EQ(inst->set_prop("count", call::AnyValue::of(4)).value(), true);
    inst->cleanup();
    outer.dispose();
}

TEST_F(Instances, FailureOwnerIsThePlacementOwnerUntilTheViewExists) {
    auto [placed, _] = reactive::create_root([] { return 0; });
    auto inst = make_instance<Counter>();
    EXPECT_FALSE(inst->owner());
    EXPECT_TRUE(inst->failure_owner().is_detached());
    inst->place(4, placed);
    EXPECT_EQ(inst->failure_owner(), placed);
    EXPECT_FALSE(inst->owner());
    inst->view();
    ASSERT_TRUE(inst->owner());
    EXPECT_EQ(inst->failure_owner(), *inst->owner());
    EXPECT_EQ(inst->owner()->parent(), placed);
    inst->cleanup();
    placed.dispose();
}

TEST_F(Instances, ADetachedPlacementLeavesTheViewToCleanup) {
    auto inst = make_instance<Counter>();
    inst->place(2, reactive::Owner::detached());
    inst->view();
    auto view_owner = *inst->owner();
    EXPECT_TRUE(view_owner.is_live());
    inst->cleanup();
    EXPECT_FALSE(view_owner.is_live());
    EXPECT_FALSE(inst->owner());
}

TEST_F(Instances, ViewUnderADisposedPlacementIsDisposedAtOnce) {
    auto [placed, _] = reactive::create_root([] { return 0; });
    auto inst = make_instance<Counter>();
    inst->place(2, placed);
    placed.dispose();
    inst->view();
    ASSERT_TRUE(inst->owner());
    EXPECT_FALSE(inst->owner()->is_live());
    inst->cleanup();
}

struct SlotsProps {
    std::optional<builder::Slot> trigger;
    bool children = false;
    static std::vector<PropSpec> spec(TsTypes&) { return {}; }
    static SlotsProps initial() { return {}; }
    tl::expected<bool, PropError> set(std::string_view name, std::optional<call::AnyValue>) {
        return tl::make_unexpected(unknown_prop(name));
    }
    bool set_slot(std::string_view name, std::optional<builder::Slot> slot) {
        if (name != "trigger") return false;
        bool changed = trigger != slot;
        trigger = slot;
        return changed;
    }
    void set_children(bool present) { children = present; }
    SlotsProps held() const { return *this; }
    void update_from(const SlotsProps&) {}
};

struct Slotted {
    using Props = SlotsProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::Slotted";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

TEST_F(Instances, SlotsAndChildrenReachTheRecordWithTheirNames) {
    auto inst = make_instance<Slotted>();
    auto& typed = static_cast<once::OnceInstance<Slotted>&>(*inst);
    inst->set_slot("trigger", true);
    ASSERT_TRUE(typed.props().trigger);
    EXPECT_EQ(typed.props().trigger->name.view(), "trigger");
    inst->set_slot("other", true);
    inst->set_slot("trigger", false);
    EXPECT_FALSE(typed.props().trigger);
    inst->set_children(true);
    EXPECT_TRUE(typed.props().children);
    inst->cleanup();
}

int g_half_view_cleanups = 0;

struct HalfView {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "t::HalfView";
    static ElNode view(Props&, uint32_t) {
        reactive::cleanup_boxed([] { ++g_half_view_cleanups; });
        throw Fatal("half a view");
    }
};

TEST_F(Instances, WhatAFailingViewMadeIsDisposedWithItsRoot) {
    g_half_view_cleanups = 0;
    auto [placed, _] = reactive::create_root([] { return 0; });
    auto inst = make_instance<HalfView>();
    inst->place(1, placed);
    EXPECT_THROW(inst->view(), Fatal);
    EXPECT_EQ(g_half_view_cleanups, 1);
    EXPECT_EQ(inst->failure_owner(), placed);
    placed.dispose();
    EXPECT_EQ(g_half_view_cleanups, 1);
    inst->cleanup();
}

TEST(InstancesOffTheEngineThread, MakingOneIsAFatalError) {
    try {
        (void)make_instance<Counter>();
        FAIL() << "no fatal error";
    } catch (const Fatal& e) {
        EXPECT_EQ(e.message(),
                  "no reactive runtime: signals are used on the engine thread, while components run");
    }
}

TEST(PanicMessages, TextPayloadsGiveTheirTextOthersAPanic) {
    EXPECT_EQ(panic_message(std::make_exception_ptr(std::string("owned text"))), "owned text");
    EXPECT_EQ(panic_message(std::make_exception_ptr("static text")), "static text");
    EXPECT_EQ(panic_message(std::make_exception_ptr(Fatal("a fatal error"))), "a fatal error");
    EXPECT_EQ(panic_message(std::make_exception_ptr(42)), "a panic");
    EXPECT_EQ(panic_message(nullptr), "a panic");
}

TEST(ComponentErrors, DisplayTheComponentFirst) {
    EXPECT_EQ(fmt::format("{}", ComponentError{"boom", "kiv_base::menu::Menu"}),
              "kiv_base::menu::Menu failed: boom");
}

TEST(Listeners, MadeWithoutARuntimeHaveNoOwnerAndAreAlwaysCalled) {
    int calls = 0;
    auto l = builder::into_listener<int>([&] { ++calls; });
    EXPECT_FALSE(l.owner().has_value());
    l(1);
    auto typed = builder::into_listener<int>([&](const int& v) { calls += v; });
    typed(10);
    EXPECT_EQ(calls, 11);
}

}  // namespace
}  // namespace kiv_core::element::component
