// Registry components reaching scripts through a real host: the component function makes a view
// node naming the component, keeps the instance's props in step (changed ones only, bad ones warned
// about and kept back), hands the node's handled events to the handler props, gives its ref the
// method api, and queues method calls whose answers settle their promises.
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/events/js_event.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/native_op.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"
#include "kiv-core/time/time.h"
#include "kiv-js/host/host.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <algorithm>
#include <gtest/gtest.h>

namespace kiv_js::components {
namespace {

namespace component = kiv_core::element::component;
namespace op = kiv_core::ops::op;
using kiv_core::element::Json;

struct GaugeType {};

tl::expected<component::MethodOp, kiv_core::element::Thrown> reset_call(const kiv_core::element::js::JsHost& host) {
    auto to = host.number(host.arg(0));
    if (!to) return tl::unexpected(kiv_core::element::Thrown::type_error("reset: `to` must be a number"));
    return component::MethodOp([](const kiv_core::element::reactive::Value&) -> std::optional<component::MethodResult> {
        return std::nullopt;
    });
}

// A gauge: a number prop that must be finite, a label slot, children, a "change" event and two
// methods, one answering.
std::shared_ptr<const component::ComponentSpec> gauge_spec() {
    auto spec = std::make_shared<component::ComponentSpec>();
    spec->name = "Gauge";
    spec->type_name = "test::Gauge";
    component::PropSpec value;
    value.name = "value";
    value.decode = [](kiv_core::element::js::JsIn in) -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        auto n = in.as_number();
        if (!n || !std::isfinite(*n)) return tl::unexpected(in.expected("a finite number"));
        return kiv_core::element::call::AnyValue::of(*n);
    };
    spec->props.push_back(value);
    component::PropSpec label;
    label.name = "label";
    label.kind = component::PropKind::Slot;
    spec->props.push_back(label);
    component::PropSpec children;
    children.name = "children";
    children.kind = component::PropKind::Children;
    spec->props.push_back(children);
    spec->events.push_back(component::EventSpec{"", "change"});
    spec->events.push_back(component::EventSpec{"", "peak"});
    component::MethodSpec reset;
    reset.name = "reset";
    reset.args.push_back(component::MethodArg{"to", "number", false});
    reset.result = "number";
    reset.call = reset_call;
    spec->methods.push_back(reset);
    component::MethodSpec flash;
    flash.name = "flash";
    flash.call = reset_call;
    spec->methods.push_back(flash);
    return spec;
}

struct PickerType {};

// A picker: a render prop for its rows.
std::shared_ptr<const component::ComponentSpec> picker_spec() {
    auto spec = std::make_shared<component::ComponentSpec>();
    spec->name = "Picker";
    spec->type_name = "test::Picker";
    component::PropSpec row;
    row.name = "renderRow";
    row.kind = component::PropKind::Render;
    row.decode = [](kiv_core::element::js::JsIn in) -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        if (in.kind() != kiv_core::element::js::JsKind::Function) return tl::unexpected(in.expected("a function"));
        return kiv_core::element::call::AnyValue::of(true);
    };
    spec->props.push_back(row);
    return spec;
}

struct FeedType {};

// A feed: its items shown through a script list.
std::shared_ptr<const component::ComponentSpec> feed_spec() {
    auto spec = std::make_shared<component::ComponentSpec>();
    spec->name = "Feed";
    spec->type_name = "test::Feed";
    component::PropSpec entries;
    entries.name = "entries";
    entries.kind = component::PropKind::Items;
    spec->props.push_back(entries);
    return spec;
}

// A row value the picker hands its render prop: { n }.
struct RowValue final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    explicit RowValue(int value) : n(value) {}
    int n;
    bool same(const kiv_core::element::renderer::RenderValue& other) const override {
        const auto* o = dynamic_cast<const RowValue*>(&other);
        return o && o->n == n;
    }
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(const kiv_core::element::js::JsHost& host) const override {
        auto object = host.new_object();
        if (!object) return tl::make_unexpected(object.error());
        kiv_core::element::js::JsOwned owned = host.own(*object);
        if (auto set = host.set_field(owned.raw(), "n", host.new_number(n)); !set) return tl::make_unexpected(set.error());
        return owned;
    }
};
// A value with no script form.
struct OpaqueValue final : kiv_core::element::renderer::RenderValue {
    bool same(const kiv_core::element::renderer::RenderValue& other) const override {
        return dynamic_cast<const OpaqueValue*>(&other) != nullptr;
    }
};

