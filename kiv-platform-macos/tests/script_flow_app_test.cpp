// Script control flow as a user meets it on the application stage: an error boundary showing its
// fallback for a child that throws, a retry that renders the child again, a press handler whose
// failure the boundary above it shows; and a long virtual list whose rows come in as it scrolls.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/pixel_diff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

constexpr std::string_view BOUNDARY_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount, ErrorBoundary } from "kiv";

const healthy = signal(false);

function Widget() {
  if (!healthy()) throw new Error("the widget broke");
  const t = element("text");
  prop(t, "style", { fontSize: 16, color: "#202020" });
  insert(t, "Widget works");
  return t;
}

function button(label, color, onPress) {
  const b = element("view");
  prop(b, "style", { width: 160, height: 44, marginTop: 12, alignItems: "center", justifyContent: "center",
                     backgroundColor: color });
  prop(b, "onPress", onPress);
  const t = element("text");
  prop(t, "style", { fontSize: 16, color: "#ffffff" });
  insert(t, label);
  append(b, t);
  return b;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", padding: 16, backgroundColor: "#f0f0f4" });
  // Each boundary fills a place of its own, so what it shows stays where it stands.
  const top = element("view");
  const bottom = element("view");
  append(page, top);
  append(page, bottom);
  insert(top, ErrorBoundary({
    children: () => Widget(),
    fallback: (error, reset) => {
      const box = element("view");
      prop(box, "style", { padding: 8, backgroundColor: "#fbe3e0" });
      const message = element("text");
      prop(message, "style", { fontSize: 16, color: "#b02020" });
      insert(message, "Failed: " + error.message);
      append(box, message);
      append(box, button("Retry", "#3c8c50", () => { healthy.set(true); reset(); }));
      return box;
    },
  }));
  insert(bottom, ErrorBoundary({
    children: () => button("Press me", "#285ac8", () => { throw new Error("the press failed"); }),
    fallback: (error) => {
      const t = element("text");
      prop(t, "style", { fontSize: 16, color: "#b02020", marginTop: 12 });
      insert(t, "Caught: " + error.message);
      return t;
    },
  }));
  return page;
}

mount(Page);
)";

std::shared_ptr<const kiv_engine::script::ScriptSource> flow_bundle(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    return script;
}

StageOptions flow_window(std::string_view source, float height = 360) {
    StageOptions options;
    options.width = 400;
    options.height = height;
    options.script = flow_bundle(source);
    return options;
}

TEST(ScriptFlowApp, AnErrorBoundaryShowsItsFallbackAndRetriesItsChildren) {
    AppStage stage(component::Root{}, flow_window(BOUNDARY_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(stage.texts(), (std::vector<std::string>{"Failed: the widget broke", "Retry", "Press me"})) << stage.listing();
    const char* shot = std::getenv("KIV_FLOW_SHOTS");
    if (shot) stage.screenshot_to(fmt::format("{}/boundary_fallback.png", shot));

    ASSERT_TRUE(stage.click_text("Retry")) << stage.listing();
    EXPECT_EQ(stage.texts(), (std::vector<std::string>{"Widget works", "Press me"})) << stage.listing();

    // The press handler throws: the boundary above its button shows the failure in its place.
    ASSERT_TRUE(stage.click_text("Press me")) << stage.listing();
    EXPECT_EQ(stage.texts(), (std::vector<std::string>{"Widget works", "Caught: the press failed"})) << stage.listing();
    if (shot) stage.screenshot_to(fmt::format("{}/boundary_caught.png", shot));
}

constexpr std::string_view LIST_BUNDLE = R"(
import { element, insert, prop, list } from "kiv:rt";
import { mount } from "kiv";

const items = Array.from({ length: 100000 }, (_, i) => ({ id: i, name: "Row " + i }));
globalThis.rendered = 0;

mount(() => list({
  each: items,
  style: { flexGrow: 1, backgroundColor: "#ffffff" },
  estimatedItemSize: 30,
  keyExtractor: (item) => item.id,
  children: (item, index) => {
    rendered++;
    const row = element("view");
    prop(row, "style", { height: 30, paddingLeft: 12, justifyContent: "center",
                         backgroundColor: index() % 2 ? "#f4f4f8" : "#ffffff" });
    const t = element("text");
    prop(t, "style", { fontSize: 14, color: "#202020" });
    insert(t, () => item().name);
    insert(row, t);
    return row;
  },
}));
)";

bool shows(const AppStage& stage, std::string_view text) {
    const auto texts = stage.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The frame of the view holding the first text view that shows `text` (the row the list's renderer
// made), in window content coordinates; none when no view shows it.
std::optional<kiv_host::geometry::Rect> row_frame(const AppStage& stage, std::string_view text) {
    const auto views = stage.mounted();
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].text != text) continue;
        for (size_t j = i; j-- > 0;)
            if (views[j].depth < views[i].depth) return views[j].frame;
        return std::nullopt;
    }
    return std::nullopt;
}

