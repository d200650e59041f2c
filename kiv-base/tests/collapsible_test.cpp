// The collapsible: its props as scripts set them, and its content mounting and unmounting on the
// widget stage as `open` changes, at once or with the spring reveal on the engine's manual clock,
// with reduced motion from the desktop, and with many toggles inside one close leaving one timer.

#include "kiv-base/collapsible/collapsible.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/tests/controls_support.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kiv_base::collapsible {
namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::ScriptValues;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::TsTypes;
using kiv_core::time::Duration;

TEST(CollapsibleRecords, FourRowsAndBooleansOnlyForOpenAndReveal) {
    TsTypes types;
    const auto rows = CollapsibleProps::spec(types);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name + rows[1].name + rows[2].name + rows[3].name, "openrevealcontentchildren");
    EXPECT_EQ(rows[2].kind, PropKind::Slot);
    EXPECT_EQ(rows[3].kind, PropKind::Children);
    EXPECT_EQ(rows[2].ts, "JSX.Element");
    ScriptValues js;
    EXPECT_EQ(js.decoded<bool>(rows[0], "true"), true);
    EXPECT_EQ(js.refusal(rows[0], "\"yes\"").substr(0, 20), "expected a boolean, ");
    EXPECT_EQ(reveal_close_ms(), 264u);
    EXPECT_NEAR(reveal_spring().run_ms(), 264.506f, 0.01f);

    reactive::Runtime rt;
    auto entered = rt.enter();
    auto owner = reactive::create_root([] {
        CollapsibleProps props = CollapsibleProps::initial();
        EXPECT_EQ(props.set("open", AnyValue::of(true)), true);
        EXPECT_TRUE(props.open.get_untracked());
        EXPECT_EQ(props.set("open", AnyValue::of(SharedString("yes"))).error().message(),
                  "`open`: a value of another type");
        EXPECT_TRUE(props.open.get_untracked()) << "a refused value leaves the prop as it was";
        EXPECT_EQ(props.set("open", std::nullopt), true);
        EXPECT_FALSE(props.open.get_untracked()) << "taking the prop away closes";
        EXPECT_EQ(props.set("content", std::nullopt).error().message(), "unknown prop `content`");
        EXPECT_EQ(props.set("children", std::nullopt).error().message(), "unknown prop `children`");
        EXPECT_TRUE(props.set_slot("content", builder::Slot{"content"}));
        EXPECT_FALSE(props.set_slot("children", builder::Slot{"children"}));
    });
    owner.dispose();
}

// A collapsible whose `open` and `reveal` the test sets, with a header always shown and a content
// slot (unless left out).
struct Disclosure {
    bool with_content = true;
    bool open_at_start = false;
    bool reveal_at_start = true;
    std::shared_ptr<std::optional<reactive::Signal<bool>>> open = std::make_shared<std::optional<reactive::Signal<bool>>>();
    std::shared_ptr<std::optional<reactive::Signal<bool>>> reveal =
        std::make_shared<std::optional<reactive::Signal<bool>>>();

    WidgetStage::Build build() const {
        const Disclosure self = *this;
        return [self](const Notes&) {
            *self.open = reactive::Signal<bool>::new_(self.open_at_start);
            *self.reveal = reactive::Signal<bool>::new_(self.reveal_at_start);
            CollapsibleProps props = CollapsibleProps::initial();
            props.open = Prop<bool>(reactive::reactive_of<bool>(**self.open));
            props.reveal = Prop<bool>(reactive::reactive_of<bool>(**self.reveal));
            ElNode element = ComponentElement<Collapsible>(std::move(props)).into_element();
            element.children.push_back(builder::Text("Header").test_id("header").into_element());
            if (self.with_content) {
                builder::ElNode fill;
                fill.kind = builder::kind::Named{"content"};
                fill.children.push_back(builder::View()
                                            .test_id("content")
                                            .app_class(SharedString("w-20 h-10 bg-[#2563eb]"))
                                            .into_element());
                element.children.push_back(std::move(fill));
            }
            return element;
        };
    }
    bool set_open(WidgetStage& stage, bool to) const {
        const auto signal = *open;
        return stage.change([signal, to] { signal->set(to); });
    }
};

std::optional<uint32_t> content_id(const WidgetStage& stage) {
    const auto v = stage.view("content");
    if (!v) return std::nullopt;
    return v->id;
}

size_t engine_tasks(WidgetStage& stage) {
    size_t count = 0;
    EXPECT_TRUE(stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        count = kiv_core::element::ambient::executor()->task_count();
    }));
    return count;
}