struct ComponentRun {
    ComponentRun() : clock(kiv_core::time::Clock::manual()), guard(clock.enter()) {
        component::Registry set = component::Registry::ui_set("test/ui");
        set.register_erased(gauge_spec(), nullptr, typeid(GaugeType));
        set.register_erased(picker_spec(), nullptr, typeid(PickerType));
        set.register_erased(feed_spec(), nullptr, typeid(FeedType));
        host::HostOptions options;
        options.harden = false;
        options.registries = {std::make_shared<const component::Registry>(std::move(set))};
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    std::string bundle(std::string source) {
        auto done = host->eval_source(source);
        return done ? std::string() : done.error();
    }
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        return result && *result;
    }
    // The operations since the last look, one line each; method calls with their call number.
    std::vector<std::string> ops() {
        std::vector<kiv_core::ops::Op> taken;
        host->take_ops(taken);
        std::vector<std::string> out;
        for (const auto& o : taken) {
            if (const auto* c = std::get_if<op::Create>(&o)) out.push_back(fmt::format("create {}", c->node));
            else if (const auto* i = std::get_if<op::Insert>(&o)) out.push_back(fmt::format("insert {} {}", i->parent, i->child));
            else if (const auto* t = std::get_if<op::CreateText>(&o)) out.push_back(fmt::format("text {} '{}'", t->node, t->text));
            else if (const auto* l = std::get_if<op::Listen>(&o))
                out.push_back(fmt::format("listen {} {} {}", l->node, kiv_core::ops::debug_name(l->kind), l->on ? "on" : "off"));
            else if (const auto* p = std::get_if<op::SetProp>(&o)) {
                if (const auto* named = p->prop->get_if<kiv_core::ops::prop::ComponentProp>())
                    out.push_back(fmt::format("prop {} {}={}", p->node, named->value.name.view(),
                                              named->value.function ? "function"
                                              : named->value.value  ? named->value.value->json.dump()
                                                                    : "none"));
                else if (const auto* name = p->prop->get_if<kiv_core::ops::prop::Component>())
                    out.push_back(fmt::format("component {} {}", p->node, name->value.view()));
                else if (const auto* render = p->prop->get_if<kiv_core::ops::prop::ComponentRender>()) {
                    std::string key(render->value.view());
                    std::replace(key.begin(), key.end(), '\x1f', '/');
                    out.push_back(fmt::format("render {} {}", p->node, key));
                } else if (const auto* slot = p->prop->get_if<kiv_core::ops::prop::ComponentSlot>())
                    out.push_back(fmt::format("slot {} {}", p->node, slot->value.view()));
                else
                    out.push_back(fmt::format("prop {} {}", p->node, p->prop->variant_name()));
            } else if (const auto* call = std::get_if<op::NativeCall>(&o)) {
                const auto& native = call->request->op;
                const auto* method = std::get_if<kiv_core::element::call::NativeOp::Method>(&native.body);
                out.push_back(fmt::format("call {} on {}", native.number, method ? method->node : 0));
            } else if (const auto* r = std::get_if<op::Remove>(&o)) out.push_back(fmt::format("remove {} {}", r->parent, r->child));
            else if (std::holds_alternative<op::SetStyle>(o)) out.push_back("style");
            else out.push_back("other");
        }
        return out;
    }
    // The engine's word that a render slot of `node` shows `value` under `key` (or, with no
    // value given, is gone).
    void render_slot(uint32_t node, const char* key, std::shared_ptr<const kiv_core::element::renderer::RenderValue> value,
                     bool shown = true) {
        auto place = std::make_shared<kiv_core::element::renderer::RenderPlace>();
        place->key = kiv_core::element::SharedString(key);
        place->name = "renderRow";
        place->value = std::move(value);
        place->owner = node;
        kiv_core::core::RenderSlotEvent event{place->slot(), shown ? kiv_core::element::renderer::RenderAt(place) : nullptr};
        host->deliver(kiv_core::core::JsEvent{node, shown ? kiv_core::ops::EventKind::Show : kiv_core::ops::EventKind::Dismiss,
                                              std::move(event)});
    }
    void native_event(uint32_t node, std::string name, Json data) {
        host->dispatch_event(node, kiv_core::ops::EventKind::NativeEvent,
                             kiv_core::ops::EventPayload::native(kiv_core::element::SharedString(std::move(name)), data));
    }

