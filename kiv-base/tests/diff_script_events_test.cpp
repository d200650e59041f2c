// The diff view's seven events as a script hears them, each raised by the user through host events:
// totals and bounds as the view comes up, a press and a drag in the gutter, the script's own hunk
// actions accepting and reverting hunks (whose "change" texts the script passes back as props), a
// press on a file header, a press on a folded gap and the wheel.

#include "kiv-base/tests/diff_script_support.h"

#include "kiv-host/window/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::diff::script_testing {
namespace {

constexpr std::string_view DIFF_EVENTS_BUNDLE = R"js(
const OLD = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
const NEW = "one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\neleven\n";
const PATCH =
  "diff --git a/src/app.c b/src/app.c\n--- a/src/app.c\n+++ b/src/app.c\n@@ -1,3 +1,3 @@\n int a;\n-int b;\n+int c;\n int d;\n" +
  "diff --git a/notes.txt b/notes.txt\n--- a/notes.txt\n+++ b/notes.txt\n@@ -1,1 +1,2 @@\n one\n+two\n";
const lines = (n, at) => Array.from({ length: n }, (_, i) => `line ${i}${i === at ? " changed" : ""}\n`).join("");
const oldText = signal(OLD);
const newText = signal(NEW);
let api;
const hear = (tag, name) => (e) => log(tag, name, JSON.stringify(e));
const action = (text, run) => {
  const t = label(text);
  prop(t, "style", { marginLeft: 8 });
  prop(t, "onPress", run);
  return t;
};
const actions = (h) => {
  const row = element("view");
  prop(row, "style", { flexDirection: "row" });
  append(row, action("revert " + h.index, () => api.revertHunk(h.index)));
  append(row, action("accept " + h.index, () => api.acceptHunk(h.index)));
  return row;
};
const every = (tag) => ({
  onChange: hear(tag, "change"),
  onLineNumberPress: hear(tag, "lineNumberPress"),
  onStatsChange: hear(tag, "statsChange"),
  onLineSelectionChange: hear(tag, "lineSelectionChange"),
  onFileToggle: hear(tag, "fileToggle"),
  onScroll: hear(tag, "scroll"),
  onHunkBoundsChange: hear(tag, "hunkBoundsChange"),
});
mount(() => page(
  boxed(480, 240, DiffView({
    ...every("texts"),
    ref: (a) => { api = a; },
    get oldValue() { return oldText(); },
    get newValue() { return newText(); },
    fontFamily: "DejaVu Sans Mono",
    renderHunkActions: actions,
    onChange: (e) => {
      log("texts", "change", JSON.stringify(e));
      oldText.set(e.change.oldValue);
      newText.set(e.change.newValue);
    },
  })),
  boxed(480, 100, DiffView({ ...every("patch"), patch: PATCH })),
  boxed(480, 120, DiffView({ ...every("long"), oldValue: lines(40, -1), newValue: lines(40, 20) })),
));
log("mounted");
)js";

// The events one view (by its tag) sent since `from` lines of the console, as "name payload".
std::vector<std::string> diff_events_of(const DiffScript& script, std::string_view tag, size_t from,
                                        std::vector<std::string_view> names = {}) {
    std::vector<std::string> out;
    const auto all = script.lines();
    const std::string prefix = std::string(tag) + " ";
    for (size_t i = from; i < all.size(); ++i) {
        if (!all[i].starts_with(prefix)) continue;
        const std::string event = all[i].substr(prefix.size());
        const bool wanted = names.empty() || std::any_of(names.begin(), names.end(), [&](std::string_view n) {
                                return event.starts_with(std::string(n) + " ");
                            });
        if (wanted) out.push_back(event);
    }
    return out;
}

// The pointer moves with the left button held, as the window system reports a drag.
bool diff_events_drag(AppStage& stage, float x, float y) {
    kiv_host::window::Event e;
    e.type = kiv_host::window::EventType::LeftMouseDragged;
    e.location = {x, y};
    e.pressed_buttons = 1;
    return stage.send(e);
}

