// The rule mark from "kiv/base/plot" as a script developer meets its props: values the decoders
// refuse are logged with the component and the prop named and leave the prop at its default, so
// the rules still draw; a base from a function of the row arrives through the engine's tasks.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

constexpr std::string_view SCRIPT_RULE_BUNDLE = R"(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { Plot, Rule } from "kiv/base/plot";

const rows = [{ v: 4, lo: 1 }, { v: 8, lo: 2 }, { v: 3, lo: 1 }, { v: 10, lo: 5 }, { v: 6, lo: 1 }];

function styled(style, mark) {
  const w = element("view");
  prop(w, "style", Object.assign({ position: "absolute", top: 0, left: 0, right: 0, bottom: 0 }, style));
  append(w, mark);
  return w;
}

function frame(child) {
  const f = element("view");
  prop(f, "style", { width: 240, height: 140, display: "grid", marginBottom: 20 });
  append(f, child);
  return f;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", paddingLeft: 40, paddingTop: 10 });
  append(page, frame(Plot({
    data: rows,
    xScale: { type: "band", paddingInner: 0.3 },
    yScale: { type: "linear", domain: [0, 10] },
    children: [
      styled({ stroke: "#dc2626", strokeWidth: 4 },
             Rule({ value: "v", base: true, scale: "y3", stagger: "half", inactiveOpacity: "dim", color: 7 })),
    ],
  })));
  append(page, frame(Plot({
    data: rows,
    xScale: { type: "band", paddingInner: 0.3 },
    yScale: { type: "linear", domain: [0, 10] },
    children: [styled({ stroke: "#16a34a", strokeWidth: 4 }, Rule({ value: "v", base: (row) => row.lo, scale: "y" }))],
  })));
  return page;
}

mount(Page);
)";

size_t script_rule_count(const kiv_host::canvas::Image& image, uint32_t argb, float from_y, float to_y) {
    const float scale = static_cast<float>(image.width()) / 320.0f;
    size_t n = 0;
    for (int y = static_cast<int>(from_y * scale); y < static_cast<int>(to_y * scale); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == argb) ++n;
    return n;
}

TEST(ScriptPlotRuleStage, RefusedPropsAreNamedAndTheRulesDrawWithTheirDefaults) {
    kiv_core::log::Capture capture;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(SCRIPT_RULE_BUNDLE);
    StageOptions options;
    options.width = 320;
    options.height = 340;
    options.name = "Rules";
    options.script = std::move(script);
    AppStage stage(component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto refused = capture.messages("kiv_js::protocol");
    for (const char* message : {
             "Rule.base: expected a number, a field name or a function of a row, got true",
             R"(Rule.scale: expected one of "y" | "y2", got "y3")",
             R"(Rule.stagger: expected a number, got "half")",
             R"(Rule.inactiveOpacity: expected a number, got "dim")",
             "Rule.color: expected a field name or a function of a row, got 7",
         })
        EXPECT_EQ(std::count(refused.begin(), refused.end(), message), 1) << message << "\n"
                                                                           << ::testing::PrintToString(refused);
    for (int i = 0; i < 5; ++i) (void)stage.advance(kiv_core::time::Duration::from_millis(50));
    const auto shot = stage.screenshot();
    ASSERT_TRUE(shot);
    // The first plot stands from y = 10 to 150, its rules from the default base 0 up to each value.
    EXPECT_GT(script_rule_count(*shot, 0xFFDC2626u, 10, 150), 400u) << "the rules with the defaults";
    EXPECT_GT(script_rule_count(*shot, 0xFFDC2626u, 140, 150), 20u) << "from the base 0 at the plot's foot";
    // The second from y = 170: rules from the function's bases, none reaching the foot.
    EXPECT_GT(script_rule_count(*shot, 0xFF16A34Au, 170, 310), 200u) << "the rules from the answered bases";
    EXPECT_EQ(script_rule_count(*shot, 0xFF16A34Au, 300, 310), 0u) << "no base at 0";
}

}  // namespace
}  // namespace kiv_platform_macos::testing