    kiv_core::time::Clock clock;
    kiv_core::time::ClockGuard guard;
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;
};

TEST(ComponentBridge, AComponentNodeNamesItsComponentAndSendsOnlyChangedProps) {
    ComponentRun run;
    ASSERT_EQ(run.bundle(R"(
        import { Gauge } from "test/ui";
        import { signal } from "kiv";
        globalThis.level = signal(3);
        globalThis.props = {
          get value() { return level(); },
          style: { backgroundColor: "#ff0000" },
          label: "Level",
          children: "inside",
        };
        globalThis.gauge = Gauge(props);
        globalThis.bare = Gauge();
        globalThis.name = Gauge.name;
    )"),
              "");
    EXPECT_TRUE(run.holds("name === 'Gauge'"));
    // Children first, then the slot view; then the props that are not undefined.
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"create 2", "component 2 test::Gauge", "create 4", "slot 4 label",
                                                   "text 6 'Level'", "insert 4 6", "insert 2 4", "prop 2 value=3", "style",
                                                   "text 8 'inside'", "insert 2 8", "create 10",
                                                   "component 10 test::Gauge"}));
    // One prop changes: only it is sent again.
    ASSERT_TRUE(run.holds("level.set(4), true"));
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"prop 2 value=4"}));
    ASSERT_TRUE(run.holds("level.set(4), true"));
    EXPECT_TRUE(run.ops().empty());
    // A value the decoder refuses is kept back; undefined sends the prop without a value.
    ASSERT_TRUE(run.holds("level.set(Infinity), true"));
    EXPECT_TRUE(run.ops().empty());
    ASSERT_TRUE(run.holds("level.set(undefined), true"));
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"prop 2 value=none"}));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(ComponentBridge, OnlyHandledEventsReachTheHandlerReadAtEventTime) {
    ComponentRun run;
    ASSERT_EQ(run.bundle(R"(
        import { Gauge } from "test/ui";
        globalThis.seen = [];
        globalThis.props = { onChange: (d) => seen.push("first " + JSON.stringify(d)) };
        globalThis.gauge = Gauge(props);
    )"),
              "");
    run.ops();
    run.native_event(2, "change", Json::parse(R"({"value":7})"));
    // The handler is read when the event comes.
    ASSERT_TRUE(run.holds("props.onChange = (d) => seen.push('second ' + d.value); props.onPeak = () => seen.push('peak'); true"));
    run.native_event(2, "change", Json::parse(R"({"value":8})"));
    // "peak" had no handler when the gauge was made: it never reaches the script.
    run.native_event(2, "peak", Json(nullptr));
    run.native_event(2, "$render", Json::parse(R"({"prop":"x","key":"k"})"));
    EXPECT_TRUE(run.holds(R"(seen.join('|') === 'first {"value":7}|second 8')"));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(ComponentBridge, TheRefGetsTheMethodApiAndMethodsAnswerThroughPromises) {
    ComponentRun run;
    ASSERT_EQ(run.bundle(R"(
        import { Gauge } from "test/ui";
        globalThis.results = [];
        Gauge({ ref: (api) => { globalThis.api = api; } });
        globalThis.keys = Object.keys(api).join(",");
        globalThis.resetLength = api.reset.length;
        api.reset(5).then((v) => results.push("reset " + v));
        globalThis.flashed = api.flash(1);
        api.reset("five").catch((e) => results.push(e.constructor.name + ": " + e.message));
        globalThis.sameNode = api.node !== undefined;
    )"),
              "");
    EXPECT_TRUE(run.holds("keys === 'node,reset,flash' && resetLength === 1 && sameNode && flashed === undefined"));
    auto ops = run.ops();
    std::vector<std::string> calls;
    for (const auto& line : ops)
        if (line.starts_with("call")) calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"call 1 on 2", "call 0 on 2"}));
    run.host->deliver(kiv_core::core::JsEvent{
        0, kiv_core::ops::EventKind::Press,
        std::make_shared<const kiv_core::core::CallSettle>(kiv_core::core::CallSettle{1, Json(5)})});
    EXPECT_TRUE(run.holds("results.join('|') === 'TypeError: Gauge.reset: `to` must be a number|reset 5'"));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

