// The link: its props record (spec and decoders in table order, set by name and reset, held cells),
// its events, and the link running on the widget stage: "open" then "press" on a press, the target
// handed to the host only when it passes the URL check and the owner does not open links itself,
// nothing while disabled, its role and accessibility state, the hint's address line, membership of
// a toolbar's bar, and its look idle and with the hint open.

#include "kiv-base/kit/link_hint/link_hint.h"
#include "kiv-base/link/link.h"

#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/open_url/open_url.h"
#include "kiv-core/time/time.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv_base::link {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace state = kiv_core::classes::state;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::call::AnyValue;
using kiv_core::ops::AccessibilityRole;
using reactive::Signal;
using Text = std::optional<SharedString>;

class LinkRecord : public ::testing::Test {
protected:
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
};

TEST(LinkSpec, RowsFollowTheTableAndTheEventsComeOpenFirst) {
    component::TsTypes types;
    const auto rows = LinkProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (std::vector<std::string>{"href", "title", "openWith", "disabled", "current", "accessibilityLabel",
                                        "hitSlop", "children"}));
    for (const auto& row : rows) {
        EXPECT_TRUE(row.optional) << row.name;
        const bool children = row.name == "children";
        EXPECT_EQ(row.kind, children ? component::PropKind::Children : component::PropKind::Value) << row.name;
        EXPECT_EQ(bool(row.decode), !children) << row.name;
    }
    EXPECT_EQ(rows.back().ts, "JSX.Element");

    const auto spec = component::ComponentSpec::of<Link>();
    EXPECT_EQ(spec->name, "Link");
    EXPECT_EQ(spec->type_name, "kiv_base::link::Link");
    EXPECT_TRUE(spec->takes_children());
    EXPECT_TRUE(spec->methods.empty());
    EXPECT_EQ(kiv_base::testing::event_names(spec->events), (std::vector<std::string>{"open", "press"}));
    EXPECT_EQ(spec->events[0].param, "event");
    EXPECT_EQ(spec->events[1].ts, "void");
    EXPECT_EQ(spec->events[1].param, "value");
}

