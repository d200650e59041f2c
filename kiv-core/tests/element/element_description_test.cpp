// Element descriptions as a whole: the order of every fixed-field change of the attribute diff,
// the fields the diff leaves to the engine, attribute equality, every list setting's diff, and
// the small constructors.

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/style/patch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kiv_core::element::builder {
namespace {

using namespace ops;

std::vector<Prop> description_diff(const Attrs& n, const Attrs& o) {
    std::vector<Prop> out;
    Attrs::changes(n, o, out);
    return out;
}

// The variant names of a diff, with the inner name for the two grouped properties.
std::vector<std::string> description_names(const std::vector<Prop>& props) {
    std::vector<std::string> out;
    for (const Prop& p : props) {
        std::string name(p.variant_name());
        if (auto a = get_if<prop::Accessibility>(&p)) name += "." + std::string(a->value.variant_name());
        if (auto n = get_if<prop::Native>(&p)) name += "." + std::string(n->value.variant_name());
        out.push_back(name);
    }
    return out;
}

TEST(AttrsDiffOrder, EveryFixedFieldInItsStepOrderThenResetsThenAdditions) {
    Attrs old_a;
    old_a.props = {Prop(prop::Elevation{1.0f})};
    Attrs n;
    // Set in reverse step order: the output order must not follow assignment order.
    n.props = {Prop(prop::Focusable{true})};
    n.projected_data = {"row"};
    n.projected_states = 64;
    n.builder_toggle = 1;
    n.selectable = true;
    n.builder_edges_second = Edges4{1, 1, 1, 1};
    n.builder_edges = Edges4{2, 2, 2, 2};
    n.src = asset::ImageSrc::from_uri(SharedString("a.png"));
    n.builder_flag = 3;
    n.accessibility_value = AccessibilityValue{0.0f, 1.0f, 0.5f, std::nullopt};
    n.accessibility_state.selected = true;
    n.role = static_cast<AccessibilityRole>(14);
    n.description = SharedString("d");
    n.hint = SharedString("h");
    n.label = SharedString("l");
    n.accessible = true;
    n.disabled = true;
    const auto out = description_names(description_diff(n, old_a));
    ASSERT_EQ(out.size(), 18u);
    const std::vector<std::string> expected = {
        description_names({Prop(prop::Native{NativeProp(native_prop::Disabled{true})})})[0],
        "Accessibility.Accessible",
        "Accessibility.Label",
        "Accessibility.Hint",
        "Accessibility.Description",
        "Accessibility.Role",
        "Accessibility.State",
        "Accessibility.Value",
        std::string(Prop(prop::PointerEventsOverride{0}).variant_name()),
        "Src",
        std::string(Prop(prop::ExtraPadding{}).variant_name()),
        std::string(Prop(prop::ExtraMargin{}).variant_name()),
        "Selectable",
        std::string(Prop(prop::ViewFlag{0}).variant_name()),
        "ProjectedStates",
        "ProjectedData",
        "Elevation",
        "Focusable",
    };
    EXPECT_EQ(out, expected);
}

TEST(AttrsDiffOrder, FieldsTheEngineAppliesItselfProduceNothing) {
    Attrs a, b;
    b.inline_style = std::make_shared<const ::kiv_core::style::StylePatch>();
    b.drawing = std::make_shared<const canvas::Drawing>();
    b.app_class = SharedString("p-4");
    b.live.push_back(nullptr);
    EXPECT_TRUE(description_diff(b, a).empty());
    EXPECT_FALSE(a == b);
}

TEST(AttrsDiffOrder, AccessibilityValueDiffersByPresenceNumbersAndTextContent) {
    struct Case {
        const char* what;
        std::optional<AccessibilityValue> a, b;
        bool differs;
    };
    const AccessibilityValue half{0.0f, 1.0f, 0.5f, std::nullopt};
    AccessibilityValue half_text = half;
    half_text.text = SharedString("half");
    AccessibilityValue half_text_static = half;
    half_text_static.text = SharedString::from_static("half");
    AccessibilityValue no_max = half;
    no_max.max.reset();
    AccessibilityValue nan_now = half;
    nan_now.now = NAN;
    const Case cases[] = {
        {"both unset", std::nullopt, std::nullopt, false},
        {"one side set", half, std::nullopt, true},
        {"a part goes unset", half, no_max, true},
        {"equal text in other storage", half_text, half_text_static, false},
        {"text differs", half_text, half, true},
        {"NaN never equals", nan_now, nan_now, true},
    };
    for (const Case& c : cases) {
        Attrs a, b;
        a.accessibility_value = c.a;
        b.accessibility_value = c.b;
        EXPECT_EQ(description_diff(a, b).size(), c.differs ? 1u : 0u) << c.what;
    }
}

TEST(AttrsEquality, DrawingsCompareByContent) {
    auto picture = [](uint32_t slot) {
        auto d = std::make_shared<canvas::Drawing>();
        d->slot(slot);
        return std::shared_ptr<const canvas::Drawing>(d);
    };
    Attrs a, b;
    a.drawing = picture(3);
    b.drawing = picture(3);
    EXPECT_TRUE(a == b);
    b.drawing = picture(4);
    EXPECT_FALSE(a == b);
    b.drawing = nullptr;
    EXPECT_FALSE(a == b);
    a.drawing = nullptr;
    EXPECT_TRUE(a == b);
}

TEST(AttrsEquality, ProjectedDataAndClassStringsCompareByContent) {
    std::string row = "row";
    Attrs a, b;
    a.projected_data = {"row"};
    b.projected_data = {SharedString(row)};
    a.app_class = SharedString::from_static("p-4");
    b.app_class = SharedString("p-4");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(description_diff(a, b).empty());
    b.projected_data.clear();
    auto out = description_diff(b, a);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(get<prop::ProjectedData>(out[0]).value.empty());
}

// One row per list setting: what setting it, changing it and clearing it send.
TEST(ListConfigDiff, EverySettingSetChangedAndCleared) {
    struct Case {
        const char* what;
        void (*set)(ListConfig&, int);
        // The property a change to `value` sends, checked by the case.
        bool (*check)(const Prop&, int value);
        int cleared;  // the value sent when the setting is cleared
    };
    const Case cases[] = {
        {"estimated_item_size", [](ListConfig& c, int v) { c.estimated_item_size = float(v); },
         [](const Prop& p, int v) { return get<prop::EstimatedItemSize>(p).value == float(v); }, 50},
        {"num_columns", [](ListConfig& c, int v) { c.num_columns = uint32_t(v); },
         [](const Prop& p, int v) { return get<prop::NumColumns>(p).value == uint32_t(v); }, 1},
        {"horizontal", [](ListConfig& c, int v) { c.horizontal = v != 0; },
         [](const Prop& p, int v) { return get<prop::Horizontal>(p).value == (v != 0); }, 0},
        {"inverted", [](ListConfig& c, int v) { c.inverted = v != 0; },
         [](const Prop& p, int v) { return get<prop::Inverted>(p).value == (v != 0); }, 0},
        {"scrollbar", [](ListConfig& c, int v) { c.scrollbar = v != 0; },
         [](const Prop& p, int v) {
             return get<prop::Scrollbar>(p).value.kind ==
                    (v != 0 ? ScrollbarSetting::Kind::Default : ScrollbarSetting::Kind::Hidden);
         },
         1},
        {"content_style",
         [](ListConfig& c, int v) { c.content_style = std::array<float, 6>{float(v), 0, 0, 0, 0, 0}; },
         [](const Prop& p, int v) { return get<prop::ContentStyle>(p).value.top == float(v); }, 0},
        {"maintain_visible_content_position",
         [](ListConfig& c, int v) { c.maintain_visible_content_position = float(v); },
         [](const Prop& p, int v) {
             auto& value = get<prop::MaintainVisibleContentPosition>(p).value;
             return v < 0 ? !value.has_value() : value == float(v);
         },
         -1},
        {"alignment", [](ListConfig& c, int v) { c.alignment = uint8_t(v); },
         [](const Prop& p, int v) { return static_cast<int>(get<prop::Alignment>(p).value) == v; }, 0},
        {"viewport", [](ListConfig& c, int v) { c.viewport = uint8_t(v); },
         [](const Prop& p, int v) { return static_cast<int>(get<prop::Viewport>(p).value) == v; }, 0},
    };
    for (const Case& c : cases) {
        ListConfig none, one, two;
        c.set(one, 1);
        c.set(two, 0);
        std::vector<Prop> out;
        ListConfig::changes(one, none, out);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_TRUE(c.check(out[0], 1)) << c.what;
        out.clear();
        ListConfig::changes(two, one, out);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_TRUE(c.check(out[0], 0)) << c.what;
        out.clear();
        ListConfig::changes(one, one, out);
        EXPECT_TRUE(out.empty()) << c.what;
        ListConfig::changes(none, one, out);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_TRUE(c.check(out[0], c.cleared)) << c.what;
    }
}

TEST(ListConfigDiff, ANanItemSizeIsSentEveryTime) {
    ListConfig c;
    c.estimated_item_size = NAN;
    std::vector<Prop> out;
    ListConfig::changes(c, c, out);
    ListConfig::changes(c, c, out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(ResolveOnce, ReactivePartsWithoutARuntimeAreAFatalError) {
    ElNode n = text(reactive::Reactive<SharedString>(
        std::make_shared<std::function<SharedString()>>([] { return SharedString("x"); })));
    try {
        n.resolve_once();
        FAIL() << "no fatal error";
    } catch (const Fatal& e) {
        EXPECT_EQ(e.message(),
                  "no reactive runtime: signals are used on the engine thread, while components run");
    }
}

struct Nothing {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_test::Nothing";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

TEST(Constructors, ImagesSlotsAndComponentElements) {
    reactive::Runtime rt;
    auto entered = rt.enter();
    ElNode fixed =
        image(reactive::Reactive<asset::ImageSrc>(asset::ImageSrc::from_uri(SharedString("a.png"))));
    EXPECT_EQ(fixed.tag, Tag::Image);
    ASSERT_TRUE(fixed.attrs->src);
    EXPECT_TRUE(fixed.binders.empty());

    auto uri = reactive::signal(SharedString("b.png"));
    ElNode bound = image(
        reactive::into_reactive<asset::ImageSrc>([uri] { return asset::ImageSrc::from_uri(uri.get()); }));
    EXPECT_FALSE(bound.attrs->src);
    ASSERT_EQ(bound.binders.size(), 1u);
    EXPECT_EQ(bound.resolved_attrs().src->uri.view(), "b.png");
    bound.resolve_once();
    EXPECT_EQ(bound.attrs->src->uri.view(), "b.png");

    ElNode slot = Slot{"trigger"}.element();
    EXPECT_EQ(slot.tag, Tag::View);
    ASSERT_TRUE(std::holds_alternative<kind::Slot>(slot.kind));
    EXPECT_EQ(std::get<kind::Slot>(slot.kind).name.view(), "trigger");
    EXPECT_EQ(slot.kind_index(), 1u);

    ElNode component = component::component_element<Nothing>(component::NoProps{});
    EXPECT_EQ(component.tag, Tag::View);
    EXPECT_EQ(component.kind_index(), 10u);
    auto& el = std::get<kind::Component>(component.kind).el;
    EXPECT_EQ(el.name, "kiv_test::Nothing");
    EXPECT_TRUE(el.events.empty());
    EXPECT_NE(el.props->get<component::NoProps>(), nullptr);
    EXPECT_EQ(el.spec()->name, "Nothing");
    EXPECT_EQ(keep(SharedString("k")).kind_index(), 12u);
}

}  // namespace
}  // namespace kiv_core::element::builder