// Rows the instance asks the script to render: each request renders into a view keyed by the prop
// and the value's key, a second request for the key replaces the view after the new one is in,
// and a release lets the view and its reactive state go. Render props are sent like value props: a
// function goes over as the script host's handle on it.
TEST(ComponentBridge, RenderPropsRenderOnRequest) {
    ComponentRun run;
    ASSERT_EQ(run.bundle(R"(
        import { Picker } from "test/ui";
        import { cleanup } from "kiv";
        globalThis.released = [];
        globalThis.picker = Picker({
          renderRow: (row) => { cleanup(() => released.push(row.n)); return "row " + row.n; },
        });
    )"),
              "");
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"create 2", "component 2 test::Picker", "listen 2 NativeEvent on",
                                                   "prop 2 renderRow=function"}));

    run.render_slot(2, "k1", std::make_shared<RowValue>(5));
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"create 4", "render 4 renderRow/k1", "text 6 'row 5'", "insert 4 6",
                                                   "insert 2 4"}));
    // The same key again: the new view goes in before the old one leaves, with its state.
    run.render_slot(2, "k1", std::make_shared<RowValue>(6));
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"create 8", "render 8 renderRow/k1", "text 10 'row 6'", "insert 8 10",
                                                   "insert 2 8", "remove 2 4", "other", "other"}));
    EXPECT_TRUE(run.holds("released.join() === '5'"));
    run.render_slot(2, "k2", std::make_shared<RowValue>(7));
    (void)run.ops();
    run.render_slot(2, "k1", nullptr, false);
    EXPECT_EQ(run.ops(), (std::vector<std::string>{"remove 2 8", "other", "other"})) << "the view and its text go";
    EXPECT_TRUE(run.holds("released.join() === '5,6'"));

    // A value with no script form is not rendered; a release of a key never rendered does nothing.
    run.render_slot(2, "k3", std::make_shared<OpaqueValue>());
    run.render_slot(2, "k9", nullptr, false);
    EXPECT_TRUE(run.ops().empty());
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

// A drawer that shows its children only while it is open, in a panel its view makes then: the
// children a script gives it wait until the engine says the drawer's view has placed them.
struct DrawerProps {
    kiv_core::element::prop::Prop<bool> open;
    kiv_core::element::prop::Prop<kiv_core::element::builder::Children> children;

    static std::vector<component::PropSpec> spec(component::TsTypes&) {
        component::PropSpec open_row;
        open_row.name = "open";
        open_row.decode = [](kiv_core::element::js::JsIn in) -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
            auto b = kiv_core::element::value::from_js<bool>(in);
            if (!b) return tl::unexpected(std::move(b.error()));
            return kiv_core::element::call::AnyValue::of<bool>(*b);
        };
        component::PropSpec children_row;
        children_row.name = "children";
        children_row.kind = component::PropKind::Children;
        return {open_row, children_row};
    }
    static DrawerProps initial() { return DrawerProps{false, kiv_core::element::builder::Children{}}; }
    tl::expected<bool, kiv_core::element::PropError> set(std::string_view name, std::optional<kiv_core::element::call::AnyValue> value) {
        if (name == "open") return kiv_core::element::prop::set_held(open, std::move(value), name, [] { return false; });
        return tl::unexpected(component::unknown_prop(name));
    }
    bool set_slot(std::string_view, std::optional<kiv_core::element::builder::Slot>) { return false; }
    void set_children(bool present) { children.set(kiv_core::element::builder::Children{present}); }
    DrawerProps held() const { return DrawerProps{open.hold(), children.hold()}; }
    void update_from(const DrawerProps& newer) {
        open.update_from(newer.open);
        children.update_from(newer.children);
    }
};

struct Drawer {
    using Props = DrawerProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::Drawer";
    static constexpr bool REACTIVE_CHILDREN = true;
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t) {
        const auto open = props.open;
        const auto children = props.children;
        return kiv_core::element::builder::View().child(kiv_core::element::flow::when(
            [open] { return open.get(); },
            [children] { return kiv_core::element::builder::View().child(kiv_core::element::prop::into_element(children)); }));
    }
};