TEST(LinkSpec, DecodersTakeScriptValuesAndRefuseOthers) {
    component::TsTypes types;
    const auto rows = LinkProps::spec(types);
    ScriptValues js;
    for (size_t text_row : {0u, 1u, 5u}) {
        SCOPED_TRACE(rows[text_row].name);
        EXPECT_EQ(js.decoded<Text>(rows[text_row], R"("https://example.com/")"), Text("https://example.com/"));
        EXPECT_EQ(js.decoded<Text>(rows[text_row], "null"), std::make_optional(Text()));
    }
    EXPECT_EQ(js.decoded<LinkOpenWith>(rows[2], R"("app")"), LinkOpenWith::App);
    EXPECT_EQ(js.decoded<LinkOpenWith>(rows[2], R"("system")"), LinkOpenWith::System);
    const std::pair<const char*, const char*> refused[] = {
        {R"("System")", R"(expected one of "system" | "app", got "System")"},
        {"1", R"(expected one of "system" | "app", got 1)"},
        {R"("")", R"(expected one of "system" | "app", got "")"},
        {"null", R"(expected one of "system" | "app", got null)"},
    };
    for (const auto& [value, message] : refused) EXPECT_EQ(js.refusal(rows[2], value), message) << value;
    EXPECT_EQ(js.decoded<bool>(rows[4], "true"), true);
    EXPECT_EQ(js.refusal(rows[3], R"("yes")"), R"(expected a boolean, got "yes")");
    const auto top = js.decoded<Insets>(rows[6], R"({"top":2})");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->top, kiv_core::geometry::Points(2));
    EXPECT_EQ(js.refusal(rows[6], R"("wide")"),
              R"(expected a number or `{ top?, right?, bottom?, left? }`, got "wide")");
}

TEST_F(LinkRecord, SetByNameTakesTheSevenValuePropsAndPutsDefaultsBack) {
    auto [owner, props] = reactive::create_root([] { return LinkProps::initial(); });
    struct SetCase {
        const char* name;
        AnyValue value;
        std::function<bool()> changed;
    };
    const SetCase cases[] = {
        {"href", AnyValue::of(Text("https://example.com/")), [&] { return props.href.get_untracked().has_value(); }},
        {"title", AnyValue::of(Text("Example")), [&] { return props.title.get_untracked().has_value(); }},
        {"current", AnyValue::of(true), [&] { return props.current.get_untracked(); }},
        {"hitSlop", AnyValue::of(Insets{kiv_core::geometry::Points(3), kiv_core::geometry::Points(3),
                                        kiv_core::geometry::Points(3), kiv_core::geometry::Points(3)}),
         [&] { return props.hit_slop.get_untracked().top == kiv_core::geometry::Points(3); }},
        {"openWith", AnyValue::of(LinkOpenWith::App),
         [&] { return props.open_with.get_untracked() == LinkOpenWith::App; }},
        {"disabled", AnyValue::of(true), [&] { return props.disabled.get_untracked(); }},
        {"accessibilityLabel", AnyValue::of(Text("Example site")),
         [&] { return props.accessibility_label.get_untracked().has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.changed());
        EXPECT_EQ(props.set(c.name, c.value), true);
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(props.set(c.name, c.value), false);
        EXPECT_EQ(props.set(c.name, std::nullopt), true);
        EXPECT_FALSE(c.changed());
    }
    for (const char* unknown : {"children", "onOpen", "Href", "role"}) {
        const auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    props.set("openWith", AnyValue::of(LinkOpenWith::App));
    const auto wrong = props.set("openWith", AnyValue::of(std::string("app")));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "`openWith`: a value of another type");
    EXPECT_EQ(props.open_with.get_untracked(), LinkOpenWith::App);
    owner.dispose();
}

TEST_F(LinkRecord, ChildrenHeldCellsAndUpdatesGoThroughEveryCell) {
    auto [owner, props] = reactive::create_root([] { return LinkProps::initial(); });
    props.set_children(true);
    EXPECT_TRUE(props.children.get_untracked().present);
    auto newer = reactive::create_root([] {
                     auto p = LinkProps::initial();
                     p.href = Prop<Text>(Text("https://example.org/"));
                     p.open_with = Prop<LinkOpenWith>(LinkOpenWith::App);
                     p.current = Prop<bool>(true);
                     return p;
                 }).second;
    props.update_from(newer);
    EXPECT_EQ(props.href.get_untracked(), Text("https://example.org/"));
    EXPECT_EQ(props.open_with.get_untracked(), LinkOpenWith::App);
    EXPECT_TRUE(props.current.get_untracked());
    const LinkProps held = props.held();
    EXPECT_EQ(held.href.mode(), kiv_core::element::PropMode::Held);
    EXPECT_EQ(held.children.mode(), kiv_core::element::PropMode::Held);
    EXPECT_EQ(held.open_with.get_untracked(), LinkOpenWith::App);
    owner.dispose();
}

TEST(LinkEvents, OpenCarriesTheTargetAndPressNothing) {
    ScriptValues js;
    const LinkEvent open(LinkEvent::Kind::Open, SharedString("https://example.com/a?b=c"));
    EXPECT_EQ(open.name(), "open");
    EXPECT_EQ(js.data(open), R"({"href":"https://example.com/a?b=c"})");
    const LinkEvent press(LinkEvent::Kind::Press);
    EXPECT_EQ(press.name(), "press");
    EXPECT_EQ(js.data(press), "undefined");
}

// --- on the widget stage ---

// The owner's side: the signals it binds the link's props to, made on the engine thread.
struct LinkOwner {
    struct Cells {
        Signal<Text> href;
        Signal<Text> title;
        Signal<LinkOpenWith> open_with;
        Signal<bool> disabled;
        Signal<bool> current;
    };
    std::shared_ptr<std::optional<Cells>> cells = std::make_shared<std::optional<Cells>>();
    Text href = Text("https://example.com/");
    Text title;

    WidgetStage::Build build() const {
        auto slot = cells;
        return [slot, href = href, title = title](const Notes& notes) -> builder::ElNode {
            Cells made{Signal<Text>::new_(href), Signal<Text>::new_(title),
                       Signal<LinkOpenWith>::new_(LinkOpenWith::System), Signal<bool>::new_(false),
                       Signal<bool>::new_(false)};
            *slot = made;
            auto props = LinkProps::initial();
            props.href = Prop<Text>(reactive::reactive_of<Text>(made.href));
            props.title = Prop<Text>(reactive::reactive_of<Text>(made.title));
            props.open_with = Prop<LinkOpenWith>(reactive::reactive_of<LinkOpenWith>(made.open_with));
            props.disabled = Prop<bool>(reactive::reactive_of<bool>(made.disabled));
            props.current = Prop<bool>(reactive::reactive_of<bool>(made.current));
            props.accessibility_label = Prop<Text>(Text("Example site"));
            auto element = component::ComponentElement<Link>(std::move(props))
                               .on_event(builder::Listener<LinkEvent>::of_event([notes](const LinkEvent& e) {
                                   notes.add(e.kind == LinkEvent::Kind::Open
                                                 ? fmt::format("open {}", e.href.view())
                                                 : std::string(e.name()));
                               }))
                               .into_element();
            element.children.push_back(builder::Text("Example")
                                           .test_id("label")
                                           .app_class(SharedString("text-sm text-[#1d4ed8] underline")));
            return element;
        };
    }
    const Cells& operator*() const { return **cells; }
};

// The link's own view: the nearest view above its label.
std::optional<kiv_base::testing::WidgetView> link_view(const WidgetStage& stage) {
    const auto views = stage.views();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].test_id != "label") continue;
        for (size_t j = i; j-- > 0;)
            if (views[j].depth < views[i].depth) return views[j];
    }
    return std::nullopt;
}