TEST(ScriptFlowApp, ALongListBringsRowsInAsItScrolls) {
    AppStage stage(component::Root{}, flow_window(LIST_BUNDLE, 300));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(shows(stage, "Row 0")) << stage.listing();
    EXPECT_FALSE(shows(stage, "Row 200")) << stage.listing();
    // Only rows near the viewport have content: far fewer text views than items.
    EXPECT_LT(stage.texts().size(), 100u) << stage.listing();
    // The rows stand one under the other, each as tall as its style asks and as wide as the list.
    for (int row = 0; row < 10; ++row) {
        const auto frame = row_frame(stage, fmt::format("Row {}", row));
        ASSERT_TRUE(frame) << row << "\n" << stage.listing();
        EXPECT_EQ(*frame, (kiv_host::geometry::Rect{0, 30.0 * row, 400, 30})) << row << "\n" << stage.listing();
        const auto text = stage.find_text(fmt::format("Row {}", row));
        EXPECT_GT(text->frame.width, 0) << stage.listing();
        EXPECT_GT(text->frame.height, 0) << stage.listing();
        EXPECT_GE(text->frame.y, frame->y);
        EXPECT_LE(text->frame.max_y(), frame->max_y());
    }
    auto top = stage.screenshot();
    const char* shot = std::getenv("KIV_FLOW_SHOTS");
    if (shot) stage.screenshot_to(fmt::format("{}/list_top.png", shot));
    auto match = kiv_host::testing::compare_to_reference(*top, "kiv-platform-macos/tests/reference/script_list_top.png",
                                                         {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;

    // Scrolled down by 200 rows: those rows are bound and shown, the first are gone from view.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(stage.wheel(200, 150, 0, -300));
    ASSERT_TRUE(stage.advance(kiv_core::time::Duration::from_millis(1000))) << stage.listing();
    EXPECT_TRUE(shows(stage, "Row 200")) << stage.listing();
    EXPECT_FALSE(shows(stage, "Row 0")) << stage.listing();
    EXPECT_LT(stage.texts().size(), 100u);
    // Row 200 stands inside the viewport, a row's height above Row 201.
    const auto at = row_frame(stage, "Row 200");
    ASSERT_TRUE(at) << stage.listing();
    EXPECT_EQ(at->width, 400) << stage.listing();
    EXPECT_EQ(at->height, 30) << stage.listing();
    EXPECT_GE(at->y, 0) << stage.listing();
    EXPECT_LE(at->max_y(), 300) << stage.listing();
    const auto next = row_frame(stage, "Row 201");
    ASSERT_TRUE(next) << stage.listing();
    EXPECT_EQ(next->y, at->y + 30) << stage.listing();
    auto scrolled = stage.screenshot();
    if (shot) stage.screenshot_to(fmt::format("{}/list_scrolled.png", shot));
    match = kiv_host::testing::compare_to_reference(*scrolled, "kiv-platform-macos/tests/reference/script_list_scrolled.png",
                                                    {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
}

}  // namespace
}  // namespace kiv_platform_macos::testing