// The script host over an engine core, as the driver runs them: the script's operations go to the
// core, and what the core reports after rendering goes back to the script.
struct EngineRun {
    EngineRun() {
        component::Registry set = component::Registry::ui_set("test/ui").register_component<Drawer>();
        h.core.set_components(component::Registry::merged({set}));
        host::HostOptions options;
        options.harden = false;
        options.registries = {std::make_shared<const component::Registry>(std::move(set))};
        auto made = host::Host::with_options(std::move(options));
        if (!made) throw std::runtime_error(made.error().message);
        host = std::move(*made);
        host->set_error_handler([this](std::string text) { errors.push_back(std::move(text)); });
    }
    std::string bundle(std::string source) {
        auto done = host->eval_source(source);
        turn();
        return done ? std::string() : done.error();
    }
    bool holds(std::string_view expression) {
        auto result = host->eval_script("check.js", std::string(expression));
        turn();
        return result && *result;
    }
    // Until neither side has more to say to the other.
    void turn() {
        for (int round = 0; round < 16; ++round) {
            std::vector<kiv_core::ops::Op> ops;
            host->take_ops(ops);
            for (auto& op : ops)
                if (auto done = h.core.apply(std::move(op)); !done) errors.push_back(done.error().debug());
            h.core.render_components();
            std::vector<kiv_core::core::JsEvent> events = std::exchange(h.core.events, {});
            for (auto& event : events) host->deliver(std::move(event));
            if (ops.empty() && events.empty()) return;
        }
        errors.push_back("the script and the core kept talking");
    }
    // The nodes the drawer's view shows of the children it was given.
    size_t shown_children(uint32_t drawer) {
        auto* inst = h.core.comps().instance(drawer);
        if (!inst) return 0;
        size_t shown = 0;
        for (uint32_t child : inst->children)
            if (auto k = h.core.key(child); k && h.core.node(*k).parent != kiv_core::core::NO_KEY) ++shown;
        return shown;
    }

    kiv_core::testing::CoreHarness h;
    std::unique_ptr<host::Host> host;
    std::vector<std::string> errors;
};

TEST(ComponentBridge, DeferredChildrenAreMadeWhileTheComponentsViewPlacesThem) {
    EngineRun run;
    ASSERT_EQ(run.bundle(R"(
        import { Drawer } from "test/ui";
        import { signal, mount, cleanup } from "kiv";
        import { element, insert } from "kiv:rt";
        globalThis.open = signal(false);
        globalThis.made = 0;
        globalThis.gone = 0;
        function Kids() {
          made++;
          cleanup(() => gone++);
          const t = element("text");
          insert(t, "kids");
          return t;
        }
        mount(() => Drawer({ get open() { return open(); }, children: () => Kids() }));
    )"),
              "");
    EXPECT_TRUE(run.holds("made === 0")) << "a closed drawer has no place for them";
    EXPECT_EQ(run.shown_children(2), 0u);

    ASSERT_TRUE(run.holds("open.set(true), true"));
    EXPECT_TRUE(run.holds("made === 1 && gone === 0"));
    EXPECT_EQ(run.shown_children(2), 1u) << "the drawer's panel shows them";

    ASSERT_TRUE(run.holds("open.set(false), true"));
    EXPECT_TRUE(run.holds("made === 1 && gone === 1")) << "closed, the drawer lets them go";
    EXPECT_EQ(run.shown_children(2), 0u);

    ASSERT_TRUE(run.holds("open.set(true), true"));
    EXPECT_TRUE(run.holds("made === 2 && gone === 1"));
    EXPECT_EQ(run.shown_children(2), 1u);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

// A render function that throws is reported, and leaves what the key showed in place.
TEST(ComponentBridge, AFailedRenderKeepsTheEarlierViewAndIsReported) {
    ComponentRun run;
    ASSERT_EQ(run.bundle(R"(
        import { Picker } from "test/ui";
        globalThis.picker = Picker({ renderRow: (row) => { if (row.n < 0) throw new Error("bad row"); return "row " + row.n; } });
    )"),
              "");
    (void)run.ops();
    run.render_slot(2, "k", std::make_shared<RowValue>(1));
    (void)run.ops();
    run.render_slot(2, "k", std::make_shared<RowValue>(-1));
    for (const std::string& line : run.ops()) EXPECT_FALSE(line.starts_with("remove")) << line;
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_NE(run.errors[0].find("bad row"), std::string::npos) << run.errors[0];
}

// A component with an items prop holds a script list, named for that prop, over the list props the
// component was given; the list reads them when it needs them.
TEST(ComponentBridge, AnItemsPropBecomesAScriptListInTheComponent) {
    ComponentRun run;
    ASSERT_EQ(run.bundle(R"(
        import { Feed } from "test/ui";
        import { signal } from "kiv";
        globalThis.items = signal(["a", "b", "c"]);
        globalThis.reads = 0;
        globalThis.feed = Feed({
          get each() { reads++; return items(); },
          keyExtractor: (item) => item,
          children: (item) => item,
        });
    )"),
              "");
    std::vector<std::string> lines = run.ops();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "create 2");
    EXPECT_EQ(lines[1], "component 2 test::Feed");
    auto slot = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" entries"); });
    ASSERT_NE(slot, lines.end()) << fmt::format("{}", fmt::join(lines, "\n"));
    const std::string list_id = slot->substr(5, slot->size() - 5 - 8);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "insert 2 " + list_id), lines.end()) << fmt::format("{}", fmt::join(lines, "\n"));
    EXPECT_TRUE(run.holds("reads > 0"));
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