std::vector<std::string> asked_urls(WidgetStage& stage) { return stage.app().services().system.asked_urls(); }

TEST(LinkStage, APressReportsOpenThenPressAndOpensAnAllowedTargetOnce) {
    LinkOwner owner;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto cells = *owner;

    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open https://example.com/", "press"}));
    EXPECT_EQ(asked_urls(stage), std::vector<std::string>{"https://example.com/"});

    // The target goes unchanged, as it is at the press.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([cells] { cells.href.set(Text("https://EXAMPLE.com/a/../b?q=1#top")); }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open https://EXAMPLE.com/a/../b?q=1#top", "press"}));
    EXPECT_EQ(asked_urls(stage),
              (std::vector<std::string>{"https://example.com/", "https://EXAMPLE.com/a/../b?q=1#top"}));

    // The owner opens links itself: the same events, nothing asked of the host.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([cells] { cells.open_with.set(LinkOpenWith::App); }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open https://EXAMPLE.com/a/../b?q=1#top", "press"}));
    EXPECT_EQ(asked_urls(stage).size(), 2u);

    // Without a target only the press is reported.
    stage.clear_notes();
    ASSERT_TRUE(stage.change([cells] {
        cells.open_with.set(LinkOpenWith::System);
        cells.href.set(std::nullopt);
    }));
    ASSERT_TRUE(stage.click("label"));
    EXPECT_EQ(stage.notes(), std::vector<std::string>{"press"});
    EXPECT_EQ(asked_urls(stage).size(), 2u);
}

// Targets the URL check refuses are reported to the owner but never reach the host; the check says
// why.
TEST(LinkStage, ARefusedTargetIsReportedButNotOpened) {
    LinkOwner owner;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto cells = *owner;
    const std::string refused[] = {
        "javascript:alert(1)",
        "https://example.com/a b",
        "https://example.com/a\nb",
        "file:///etc/passwd",
        "https://example.com/" + std::string(kiv_core::open_url::MAX_URL_BYTES, 'a'),
    };
    for (const std::string& target : refused) {
        SCOPED_TRACE(target.substr(0, 40));
        const std::string shown = target.substr(0, 40);
        const auto reason = kiv_core::open_url::check_url(target);
        ASSERT_FALSE(reason);
        EXPECT_FALSE(reason.error().empty());
        stage.clear_notes();
        ASSERT_TRUE(stage.change([cells, target] { cells.href.set(Text(SharedString(target))); }));
        ASSERT_TRUE(stage.click("label"));
        EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open " + target, "press"}));
        EXPECT_TRUE(asked_urls(stage).empty());
    }
}

