// A script's keyed list reordered on the application stage: reversing forty rows sends forty
// moves under one parent, which the engine places as one run; the mounted views, their frames and
// a later single move come out as moves one by one would leave them. Rows the engine cannot place
// as a run (each stacked above its siblings) take the moves one by one, to the same order.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_platform_macos::testing {
namespace {

constexpr std::string_view ROWS_BUNDLE = R"(
import { element, insert, append, prop, each } from "kiv:rt";
import { signal, mount } from "kiv";

const rows = signal(Array.from({ length: 40 }, (_, i) => ({ id: i, label: "row " + i })));
function button(label, run) {
  const b = element("view");
  prop(b, "style", { width: 80, height: 20, backgroundColor: "#3c8c50" });
  prop(b, "onPress", run);
  const t = element("text");
  insert(t, label);
  append(b, t);
  return b;
}
mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "row" });
  const bar = element("view");
  append(bar, button("Reverse", () => rows.set(rows().slice().reverse())));
  append(bar, button("Last first", () => { const r = rows().slice(); rows.set([r[r.length - 1], ...r.slice(0, -1)]); }));
  append(page, bar);
  const list = element("view");
  prop(list, "style", { width: 100 });
  insert(list, each(rows, (item) => {
    const row = element("text");
    prop(row, "style", Object.assign({ height: 10, fontSize: 8 }, globalThis.rowStyle));
    insert(row, () => item().label);
    return row;
  }, (item) => item.id));
  append(page, list);
  return page;
});
)";

// The rows' labels in mounted order, each checked to sit 10 points below the one before.
std::vector<std::string> rows_shown(AppStage& stage) {
    std::vector<std::string> out;
    float y = -1;
    for (const auto& v : stage.mounted()) {
        if (v.text.rfind("row ", 0) != 0) continue;
        if (!out.empty()) {
            EXPECT_FLOAT_EQ(v.frame.y, y + 10) << v.text;
        }
        y = v.frame.y;
        out.push_back(v.text);
    }
    return out;
}

std::vector<std::string> labels(std::vector<int> order) {
    std::vector<std::string> out;
    for (int i : order) out.push_back("row " + std::to_string(i));
    return out;
}

TEST(ScriptKeyedReorderStage, AReversedListMountsItsRowsInTheNewOrderAndMovesOnAfter) {
    for (const char* rows_style : {"{}", "{ zIndex: 1 }"}) {
        SCOPED_TRACE(rows_style);
        StageOptions options;
        options.width = 200;
        options.height = 420;
        auto script = std::make_shared<kiv_engine::script::ScriptSource>();
        script->bundle =
            "globalThis.rowStyle = " + std::string(rows_style) + ";\n" + std::string(ROWS_BUNDLE);
        options.script = std::move(script);
        AppStage stage(kiv_core::element::component::Root{}, std::move(options));
        ASSERT_TRUE(stage.started()) << stage.listing();
        std::vector<int> order;
        for (int i = 0; i < 40; ++i) order.push_back(i);
        EXPECT_EQ(rows_shown(stage), labels(order));

        ASSERT_TRUE(stage.click_text("Reverse"));
        std::vector<int> reversed(order.rbegin(), order.rend());
        EXPECT_EQ(rows_shown(stage), labels(reversed)) << stage.listing();
        const auto top = stage.find_text("row 39");
        ASSERT_TRUE(top);
        EXPECT_EQ(top->frame.y, 0);

        ASSERT_TRUE(stage.click_text("Last first"));
        std::vector<int> moved{0};
        moved.insert(moved.end(), reversed.begin(), reversed.end() - 1);
        EXPECT_EQ(rows_shown(stage), labels(moved)) << stage.listing();

        ASSERT_TRUE(stage.click_text("Reverse"));
        std::vector<int> back(moved.rbegin(), moved.rend());
        EXPECT_EQ(rows_shown(stage), labels(back)) << stage.listing();
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
