// Natively drawn nodes: a component the application registered by name comes up in its node through
// the engine, takes its props, its commands and the values an animation drives, and goes with its
// node; names nobody registered are reported once; the host table keeps one host per node and never
// keeps a component its node no longer has.

#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/access/access.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/driver/inbox.h"
#include "kiv-host/headless/headless_run_loop.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/tests/native_hosts_support.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace ops = kiv_core::ops;
using kiv_core::element::SharedString;
using kiv_core::style::StyleKey;
using kiv_core::time::Duration;

// Every call the test components receive, in order, across threads of the main loop.
std::vector<std::string> CALLS;

class Gauge final : public native::NativeComponent {
public:
    explicit Gauge(native::ComponentContext context)
        : m_node(context.node), m_view(std::make_shared<view::NativeView>(view::ViewClass::Foreign)) {
        CALLS.push_back("made");
    }
    ~Gauge() override { CALLS.push_back("dropped"); }
    std::shared_ptr<view::NativeView> view() override { return m_view; }
    void set_prop(std::string_view name, const std::optional<kiv_core::element::Json>& value) override {
        CALLS.push_back(value ? fmt::format("prop {}={}", name, value->dump()) : fmt::format("prop {} removed", name));
    }
    void command(std::string_view name, const kiv_core::element::Json& args) override {
        CALLS.push_back(fmt::format("command {} {}", name, args.dump()));
    }
    void set_animated_number(std::string_view name, double value) override {
        CALLS.push_back(fmt::format("number {} {:.2f}", name, value));
    }
    void set_animated_color(std::string_view name, uint32_t color) override {
        CALLS.push_back(fmt::format("color {} {:08x}", name, color));
    }

private:
    uint32_t m_node;
    std::shared_ptr<view::NativeView> m_view;
};

void register_gauge(view::NativeViewTable& table) {
    table.add("Gauge", [](native::ComponentContext context) { return std::make_unique<Gauge>(std::move(context)); });
}

// What the page's engine side hands the test, set while it renders.
struct GaugeSide {
    reactive::Signal<std::string> label;
    reactive::Signal<bool> shown;
    kiv_core::element::animated::AnimatedValue level;
    kiv_core::element::element_ref::ElementRef gauge;
};
GaugeSide* SIDE = nullptr;