TEST(LinkStage, RoleStateAndDisabledFollowThePropsWithoutANewView) {
    LinkOwner owner;
    WidgetStage stage(owner.build());
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto cells = *owner;
    struct AccessCase {
        const char* name;
        std::function<void()> change;
        std::optional<uint8_t> current;
        bool disabled;
    };
    const AccessCase cases[] = {
        {"at first", [] {}, std::nullopt, false},
        {"current", [cells] { cells.current.set(true); }, uint8_t(1), false},
        {"disabled too", [cells] { cells.disabled.set(true); }, uint8_t(1), true},
        {"neither", [cells] { cells.current.set(false); cells.disabled.set(false); }, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(stage.change(c.change));
        const auto link = link_view(stage);
        ASSERT_TRUE(link) << stage.listing();
        EXPECT_EQ(link->access.role, AccessibilityRole::Link) << stage.listing();
        EXPECT_EQ(link->access.state.current, c.current) << stage.listing();
        EXPECT_FALSE(link->access.state.selected);
        EXPECT_FALSE(link->access.state.checked);
        EXPECT_FALSE(link->access.state.pressed);
        EXPECT_FALSE(link->access.state.expanded);
        EXPECT_EQ(bool(link->states & state::DISABLED), c.disabled) << stage.listing();
        ASSERT_TRUE(link->access.label) << stage.listing();
        EXPECT_EQ(link->access.label->view(), "Example site");

        stage.clear_notes();
        const size_t asked = asked_urls(stage).size();
        ASSERT_TRUE(stage.click("label"));
        if (c.disabled) {
            EXPECT_TRUE(stage.notes().empty());
            EXPECT_EQ(asked_urls(stage).size(), asked);
        } else {
            EXPECT_EQ(stage.notes(), (std::vector<std::string>{"open https://example.com/", "press"}));
            EXPECT_EQ(asked_urls(stage).size(), asked + 1);
        }
    }
}

// The texts of an element tree in tree order, read now (fixed texts and bound ones alike).
void texts_of(const builder::ElNode& node, std::vector<std::string>& out) {
    if (node.text_binder) out.emplace_back((*node.text_binder)().view());
    else if (node.text) out.emplace_back(node.text->view());
    for (const auto& child : node.children) texts_of(child, out);
}

// The hint's binding of whether it shows: false keeps it closed, none leaves it to the engine.
std::optional<std::optional<bool>> hint_open(const builder::ElNode& hint) {
    for (const auto& prop : hint.resolved_attrs().props)
        if (const auto* overlay = prop.get_if<kiv_core::ops::prop::Overlay>())
            if (const auto* open = overlay->value.get_if<kiv_core::ops::overlay_prop::HintOpen>()) return open->value;
    return std::nullopt;
}

std::vector<std::string> hint_texts(const builder::ElNode& hint) {
    std::vector<std::string> out;
    texts_of(hint, out);
    return out;
}

// The hint's three lines: the title (empty while blank), the address's origin whole and its rest
// cut in the middle to fit 64 characters; and closed for good while there is nothing to show.
TEST_F(LinkRecord, TheHintShowsTheOriginWholeAndTheRestCutInTheMiddle) {
    auto [owner, cells] = reactive::create_root([] {
        return std::make_pair(Signal<Text>::new_(Text("https://news.example.com/articles/2026/12/16/"
                                                       "a-very-long-title-about-links?ref=front#comments")),
                              Signal<Text>::new_(Text("  Links, explained  ")));
    });
    const Signal<Text> target = cells.first;
    const Signal<Text> title = cells.second;
    const auto hint = link_hint::link_hint([target] { return target.get(); }, [title] { return title.get(); });
    // 64 characters in all: the origin keeps its 24, the rest 39 around the ellipsis. The title
    // keeps its spaces.
    EXPECT_EQ(hint_texts(hint), (std::vector<std::string>{"  Links, explained  ", "https://news.example.com",
                                                          "/articles/2026/12/16\u2026?ref=front#comments"}));
    EXPECT_EQ(hint_open(hint), std::make_optional(std::optional<bool>()));
    struct Case {
        Text target;
        Text title;
        std::vector<std::string> texts;
        std::optional<bool> open;
    };
    const std::string host(80, 'h');
    const Case cases[] = {
        // A target starting "//" is a web address whose origin shows from the slashes on.
        {Text("//example.org/x"), Text("Example"), {"Example", "//example.org", "/x"}, std::nullopt},
        // A very long origin still leaves the rest 12 characters and the ellipsis.
        {Text(SharedString("https://" + host + ".com/abcdefghijklmnopqrstuvwxyz")), std::nullopt,
         {"", "https://" + host + ".com", "/abcde\u2026uvwxyz"}, std::nullopt},
        // A short address stays whole; a blank title shows nothing.
        {Text("mailto:someone@example.com"), Text(" \t "), {"", "mailto:", "someone@example.com"}, std::nullopt},
        // No target, or a blank one: nothing to show.
        {std::nullopt, Text("Example"), {"Example", "", ""}, false},
        {Text("   "), Text("Example"), {"Example", "", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target ? std::string(c.target->view()).substr(0, 40) : "none");
        target.set(c.target);
        title.set(c.title);
        EXPECT_EQ(hint_texts(hint), c.texts);
        EXPECT_EQ(hint_open(hint), std::make_optional(c.open));
    }
    owner.dispose();
}

TEST(LinkStage, IdleTheLinkLooksAsItsContentSays) {
    LinkOwner owner;
    owner.title = Text("Links, explained");
    WidgetStage stage(owner.build(), {.width = 520, .height = 140});
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto idle = stage.matches("link_idle");
    EXPECT_TRUE(idle) << idle.message;
    // The hint's texts are not mounted while it is closed.
    const auto views = stage.views();
    EXPECT_FALSE(std::any_of(views.begin(), views.end(), [](const auto& v) { return v.text == "https://example.com"; }))
        << stage.listing();
}

bool shows_text(const WidgetStage& stage, std::string_view text) {
    const auto views = stage.views();
    return std::any_of(views.begin(), views.end(), [&](const auto& v) { return v.text == text && !v.hidden; });
}

// The hint opens where the user rests on the link: under the pointer once its delay has run out
// (closing as the pointer leaves), and when the keyboard focuses the link. Its bubble shows the
// title and the address below the link.
TEST(LinkStage, TheHintOpensUnderTheRestingPointerAndOnKeyboardFocus) {
    LinkOwner owner;
    owner.title = Text("Links, explained");
    WidgetStage stage(owner.build(), {.width = 520, .height = 140});
    ASSERT_TRUE(stage.started()) << stage.listing();

    ASSERT_TRUE(stage.hover("label"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(400)));
    EXPECT_FALSE(shows_text(stage, "https://example.com")) << "not before its delay\n" << stage.listing();
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(100)));
    EXPECT_TRUE(shows_text(stage, "https://example.com")) << stage.listing();
    EXPECT_TRUE(shows_text(stage, "Links, explained")) << stage.listing();
    const auto label = stage.view("label");
    for (const auto& v : stage.views()) {
        if (v.text == "https://example.com") {
            EXPECT_GT(v.frame.y, label->frame.y + label->frame.height) << "below the link";
        }
    }
    auto open = stage.matches("link_hint_open");
    EXPECT_TRUE(open) << open.message;

    ASSERT_TRUE(stage.leave());
    EXPECT_FALSE(shows_text(stage, "https://example.com")) << "the pointer left\n" << stage.listing();

    // The keyboard needs no delay: the link holding focus shows where it leads.
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(link_view(stage)->states & kiv_core::classes::state::FOCUSED, kiv_core::classes::state::FOCUSED)
        << stage.listing();
    EXPECT_TRUE(shows_text(stage, "https://example.com")) << stage.listing();
}