TEST(CollapsibleOnStage, WithoutContentOnlyTheChildrenShowOpenOrNot) {
    Disclosure d;
    d.with_content = false;
    WidgetStage stage(d.build());
    ASSERT_TRUE(stage.started());
    EXPECT_TRUE(stage.view("header"));
    ASSERT_TRUE(d.set_open(stage, true));
    EXPECT_TRUE(stage.view("header"));
    EXPECT_FALSE(stage.view("content"));
}

// Each step changes `open` or moves the manual clock on; the content's mount follows. Reopening
// inside the close keeps the content mounted throughout; a close that runs its course unmounts it,
// and the next open mounts it again.
TEST(CollapsibleOnStage, TheRevealKeepsTheContentUntilTheCloseHasRun) {
    for (const bool reveal : {true, false}) {
        SCOPED_TRACE(reveal ? "reveal" : "no reveal");
        Disclosure d;
        d.reveal_at_start = reveal;
        WidgetStage stage(d.build());
        ASSERT_TRUE(stage.started());
        EXPECT_FALSE(content_id(stage));
        ASSERT_TRUE(d.set_open(stage, true));
        ASSERT_TRUE(content_id(stage)) << stage.listing();
        ASSERT_TRUE(d.set_open(stage, false));
        EXPECT_EQ(content_id(stage).has_value(), reveal);
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(200)));
        EXPECT_EQ(content_id(stage).has_value(), reveal) << "200 ms into the close";
        ASSERT_TRUE(d.set_open(stage, true));
        EXPECT_TRUE(content_id(stage));
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(300)));
        EXPECT_TRUE(content_id(stage)) << "the stale close found a newer change";
        ASSERT_TRUE(d.set_open(stage, false));
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(263)));
        EXPECT_EQ(content_id(stage).has_value(), reveal) << "263 ms into the close";
        ASSERT_TRUE(stage.app().advance(Duration::from_millis(1)));
        EXPECT_FALSE(content_id(stage)) << "264 ms: the close has run";
        ASSERT_TRUE(d.set_open(stage, true));
        EXPECT_TRUE(content_id(stage));
    }
}

// With the desktop's reduced motion on, the reveal mounts and unmounts at once.
TEST(CollapsibleOnStage, ReducedMotionShowsAndHidesAtOnce) {
    Disclosure d;
    WidgetStage stage(d.build());
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.app().set_reduce_motion(true));
    ASSERT_TRUE(d.set_open(stage, true));
    EXPECT_TRUE(content_id(stage));
    ASSERT_TRUE(d.set_open(stage, false));
    EXPECT_FALSE(content_id(stage));
}

// Made open, the content shows at its own height; switching the reveal on while open keeps it,
// inside the wrapper, and the next close keeps it mounted for the spring.
TEST(CollapsibleOnStage, MadeOpenAndTheRevealSwitchedOnLater) {
    Disclosure d;
    d.open_at_start = true;
    d.reveal_at_start = false;
    WidgetStage stage(d.build());
    ASSERT_TRUE(stage.started());
    const auto shown = stage.view("content");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->frame.height, 40);
    const auto reveal = *d.reveal;
    ASSERT_TRUE(stage.change([reveal] { reveal->set(true); }));
    const auto wrapped = stage.view("content");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->frame.height, 40);
    ASSERT_TRUE(d.set_open(stage, false));
    EXPECT_TRUE(stage.view("content"));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(264)));
    EXPECT_FALSE(stage.view("content"));
}

// A hundred thousand flips of `open` inside one close leave one pending close behind, which
// unmounts the content 264 ms after the last flip.
TEST(CollapsibleOnStage, ManyTogglesWithinTheDelayLeaveOneTimer) {
    Disclosure d;
    d.open_at_start = true;
    WidgetStage stage(d.build());
    ASSERT_TRUE(stage.started());
    const size_t before = engine_tasks(stage);
    const auto signal = *d.open;
    ASSERT_TRUE(stage.change([signal] {
        for (int i = 0; i < 100000; ++i) signal->set(i % 2 == 1);
        signal->set(false);
    }));
    EXPECT_LE(engine_tasks(stage), before + 1);
    EXPECT_TRUE(stage.view("content"));
    ASSERT_TRUE(stage.app().advance(Duration::from_millis(264)));
    EXPECT_FALSE(stage.view("content"));
    EXPECT_EQ(engine_tasks(stage), before);
}

}  // namespace
}  // namespace kiv_base::collapsible
