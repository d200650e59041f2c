// A script list of a thousand rows updated in place on the stage: a press that changes the label of
// every tenth row reaches the platform as exactly those hundred texts, and a press that hands the
// list the same values again changes nothing the platform shows.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/surface/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

constexpr std::string_view ROW_UPDATE_BUNDLE = R"js(
import { element, insert, prop, each } from "kiv:rt";
import { signal, mount } from "kiv";
function button(text, press) {
  const b = element("text");
  prop(b, "style", { fontSize: 14, height: 20, width: 120 });
  prop(b, "onPress", press);
  insert(b, text);
  return b;
}
const rows = signal(Array.from({ length: 1000 }, (_, i) => ({ id: i, label: "row " + i })));
let presses = 0;
mount(() => {
  const page = element("view");
  // Every tenth row gets a new label; the other rows are handed back as they were.
  insert(page, button("mark", () => {
    rows.set(rows().map((r, i) => i % 10 ? r : { id: r.id, label: r.label + " !" }));
    log("pressed", ++presses);
  }));
  // Every row a fresh record of the same values.
  insert(page, button("copy", () => {
    rows.set(rows().map((r) => ({ ...r })));
    log("pressed", ++presses);
  }));
  const list = element("view");
  insert(list, each(rows, (item) => {
    const row = element("view");
    prop(row, "style", { flexDirection: "row", height: 16 });
    const id = element("text");
    insert(id, () => String(item().id));
    const label = element("text");
    insert(label, () => item().label);
    insert(row, id);
    insert(row, label);
    return row;
  }, "index"));
  insert(page, list);
  return page;
});
)js";

// What every mounted text view shows, and the text record the platform holds for it: a text the
// engine sends replaces the record, so a record that stayed means no text came for that view.
struct ShownTexts {
    std::map<uint32_t, std::string> text;
    std::map<uint32_t, std::shared_ptr<const kiv_core::text::AttributedText>> record;
};

ShownTexts shown_texts(AppStage& stage) {
    ShownTexts out;
    for (const MountedView& v : stage.mounted())
        if (v.kind == view::ViewKind::Text) out.text[v.id] = v.text;
    for (const auto& [id, v] : stage.surface().mount().views())
        if (v && out.text.contains(id) && v->state().text) out.record[id] = v->state().text->text;
    return out;
}

// The views whose text changed from `before` to `after`, and those that were sent a text.
struct TextChanges {
    std::map<uint32_t, std::string> changed;
    size_t sent = 0;
};

TextChanges text_changes(const ShownTexts& before, const ShownTexts& after) {
    TextChanges out;
    for (const auto& [id, text] : after.text) {
        auto was = before.text.find(id);
        if (was == before.text.end() || was->second != text) out.changed[id] = text;
    }
    for (const auto& [id, record] : after.record) {
        auto was = before.record.find(id);
        if (was == before.record.end() || was->second != record) ++out.sent;
    }
    return out;
}

TEST(ScriptRowUpdateStage, APressSendsThePlatformOnlyTheTextsThatChanged) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(ROW_UPDATE_BUNDLE), dir,
                                        std::nullopt));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    ShownTexts before = shown_texts(stage);
    // Two buttons and two texts per row.
    ASSERT_EQ(before.text.size(), 2u + 2'000u);
    ASSERT_EQ(before.record.size(), before.text.size());

    struct Press {
        const char* button;
        // The label every tenth row shows after it; none: every row as it was.
        const char* suffix;
        size_t changed;
    };
    int presses = 0;
    for (const Press press : {Press{"mark", " !", 100}, Press{"copy", nullptr, 0}, Press{"mark", " ! !", 100},
                              Press{"copy", nullptr, 0}}) {
        SCOPED_TRACE(std::string(press.button) + " " + std::to_string(presses + 1));
        const uint64_t batches = stage.batches();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(stage.click_text(press.button));
        ASSERT_TRUE(services::console_reaches(stage, capture, "pressed " + std::to_string(++presses)))
            << services::console_text(capture);
        ASSERT_TRUE(stage.settle());
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const ShownTexts after = shown_texts(stage);
        const TextChanges changes = text_changes(before, after);
        EXPECT_EQ(changes.changed.size(), press.changed);
        EXPECT_EQ(changes.sent, press.changed);
        for (const auto& [id, text] : changes.changed) {
            EXPECT_TRUE(text.starts_with("row ")) << text;
            if (press.suffix) {
                EXPECT_TRUE(text.ends_with(press.suffix)) << text;
            }
        }
        if (press.changed > 0) {
            // Each row of a multiple of ten, and no other.
            for (int row = 0; row < 1000; row += 10)
                EXPECT_EQ(std::count_if(changes.changed.begin(), changes.changed.end(),
                                        [&](const auto& c) { return c.second == "row " + std::to_string(row) + press.suffix; }),
                          1)
                    << row;
        } else {
            // Nothing the platform shows moved: no batch was mounted at all.
            EXPECT_EQ(stage.batches(), batches);
        }
        std::printf("[ figure ] %s pressed: %zu of %zu texts sent to the platform, %zu changed, %.0f ms\n",
                    press.button, changes.sent, after.text.size(), changes.changed.size(), took);
        before = after;
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