TEST(ComponentBridge, APropNameTheComponentDoesNotTakeIsWarnedOnceAndIgnored) {
    ComponentRun run;
    kiv_core::log::Capture log;
    ASSERT_EQ(run.bundle(R"(
        import { Gauge, Picker, Feed } from "test/ui";
        import { signal } from "kiv";
        globalThis.level = signal(1);
        globalThis.late = { get value() { return level(); } };
        // Symbol and non-enumerable keys are no prop names.
        Object.defineProperty(late, "hidden", { value: 1, enumerable: false });
        late[Symbol("tag")] = 1;
        globalThis.keep = [
          // Misspelt names, a list prop on a component without items, a getter that is never run.
          Gauge({ valeu: 1, colour: "red", header: "h", get bogus() { throw new Error("read"); } }),
          // The same name again is not warned again.
          Gauge({ valeu: 2 }),
          // Every kind of name the components take.
          Gauge({ value: 1, label: "L", children: "c", onChange() {}, onPeak() {}, ref() {}, key: "k",
                  class: "a", classList: { b: true }, style: {}, activeStyle: {}, hoverStyle: {}, focusStyle: {},
                  focusWithinStyle: {}, focusVisibleStyle: {}, disabledStyle: {}, testID: "t", tooltip: "tip",
                  onLayout() {} }),
          Picker({ renderRow: (row) => null }),
          Feed({ entries: [], each: [], children: () => null, keyExtractor: (x) => x, header: null, footer: null,
                 empty: null, stickyHeaderIndices: [], initialScrollIndex: 0, initialScrollAtEnd: false,
                 onViewableItemsChange() {}, viewabilityConfig: {}, refreshing: false, onRefresh() {}, onLoadMore() {},
                 loadMoreThreshold: 1 }),
          Gauge(late),
        ];
    )"),
              "");
    std::vector<std::string> unknown;
    for (auto& text : log.messages("kiv_js::protocol"))
        if (text.find("unknown prop") != std::string::npos) unknown.push_back(text);
    EXPECT_EQ(unknown, (std::vector<std::string>{"Gauge: unknown prop `valeu`", "Gauge: unknown prop `colour`",
                                                 "Gauge: unknown prop `header`", "Gauge: unknown prop `bogus`"}));
    // A key added after the first run is not looked for: later runs read only the names taken.
    run.ops();
    ASSERT_TRUE(run.holds("late.fontSise = 20, level.set(2), true"));
    const auto sent = run.ops();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].ends_with(" value=2")) << sent[0];
    for (auto& text : log.messages("kiv_js::protocol")) EXPECT_EQ(text.find("fontSise"), std::string::npos) << text;
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
}

}  // namespace
}  // namespace kiv_js::components