// A gauge (registered) with a label prop, an animated level and a reference for commands, above two
// nodes naming a component nobody registered.
struct GaugePage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::GaugePage";
    static builder::ElNode view(Props&, uint32_t) {
        auto label = reactive::signal(std::string("one"));
        auto shown = reactive::signal(true);
        auto level = kiv_core::element::ambient::animated_value(0);
        auto gauge = kiv_core::element::ambient::element_ref();
        SIDE->label = label;
        SIDE->shown = shown;
        SIDE->level = level;
        SIDE->gauge = gauge;
        auto make_gauge = [label, level, gauge] {
            auto node = kiv_core::element::host::NativeView(SharedString("Gauge"))
                            .prop(SharedString("label"),
                                  reactive::Reactive<ops::JsonValue>(std::make_shared<std::function<ops::JsonValue()>>(
                                      [label] { return ops::JsonValue{kiv_core::element::Json(label.get())}; })))
                            .into_element();
            // The level is driven by the animation graph, as a script's animated "$" prop is.
            auto live = level.live();
            node.attrs.mut().props.push_back(ops::Prop(ops::prop::ComponentNumber{
                ops::NamedAnimated{SharedString("level"), ops::AnimatedRef{(*live)->id(), 0}}}));
            node.attrs.mut().live.push_back(std::move(*live));
            node.attrs.mut().target = *gauge.target();
            node.style.number(StyleKey::Width, 120);
            node.style.number(StyleKey::Height, 40);
            return node;
        };
        auto missing = [] {
            auto n = kiv_core::element::host::NativeView(SharedString("Missing")).into_element();
            n.style.number(StyleKey::Height, 10);
            return n;
        };
        return builder::View()
            .style_with([](kiv_core::element::style::StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .child(kiv_core::element::flow::when([shown] { return shown.get(); }, make_gauge))
            .child(missing())
            .child(missing());
    }
};

StageOptions gauge_window() {
    StageOptions options;
    options.width = 300;
    options.height = 200;
    return options;
}

class NativeHosts : public ::testing::Test {
protected:
    void SetUp() override {
        CALLS.clear();
        SIDE = &side;
        native_hosts_set_components(&register_gauge);
    }
    void TearDown() override {
        native_hosts_set_components(nullptr);
        SIDE = nullptr;
    }
    GaugeSide side;
};

size_t calls_starting_with(const std::vector<std::string>& list, std::string_view prefix) {
    return size_t(std::count_if(list.begin(), list.end(), [&](const std::string& s) { return s.starts_with(prefix); }));
}

TEST_F(NativeHosts, ARegisteredComponentTakesPropsCommandsAndAnimatedValuesThroughTheEngine) {
    kiv_core::log::Capture log;
    AppStage stage(component::Root::of<GaugePage>([] { return component::NoProps{}; }), gauge_window());
    ASSERT_TRUE(stage.started()) << stage.listing();

    // The gauge's node is mounted as a native node hosting the component's view, 120 × 40.
    auto mounted = stage.mounted();
    auto gauge = std::find_if(mounted.begin(), mounted.end(), [](const MountedView& v) {
        return v.kind == view::ViewKind::Native && v.frame.width == 120;
    });
    ASSERT_NE(gauge, mounted.end()) << stage.listing();
    EXPECT_EQ(gauge->frame.height, 40) << stage.listing();
    auto node_view = native_hosts_node_view(stage, gauge->id);
    ASSERT_TRUE(node_view);
    ASSERT_EQ(node_view->subviews().size(), 1u) << "the component's own view is hosted in its node";
    EXPECT_EQ(node_view->subviews()[0]->frame().width, 120);
    EXPECT_TRUE(native_hosts_has_component(stage, gauge->id));

    ASSERT_GE(CALLS.size(), 2u);
    EXPECT_EQ(CALLS[0], "made");
    EXPECT_EQ(calls_starting_with(CALLS, "prop label=\"one\""), 1u) << fmt::format("{}", fmt::join(CALLS, "\n"));

    // Two nodes name a component nobody registered: one warning, for scripts to see.
    EXPECT_EQ(log.messages("js"),
              std::vector<std::string>{"no native component is registered as `Missing`: it renders an empty view"});

    // A changed prop reaches the component, once.
    CALLS.clear();
    ASSERT_TRUE(native_hosts_change(stage, [&] {
        side.label.set("two");
    }));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(CALLS, std::vector<std::string>{"prop label=\"two\""});

    // A command sent to the node reaches the component with its arguments.
    CALLS.clear();
    ASSERT_TRUE(native_hosts_change(stage, [&] {
        side.gauge.send(ops::Command{ops::command::Native{SharedString("zoom"), kiv_core::element::Json{{"by", 2}}}});
    }));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(CALLS, std::vector<std::string>{"command zoom {\"by\":2}"});

    // An animation of the level delivers its values frame by frame, ending at its target.
    CALLS.clear();
    ASSERT_TRUE(native_hosts_change(stage, [&] {
        (void)side.level.timing(kiv_core::animation::ops::easing::Linear{}, 1, 100);
    }));
    for (int step = 0; step < 8; ++step) ASSERT_TRUE(stage.advance(Duration::from_millis(25)));
    ASSERT_GE(calls_starting_with(CALLS, "number level "), 2u) << fmt::format("{}", fmt::join(CALLS, "\n"));
    EXPECT_EQ(CALLS.back(), "number level 1.00");
    std::vector<std::string> numbers;
    for (const auto& c : CALLS)
        if (c.starts_with("number level ")) numbers.push_back(c);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "the level only rises";

    // The node goes: the component is dropped with it and gets nothing more.
    CALLS.clear();
    ASSERT_TRUE(native_hosts_change(stage, [&] {
        side.shown.set(false);
    }));
    ASSERT_TRUE(stage.settle());
    EXPECT_EQ(CALLS, std::vector<std::string>{"dropped"});
    EXPECT_FALSE(native_hosts_has_component(stage, gauge->id));
    EXPECT_EQ(log.messages("js").size(), 1u) << "the missing name is not reported again";
}

// --- the host table on its own ---

class NativeTable : public ::testing::Test {
protected:
    std::shared_ptr<view::KivView> make(uint32_t id, view::ViewKind kind) { return view::KivView::create(id, kind); }

    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_engine::driver::Inbox inbox = kiv_engine::driver::Inbox::make(clock);
    kiv_host::headless::HeadlessRunLoop run_loop{clock};
    native::NativeState state{[this]() -> std::optional<kiv_engine::driver::EngineControl> {
                                  if (!engine_running) return std::nullopt;
                                  return kiv_engine::driver::EngineControl(inbox.sender,
                                                                           std::make_shared<std::atomic<uint8_t>>(0));
                              },
                              [this](uint32_t node, ops::EventKind kind, ops::EventPayload payload) {
                                  sent.emplace_back(node, kind, std::move(payload));
                              },
                              run_loop};
    std::vector<std::tuple<uint32_t, ops::EventKind, ops::EventPayload>> sent;
    bool engine_running = true;
};

// A component whose command deletes its own node, as a component that closes itself would.
class SelfClosing final : public native::NativeComponent {
public:
    explicit SelfClosing(native::NativeState& state) : m_state(state) { CALLS.push_back("made"); }
    ~SelfClosing() override { CALLS.push_back("dropped"); }
    std::shared_ptr<view::NativeView> view() override { return nullptr; }
    void set_prop(std::string_view, const std::optional<kiv_core::element::Json>&) override {}
    void command(std::string_view name, const kiv_core::element::Json&) override {
        CALLS.push_back(fmt::format("command {}", name));
        m_state.deleted(9);
        CALLS.push_back("deleted while running");
    }
    void set_animated_number(std::string_view, double) override {}
    void set_animated_color(std::string_view, uint32_t) override {}

private:
    native::NativeState& m_state;
};

TEST_F(NativeTable, AComponentWhoseNodeWentDuringACallIsDroppedAfterIt) {
    CALLS.clear();
    view::NativeViewTable table;
    table.add("Closing", [this](native::ComponentContext) { return std::make_unique<SelfClosing>(state); });
    state.set_components(std::move(table.components));
    auto v = make(9, view::ViewKind::Native);
    state.create(*v);
    state.component(*v, "Closing");
    ASSERT_TRUE(state.has_component(9));
    state.command(*v, ops::Command{ops::command::Native{SharedString("close"), {}}});
    EXPECT_EQ(CALLS, (std::vector<std::string>{"made", "command close", "deleted while running", "dropped"}));
    EXPECT_TRUE(state.hosts().empty());
}

TEST_F(NativeTable, HostsFollowTheirNodesKindsAndReplacements) {
    CALLS.clear();
    view::NativeViewTable table;
    register_gauge(table);
    state.set_components(std::move(table.components));

    // Plain kinds never get a host; each native kind gets its own.
    for (auto kind : {view::ViewKind::View, view::ViewKind::Text, view::ViewKind::Image, view::ViewKind::Canvas})
        state.create(*make(2, kind));
    EXPECT_TRUE(state.hosts().empty());
    const std::pair<view::ViewKind, size_t> kinds[] = {
        {view::ViewKind::WebView, 0}, {view::ViewKind::Video, 1}, {view::ViewKind::Native, 2}};
    for (auto [kind, index] : kinds) {
        auto v = make(3, kind);
        state.create(*v);
        ASSERT_EQ(state.hosts().count(3), 1u);
        EXPECT_EQ(state.hosts().at(3).index(), index) << int(kind);
    }

    // A second create for a node with a component tears the first host down before the new one is used.
    auto v = make(4, view::ViewKind::Native);
    state.create(*v);
    state.component(*v, "Gauge");
    state.create(*v);
    EXPECT_EQ(CALLS, (std::vector<std::string>{"made", "dropped"}));
    EXPECT_FALSE(state.has_component(4));
    // A command for the now empty host, and for a node without any host, does nothing.
    EXPECT_TRUE(state.command(*v, ops::Command{ops::command::Native{SharedString("zoom"), {}}}));
    EXPECT_TRUE(state.command(*make(40, view::ViewKind::Native), ops::Command{ops::command::Seek{2}}));
    EXPECT_FALSE(state.command(*v, ops::Command{ops::command::Focus{}})) << "not a native command";
    EXPECT_EQ(CALLS.size(), 2u);

    // Props of the other kind are dropped with a debug line.
    kiv_core::log::set_max_level(kiv_core::log::Level::Debug);
    kiv_core::log::Capture log;
    kiv_core::mount::NativeProps video;
    video.video = true;
    state.props(*make(3, view::ViewKind::Native), video);
    kiv_core::log::set_max_level(kiv_core::log::Level::Info);
    EXPECT_EQ(log.messages("kiv_platform_macos::native"),
              std::vector<std::string>{"native: props for a view of another kind"});

    // The engine not running: a named component is not made, and nothing is said.
    engine_running = false;
    CALLS.clear();
    state.component(*make(5, view::ViewKind::Native), "Gauge");
    EXPECT_TRUE(CALLS.empty());

    state.clear();
    EXPECT_TRUE(state.hosts().empty());
}

TEST_F(NativeTable, MissingNamesAreReportedOncePerRegistry) {
    kiv_core::log::Capture log;
    auto v = make(6, view::ViewKind::Native);
    state.create(*v);
    state.component(*v, "Chart");
    state.component(*v, "Chart");
    state.component(*v, "chart");  // names match exactly
    EXPECT_EQ(log.messages("js").size(), 2u);
    state.set_components({});
    state.component(*v, "Chart");
    EXPECT_EQ(log.messages("js"), (std::vector<std::string>{
                                      "no native component is registered as `Chart`: it renders an empty view",
                                      "no native component is registered as `chart`: it renders an empty view",
                                      "no native component is registered as `Chart`: it renders an empty view"}));
}

TEST_F(NativeTable, TheApplicationSetsTheDownloadsDirectoryAndTheRules) {
    // Before the application is loaded: default rules, not kept, and no downloads.
    auto first = state.access();
    EXPECT_NE(first, state.access());
    EXPECT_FALSE(state.downloads());

    const std::pair<std::string, std::string> ids[] = {
        {"dev.kiv.reader", "dev.kiv.reader"}, {"", "default"}, {"a/b", "default"}, {"..", "default"},
        {".", "default"}, {"a\\b", "default"}, {std::string("a\0b", 3), "default"}};
    for (const auto& [id, dir] : ids) {
        state.set_app({id, std::filesystem::path("/data"), nullptr, nullptr});
        EXPECT_EQ(state.downloads(), std::filesystem::path("/data") / dir / "downloads") << id;
    }
    auto rules = std::make_shared<const kiv_core::access::Access>();
    state.set_app({"x", std::nullopt, rules, nullptr});
    EXPECT_FALSE(state.downloads());
    EXPECT_EQ(state.access(), rules);
}

TEST_F(NativeTable, AWebNodeWithoutAWebViewStaysEmptyAndStillAnswersEvaluations) {
    // Where no display is, the web engine cannot start.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    kiv_core::log::Capture log;
    auto v = make(7, view::ViewKind::WebView);
    state.create(*v);
    kiv_core::mount::NativeProps web;
    state.props(*v, web);
    state.props(*v, web);
    if (native::webkit()) GTEST_SKIP() << "the web engine started earlier in this process";
    // The engine is looked for once; a record it could not show is not kept, so the next one tries again.
    EXPECT_EQ(log.messages("kiv_platform_macos::native"), std::vector<std::string>{"cannot load libwebkit2gtk-4.1.so.0"});
    EXPECT_FALSE(std::get<native::WebHost>(state.hosts().at(7)).props());
    EXPECT_FALSE(std::get<native::WebHost>(state.hosts().at(7)).has_page());
    // Only the evaluation is answered: the engine waits for it. Its cancel and the other commands need a page.
    state.command(*v, ops::Command{ops::command::Evaluate{3, "1 + 1"}});
    state.command(*v, ops::Command{ops::command::CancelEvaluate{3}});
    state.command(*v, ops::Command{ops::command::Reload{}});
    state.command(*v, ops::Command{ops::command::PostMessage{"hi"}});
    ASSERT_EQ(sent.size(), 1u);
    const auto& [node, kind, payload] = sent[0];
    EXPECT_EQ(node, 7u);
    EXPECT_EQ(kind, ops::EventKind::WebEvaluation);
    ASSERT_TRUE(payload.field("id") && payload.field("data"));
    EXPECT_EQ(payload.field("id")->as_number(), 3.0);
    EXPECT_EQ(*payload.field("data")->as_text(),
              R"({"status":"error","code":"ERR_KIV_WEBVIEW_ABORTED","message":"the web view went away"})");

    // An evaluation for a node that is no web view gets nothing.
    auto other = make(8, view::ViewKind::Native);
    state.create(*other);
    state.command(*other, ops::Command{ops::command::Evaluate{4, "x"}});
    EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