TEST(DiffScriptEvents, EveryEventReachesTheScriptFromTheUsersActions) {
    DiffScript script(DIFF_EVENTS_BUNDLE, 480, 460);
    ASSERT_TRUE(script.up());
    ASSERT_TRUE(script.reaches(R"(texts statsChange {"stats":{"added":2,"deleted":1,"hunks":2}})"));
    // Coming up: the totals, the hunks' rectangles and the first scroll report. Two of the lines
    // between the hunks fold into a separator row, so the second hunk is the tenth row.
    EXPECT_EQ(diff_events_of(script, "texts", 0, {"statsChange", "hunkBoundsChange"}),
              (std::vector<std::string>{
                  R"(statsChange {"stats":{"added":2,"deleted":1,"hunks":2}})",
                  R"(hunkBoundsChange {"hunkBounds":[{"index":0,"bounds":{"origin":{"x":0,"y":20},"size":{"width":480,"height":20}}},{"index":1,"bounds":{"origin":{"x":0,"y":180},"size":{"width":480,"height":20}}}]})",
              }));
    const auto scrolls = diff_events_of(script, "texts", 0, {"scroll"});
    ASSERT_FALSE(scrolls.empty());
    EXPECT_EQ(scrolls.back(),
              R"(scroll {"offset":{"x":0,"y":0},"contentSize":{"width":480,"height":200},"size":{"width":480,"height":240}})");

    // A click on the new side's number of line 3 selects it at the press and reports the press at
    // the release; a drag from line 1 to line 4 selects the lines between and reports no press.
    const float x = 255;
    size_t from = script.lines().size();
    script.stage.mouse_down(x, 3 * 20 + 10);
    ASSERT_TRUE(script.stage.settle());
    script.stage.mouse_up(x, 3 * 20 + 10);
    ASSERT_TRUE(script.stage.settle());
    ASSERT_TRUE(script.stage.mouse_move(x, 1 * 20 + 10));
    script.stage.mouse_down(x, 1 * 20 + 10);
    ASSERT_TRUE(diff_events_drag(script.stage, x, 2 * 20 + 10));
    ASSERT_TRUE(diff_events_drag(script.stage, x, 4 * 20 + 10));
    script.stage.mouse_up(x, 4 * 20 + 10);
    ASSERT_TRUE(script.stage.settle());
    EXPECT_EQ(diff_events_of(script, "texts", from, {"lineSelectionChange", "lineNumberPress"}),
              (std::vector<std::string>{
                  R"(lineSelectionChange {"range":{"side":"new","start":3,"end":3}})",
                  R"(lineNumberPress {"line":{"side":"new","line":3}})",
                  R"(lineSelectionChange {"range":{"side":"new","start":1,"end":1}})",
                  R"(lineSelectionChange {"range":{"side":"new","start":1,"end":2}})",
                  R"(lineSelectionChange {"range":{"side":"new","start":1,"end":4}})",
              }));

    // The script's own action reverts the second hunk: "change" carries both texts, the selection
    // ends, and the totals follow; the rectangles follow the rows laid out again. Once the script
    // has passed the texts back as props, nothing more is sent: they are what the view shows.
    from = script.lines().size();
    ASSERT_TRUE(script.stage.click_text("revert 1"));
    ASSERT_TRUE(script.reaches(R"(texts statsChange {"stats":{"added":1,"deleted":1,"hunks":1}})"));
    ASSERT_TRUE(script.stage.settle());
    EXPECT_EQ(diff_events_of(script, "texts", from, {"lineSelectionChange", "change", "statsChange", "lineNumberPress"}),
              (std::vector<std::string>{
                  R"(change {"change":{"oldValue":"one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n","newValue":"one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n"}})",
                  R"(lineSelectionChange {"range":null})",
                  R"(statsChange {"stats":{"added":1,"deleted":1,"hunks":1}})",
              }));
    EXPECT_EQ(diff_events_of(script, "texts", from, {"hunkBoundsChange"}),
              (std::vector<std::string>{
                  R"(hunkBoundsChange {"hunkBounds":[{"index":0,"bounds":{"origin":{"x":0,"y":20},"size":{"width":480,"height":20}}}]})",
              }));
    from = script.lines().size();
    ASSERT_TRUE(script.stage.click_text("accept 0"));
    ASSERT_TRUE(script.reaches(R"(texts statsChange {"stats":{"added":0,"deleted":0,"hunks":0}})"));
    ASSERT_TRUE(script.stage.settle());
    EXPECT_EQ(diff_events_of(script, "texts", from, {"hunkBoundsChange"}),
              (std::vector<std::string>{R"(hunkBoundsChange {"hunkBounds":[]})"}));
    // No selection was left to end.
    EXPECT_EQ(diff_events_of(script, "texts", from, {"lineSelectionChange", "change", "statsChange"}),
              (std::vector<std::string>{
                  R"(change {"change":{"oldValue":"one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n","newValue":"one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n"}})",
                  R"(statsChange {"stats":{"added":0,"deleted":0,"hunks":0}})",
              }));
    EXPECT_FALSE(script.stage.find_text("accept 0"));

    // A press on a file's header collapses it, a second press opens it again.
    from = script.lines().size();
    ASSERT_TRUE(script.stage.click_text("src/app.c"));
    ASSERT_TRUE(script.stage.click_text("src/app.c"));
    EXPECT_EQ(diff_events_of(script, "patch", from, {"fileToggle"}),
              (std::vector<std::string>{
                  R"(fileToggle {"file":{"index":0,"path":"src/app.c","status":"modified","binary":false,"added":1,"deleted":1,"hunks":1,"firstHunk":0,"collapsed":true}})",
                  R"(fileToggle {"file":{"index":0,"path":"src/app.c","status":"modified","binary":false,"added":1,"deleted":1,"hunks":1,"firstHunk":0,"collapsed":false}})",
              }));

    // A press on the folded gap before the hunk shows its 17 lines: the hunk moves down by 16 rows.
    from = script.lines().size();
    ASSERT_TRUE(script.stage.click_text("\u22ef 17"));
    EXPECT_EQ(diff_events_of(script, "long", from, {"hunkBoundsChange"}),
              (std::vector<std::string>{
                  R"(hunkBoundsChange {"hunkBounds":[{"index":0,"bounds":{"origin":{"x":0,"y":400},"size":{"width":480,"height":20}}}]})",
              }));
    // The wheel over it scrolls the rows and reports where they are, with the sizes.
    from = script.lines().size();
    ASSERT_TRUE(script.stage.wheel(300, 340 + 60, 0, -40));
    ASSERT_TRUE(script.stage.settle());
    const auto wheeled = diff_events_of(script, "long", from, {"scroll"});
    ASSERT_FALSE(wheeled.empty()) << script.console();
    EXPECT_EQ(wheeled.back(),
              R"(scroll {"offset":{"x":0,"y":40},"contentSize":{"width":480,"height":500},"size":{"width":480,"height":120}})");
}

}  // namespace
}  // namespace kiv_base::diff::script_testing