// A disabled link keeps its hint closed under the pointer and the keyboard alike.
TEST(LinkStage, ADisabledLinkShowsNoHint) {
    LinkOwner owner;
    WidgetStage stage(owner.build(), {.width = 520, .height = 140});
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.change([&] { (*owner).disabled.set(true); }));
    ASSERT_TRUE(stage.hover("label"));
    ASSERT_TRUE(stage.app().advance(kiv_core::time::Duration::from_millis(600)));
    EXPECT_FALSE(shows_text(stage, "https://example.com")) << stage.listing();
}

// Links in a toolbar's bar: one Tab stop, arrows move between them, and a disabled bar disables
// them.
TEST(LinkStage, InABarLinksShareOneTabStopAndTheBarsDisabledFlag) {
    auto bar_disabled = std::make_shared<std::optional<Signal<bool>>>();
    WidgetStage stage([bar_disabled](const Notes& notes) {
        auto off = Signal<bool>::new_(false);
        *bar_disabled = off;
        roving::provide_bar(roving::Bar{
            roving::Roving::make(roving::BarKind::toolbar(kiv_core::geometry::Axis::Horizontal)),
            std::make_shared<std::optional<roving::OpenFn>>(), Prop<bool>(reactive::reactive_of<bool>(off)),
            roving::HORIZONTAL});
        std::vector<builder::ElNode> links;
        for (const char* name : {"A", "B", "C"}) {
            auto props = LinkProps::initial();
            props.href = Prop<Text>(Text(SharedString(fmt::format("https://example.com/{}", name))));
            props.open_with = Prop<LinkOpenWith>(LinkOpenWith::App);
            auto element = component::ComponentElement<Link>(std::move(props))
                               .app_class(SharedString("px-2 focus:bg-[#f59e0b]"))
                               .on_event(builder::Listener<LinkEvent>::of_event([notes, name](const LinkEvent& e) {
                                   notes.add(fmt::format("{} {}", name, e.name()));
                               }))
                               .into_element();
            element.children.push_back(builder::Text(name).test_id(name));
            links.push_back(std::move(element));
        }
        return builder::View().flex_row().gap(8).children(std::move(links)).into_element();
    });
    ASSERT_TRUE(stage.started()) << stage.listing();
    auto focused_label = [&]() -> std::string {
        const auto views = stage.views();
        for (size_t i = 0; i < views.size(); ++i) {
            if (!(views[i].states & state::FOCUSED)) continue;
            for (size_t j = i + 1; j < views.size() && views[j].depth > views[i].depth; ++j)
                if (views[j].test_id) return *views[j].test_id;
        }
        return "";
    };
    ASSERT_TRUE(stage.tab());
    EXPECT_EQ(focused_label(), "A") << stage.listing();
    ASSERT_TRUE(stage.key(kiv_host::window::key::RIGHT));
    EXPECT_EQ(focused_label(), "B") << stage.listing();
    ASSERT_TRUE(stage.key(kiv_host::window::key::RIGHT));
    EXPECT_EQ(focused_label(), "C") << stage.listing();
    EXPECT_TRUE(stage.notes().empty());

    ASSERT_TRUE(stage.click("B"));
    EXPECT_EQ(stage.notes(), (std::vector<std::string>{"B open", "B press"}));
    stage.clear_notes();
    const auto off = **bar_disabled;
    ASSERT_TRUE(stage.change([off] { off.set(true); }));
    ASSERT_TRUE(stage.click("B"));
    EXPECT_TRUE(stage.notes().empty());
    EXPECT_TRUE(asked_urls(stage).empty());
}

}  // namespace
}  // namespace kiv_base::link
