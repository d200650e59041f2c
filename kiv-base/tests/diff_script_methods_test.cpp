// The diff view's methods as a script calls them through element references: two texts with three
// hunks, a two-file patch and two equal texts. Each step is a button the test presses; every answer
// and every refused argument is logged in call order, out-of-range indices and unknown files are
// warned, and what the calls did shows in the hunks' bounds, the files and the events.

#include "kiv-base/tests/diff_script_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::diff::script_testing {
namespace {

constexpr std::string_view DIFF_METHODS_BUNDLE = R"js(
const lines = (n, changed) => Array.from({ length: n }, (_, i) => `line ${i}${changed.includes(i) ? " changed" : ""}\n`).join("");
const OLD = lines(40, []);
const NEW = lines(40, [8, 20, 30]);
const PATCH =
  "diff --git a/src/app.c b/src/app.c\n--- a/src/app.c\n+++ b/src/app.c\n@@ -1,3 +1,3 @@\n int a;\n-int b;\n+int c;\n int d;\n" +
  "diff --git a/old.h b/new.h\nsimilarity index 90%\nrename from old.h\nrename to new.h\n--- a/old.h\n+++ b/new.h\n" +
  "@@ -1,2 +1,3 @@\n #pragma once\n-int x;\n+int y;\n+int z;\n";
let a, b, c;
const tops = async () => (await a.hunkBounds()).map((h) => h.bounds.origin.y);
const STEPS = {
  read: async () => {
    await trying("hunks", () => a.hunks());
    await trying("stats", () => a.stats());
    await trying("files", () => a.files());
    await trying("selectedLines", () => a.selectedLines());
    await trying("selectedText", () => a.selectedText());
    await trying("scrollOffset", () => a.scrollOffset());
    await trying("hunkBounds", () => a.hunkBounds());
    await trying("patch files", () => b.files());
    await trying("patch hunks", () => b.hunks());
    await trying("patch stats", () => b.stats());
    await trying("equal hunks", () => c.hunks());
    await trying("equal stats", () => c.stats());
    await trying("equal nextHunk", () => c.nextHunk());
    await trying("equal previousHunk", () => c.previousHunk());
    await trying("equal currentHunk", () => c.currentHunk());
    await trying("equal hunkBounds", () => c.hunkBounds());
    await trying("equal files", () => c.files());
  },
  refuse: async () => {
    await trying("goToHunk 7", () => a.goToHunk(7));
    await trying("goToHunk string", () => a.goToHunk("3"));
    await trying("goToHunk nothing", () => a.goToHunk());
    await trying("revertHunk 3", () => a.revertHunk(3));
    await trying("revertHunk negative", () => a.revertHunk(-1));
    await trying("acceptHunk 99", () => a.acceptHunk(99));
    await trying("acceptHunk fraction", () => a.acceptHunk(1.5));
    await trying("expand 4", () => a.expand(4));
    await trying("expand string", () => a.expand("x"));
    await trying("expand sideways", () => a.expand(0, "sideways"));
    await trying("expand negative lines", () => a.expand(0, "up", -2));
    await trying("setSelectedLines no end", () => a.setSelectedLines({ side: "old", start: 1 }));
    await trying("setSelectedLines number", () => a.setSelectedLines(5));
    await trying("setSelectedLines both", () => a.setSelectedLines({ side: "both", start: 0, end: 0 }));
    await trying("scrollToFile nope", () => b.scrollToFile("nope"));
    await trying("scrollToFile number", () => b.scrollToFile(3));
    await trying("collapseFile on texts", () => a.collapseFile("a"));
    await trying("expandFile x", () => b.expandFile("x"));
    await trying("toggleFile null", () => b.toggleFile(null));
    await trying("setScrollOffset number", () => a.setScrollOffset(5));
    await trying("setScrollOffset no y", () => a.setScrollOffset({ x: 0 }));
    await trying("tops", tops);
  },
  expand: async () => {
    await trying("tops", tops);
    await trying("expand 0", () => a.expand(0));
    await trying("tops", tops);
    await trying("expand 1 up 2", () => a.expand(1, "up", 2));
    await trying("tops", tops);
    await trying("expand 1 down", () => a.expand(1, "down", null));
    await trying("tops", tops);
    await trying("expandAll", () => a.expandAll());
    await trying("tops", tops);
    await trying("collapseAll", () => a.collapseAll());
    await trying("tops", tops);
  },
  select: async () => {
    await trying("setSelectedLines", () => a.setSelectedLines({ side: "new", start: 9, end: 7, extra: 1 }));
    await trying("selectedLines", () => a.selectedLines());
    await trying("selectedText", () => a.selectedText());
    await trying("setSelectedLines nothing", () => a.setSelectedLines());
    await trying("selectedLines", () => a.selectedLines());
    await trying("setSelectedLines old", () => a.setSelectedLines({ side: "old", start: 8, end: 8 }));
    await trying("selectedText", () => a.selectedText());
    await trying("setSelectedLines null", () => a.setSelectedLines(null));
    await trying("selectedLines", () => a.selectedLines());
    await trying("setSelectedLines again", () => a.setSelectedLines({ side: "old", start: 0, end: 1 }));
    await trying("setSelectedLines undefined", () => a.setSelectedLines(undefined));
    await trying("selectedLines", () => a.selectedLines());
    await trying("setSelectedLines past the end", () => c.setSelectedLines({ side: "new", start: 1, end: 9 }));
    await trying("selectedLines", () => c.selectedLines());
    await trying("selectedText", () => c.selectedText());
    await trying("setSelectedLines all past the end", () => c.setSelectedLines({ side: "new", start: 7, end: 9 }));
    await trying("selectedLines", () => c.selectedLines());
  },
  scroll: async () => {
    await trying("setScrollOffset", () => a.setScrollOffset({ x: 50, y: 120 }));
    await trying("scrollOffset", () => a.scrollOffset());
    await trying("setScrollOffset past the end", () => a.setScrollOffset({ x: 0, y: 100000 }));
    await trying("scrollOffset", () => a.scrollOffset());
    await trying("setScrollOffset back", () => a.setScrollOffset({ x: 0, y: 0 }));
    await trying("scrollOffset", () => a.scrollOffset());
  },
  navigate: async () => {
    await trying("nextHunk", () => a.nextHunk());
    await trying("currentHunk", () => a.currentHunk());
    await trying("nextHunk", () => a.nextHunk());
    await trying("nextHunk", () => a.nextHunk());
    await trying("nextHunk", () => a.nextHunk());
    await trying("previousHunk", () => a.previousHunk());
    await trying("goToHunk", () => a.goToHunk(2));
    await trying("currentHunk", () => a.currentHunk());
  },
  files: async () => {
    await trying("collapseFile", () => b.collapseFile("src/app.c"));
    await trying("collapseFile again", () => b.collapseFile("src/app.c"));
    await trying("collapsed", async () => (await b.files()).map((f) => f.collapsed));
    await trying("expandFile", () => b.expandFile("src/app.c"));
    await trying("toggleFile", () => b.toggleFile("new.h"));
    await trying("collapsed", async () => (await b.files()).map((f) => f.collapsed));
    await trying("scrollToFile", () => b.scrollToFile("new.h"));
    await trying("patch acceptHunk", () => b.acceptHunk(0));
    await trying("patch stats", () => b.stats());
  },
  reveal: async () => {
    await trying("toggleFile", () => b.toggleFile("new.h"));
    await trying("scrollToFile", () => b.scrollToFile("new.h"));
  },
  where: async () => {
    await trying("scrollOffset", () => b.scrollOffset());
  },
  review: async () => {
    await trying("acceptHunk", () => a.acceptHunk(0));
    await trying("hunks", async () => (await a.hunks()).map((h) => h.newStart));
    await trying("revertHunk", () => a.revertHunk(0));
    await trying("hunks", async () => (await a.hunks()).map((h) => h.newStart));
  },
};
const hear = (name) => (e) => log(name, JSON.stringify(e));
mount(() => page(
  boxed(480, 200, DiffView({ ref: (x) => { a = x; }, oldValue: OLD, newValue: NEW, onChange: hear("change"),
                             onLineSelectionChange: hear("lineSelectionChange"), onFileToggle: hear("fileToggle") })),
  boxed(480, 100, DiffView({ ref: (x) => { b = x; }, patch: PATCH, onFileToggle: hear("fileToggle"), onChange: hear("change") })),
  boxed(480, 40, DiffView({ ref: (x) => { c = x; }, oldValue: "same\r\nline\r\n", newValue: "same\r\nline\r\n" })),
  ...Object.entries(STEPS).map(([name, run]) => button(name, async () => { await run(); log("done", name); })),
));
log("mounted");
)js";

// Presses a step's button and answers the lines it logged, events left out.
std::vector<std::string> diff_methods_step(DiffScript& script, const std::string& step) {
    const size_t before = script.lines().size();
    if (!script.stage.click_text(step)) return {"no button " + step};
    if (!script.reaches("done " + step)) return {"step " + step + " never ended\n" + script.console()};
    const auto all = script.lines();
    std::vector<std::string> out;
    for (size_t i = before; i < all.size(); ++i) {
        const std::string& l = all[i];
        if (l.starts_with("change ") || l.starts_with("fileToggle ") || l.starts_with("lineSelectionChange ")) continue;
        out.push_back(l);
    }
    return out;
}

class DiffScriptMethods : public ::testing::Test {
protected:
    DiffScript script{DIFF_METHODS_BUNDLE, 480, 560};
};

TEST_F(DiffScriptMethods, ReadingMethodsAnswerInTheirScriptForms) {
    ASSERT_TRUE(script.up());
    const std::vector<std::string> expected = {
        R"(hunks -> [{"index":0,"oldStart":8,"oldLines":1,"newStart":8,"newLines":1,"file":0},{"index":1,"oldStart":20,"oldLines":1,"newStart":20,"newLines":1,"file":0},{"index":2,"oldStart":30,"oldLines":1,"newStart":30,"newLines":1,"file":0}])",
        R"(stats -> {"added":3,"deleted":3,"hunks":3})",
        "files -> []",
        "selectedLines -> null",
        R"(selectedText -> "")",
        R"(scrollOffset -> {"x":0,"y":0})",
        R"(hunkBounds -> [{"index":0,"bounds":{"origin":{"x":0,"y":80},"size":{"width":480,"height":20}}},{"index":1,"bounds":{"origin":{"x":0,"y":240},"size":{"width":480,"height":20}}},{"index":2,"bounds":{"origin":{"x":0,"y":400},"size":{"width":480,"height":20}}}])",
        R"(patch files -> [{"index":0,"path":"src/app.c","status":"modified","binary":false,"added":1,"deleted":1,"hunks":1,"firstHunk":0,"collapsed":false},{"index":1,"path":"new.h","oldPath":"old.h","status":"renamed","binary":false,"added":2,"deleted":1,"hunks":1,"firstHunk":1,"collapsed":false}])",
        R"(patch hunks -> [{"index":0,"oldStart":1,"oldLines":1,"newStart":1,"newLines":1,"file":0},{"index":1,"oldStart":1,"oldLines":1,"newStart":1,"newLines":2,"file":1}])",
        R"(patch stats -> {"added":3,"deleted":2,"hunks":2})",
        "equal hunks -> []",
        R"(equal stats -> {"added":0,"deleted":0,"hunks":0})",
        "equal nextHunk -> null",
        "equal previousHunk -> null",
        "equal currentHunk -> null",
        "equal hunkBounds -> []",
        "equal files -> []",
        "done read",
    };
    EXPECT_EQ(diff_methods_step(script, "read"), expected);
}

TEST_F(DiffScriptMethods, RefusedArgumentsThrowAndOutOfRangeCallsWarnAndChangeNothing) {
    ASSERT_TRUE(script.up());
    const std::vector<std::string> expected = {
        "goToHunk 7 -> undefined",
        R"(goToHunk string !! TypeError: DiffView.goToHunk: `index`: expected a number, got "3")",
        "goToHunk nothing !! TypeError: DiffView.goToHunk: `index`: expected a number, got undefined",
        "revertHunk 3 -> undefined",
        "revertHunk negative !! TypeError: DiffView.revertHunk: `index`: expected an integer that fits u32, got -1",
        "acceptHunk 99 -> undefined",
        "acceptHunk fraction !! TypeError: DiffView.acceptHunk: `index`: expected an integer that fits u32, got 1.5",
        "expand 4 -> undefined",
        R"(expand string !! TypeError: DiffView.expand: `gap`: expected a number, got "x")",
        R"(expand sideways !! TypeError: DiffView.expand: `direction`: expected one of "all" | "up" | "down", got "sideways")",
        "expand negative lines !! TypeError: DiffView.expand: `lines`: expected an integer that fits u32, got -2",
        "setSelectedLines no end !! TypeError: DiffView.setSelectedLines: `range`: `end` is missing",
        "setSelectedLines number !! TypeError: DiffView.setSelectedLines: `range`: expected an object, got 5",
        R"(setSelectedLines both !! TypeError: DiffView.setSelectedLines: `range`: `side`: expected one of "old" | "new", got "both")",
        "scrollToFile nope -> undefined",
        "scrollToFile number !! TypeError: DiffView.scrollToFile: `path`: expected a string, got 3",
        "collapseFile on texts -> undefined",
        "expandFile x -> undefined",
        "toggleFile null !! TypeError: DiffView.toggleFile: `path`: expected a string, got null",
        "setScrollOffset number !! TypeError: DiffView.setScrollOffset: `offset`: expected an object with x and y, got 5",
        "setScrollOffset no y !! TypeError: DiffView.setScrollOffset: `offset`: `y`: expected a number, got undefined",
        "tops -> [80,240,400]",
        "done refuse",
    };
    EXPECT_EQ(diff_methods_step(script, "refuse"), expected);
    EXPECT_EQ(script.logged("kiv_base::diff::controller"),
              (std::vector<std::string>{
                  "DiffView.goToHunk: change 7 out of range (the diff has 3)",
                  "DiffView.revertHunk: change 3 out of range (the diff has 3)",
                  "DiffView.acceptHunk: change 99 out of range (the diff has 3)",
                  "DiffView.expand: separator 4 out of range (the diff has 4)",
                  "DiffView.scrollToFile: no file `nope` in the diff",
                  "DiffView.collapseFile: no file `a` in the diff",
                  "DiffView.expandFile: no file `x` in the diff",
              }));
    // Nothing was changed, selected, collapsed or scrolled.
    EXPECT_TRUE(script.lines_of("change ").empty());
    EXPECT_TRUE(script.lines_of("fileToggle ").empty());
    EXPECT_TRUE(script.lines_of("lineSelectionChange ").empty());
    EXPECT_EQ(diff_methods_step(script, "read").at(5), R"(scrollOffset -> {"x":0,"y":0})");
}

TEST_F(DiffScriptMethods, GapsOpenByDirectionAndAllCloseAgain) {
    ASSERT_TRUE(script.up());
    // Each row is 20 points: a gap opened in full shows its hidden lines in place of its row.
    const std::vector<std::string> expected = {
        "tops -> [80,240,400]",
        "expand 0 -> undefined",
        "tops -> [160,320,480]",
        "expand 1 up 2 -> undefined",
        "tops -> [160,360,520]",
        "expand 1 down -> undefined",
        "tops -> [160,400,560]",
        "expandAll -> undefined",
        "tops -> [160,400,600]",
        "collapseAll -> undefined",
        "tops -> [80,240,400]",
        "done expand",
    };
    EXPECT_EQ(diff_methods_step(script, "expand"), expected);
    EXPECT_TRUE(script.logged("kiv_base::diff::controller").empty());
}

TEST_F(DiffScriptMethods, SelectionMethodsOrderTheRangeClearItAndSendNoEvent) {
    ASSERT_TRUE(script.up());
    const std::vector<std::string> expected = {
        "setSelectedLines -> undefined",
        R"(selectedLines -> {"side":"new","start":7,"end":9})",
        R"(selectedText -> "line 7\nline 8 changed\nline 9")",
        "setSelectedLines nothing -> undefined",
        "selectedLines -> null",
        "setSelectedLines old -> undefined",
        R"(selectedText -> "line 8")",
        "setSelectedLines null -> undefined",
        "selectedLines -> null",
        "setSelectedLines again -> undefined",
        "setSelectedLines undefined -> undefined",
        "selectedLines -> null",
        // Clipped to the side's lines, each without its line break; past the end, no selection.
        "setSelectedLines past the end -> undefined",
        R"(selectedLines -> {"side":"new","start":1,"end":1})",
        R"(selectedText -> "line")",
        "setSelectedLines all past the end -> undefined",
        "selectedLines -> null",
        "done select",
    };
    EXPECT_EQ(diff_methods_step(script, "select"), expected);
    EXPECT_TRUE(script.lines_of("lineSelectionChange ").empty());
}

TEST_F(DiffScriptMethods, TheScrollOffsetIsSetWithinTheContentAndReadWithXZero) {
    ASSERT_TRUE(script.up());
    // 25 rows of 20 points in a view 200 high: at most 300 down.
    const std::vector<std::string> expected = {
        "setScrollOffset -> undefined",
        R"(scrollOffset -> {"x":0,"y":120})",
        "setScrollOffset past the end -> undefined",
        R"(scrollOffset -> {"x":0,"y":300})",
        "setScrollOffset back -> undefined",
        R"(scrollOffset -> {"x":0,"y":0})",
        "done scroll",
    };
    EXPECT_EQ(diff_methods_step(script, "scroll"), expected);
}

TEST_F(DiffScriptMethods, HunkNavigationStepsFromTheHunkLastReached) {
    ASSERT_TRUE(script.up());
    const std::vector<std::string> expected = {
        "nextHunk -> 0",
        "currentHunk -> 0",
        "nextHunk -> 1",
        "nextHunk -> 2",
        "nextHunk -> 0",
        "previousHunk -> 2",
        "goToHunk -> undefined",
        "currentHunk -> 2",
        "done navigate",
    };
    EXPECT_EQ(diff_methods_step(script, "navigate"), expected);
    // The view scrolled to the last hunk as far as its content allows.
    ASSERT_TRUE(script.stage.settle());
    EXPECT_EQ(diff_methods_step(script, "read").at(5), R"(scrollOffset -> {"x":0,"y":300})");
}

TEST_F(DiffScriptMethods, FileMethodsCollapseExpandAndToggleFilesOfAPatch) {
    ASSERT_TRUE(script.up());
    const std::vector<std::string> expected = {
        "collapseFile -> undefined",
        "collapseFile again -> undefined",
        "collapsed -> [true,false]",
        "expandFile -> undefined",
        "toggleFile -> undefined",
        "collapsed -> [false,true]",
        "scrollToFile -> undefined",
        "patch acceptHunk -> undefined",
        R"(patch stats -> {"added":3,"deleted":2,"hunks":2})",
        "done files",
    };
    EXPECT_EQ(diff_methods_step(script, "files"), expected);
    // One event per change of a file's state: the second collapse changed nothing. A patch's texts
    // are not the view's to change: accepting its hunk sends no "change".
    const auto toggles = script.lines_of("fileToggle ");
    ASSERT_EQ(toggles.size(), 3u) << script.console();
    EXPECT_EQ(toggles[0], R"(fileToggle {"file":{"index":0,"path":"src/app.c","status":"modified","binary":false,"added":1,"deleted":1,"hunks":1,"firstHunk":0,"collapsed":true}})");
    EXPECT_NE(toggles[1].find(R"("path":"src/app.c")"), std::string::npos) << toggles[1];
    EXPECT_NE(toggles[1].find(R"("collapsed":false)"), std::string::npos) << toggles[1];
    EXPECT_EQ(toggles[2], R"(fileToggle {"file":{"index":1,"path":"new.h","oldPath":"old.h","status":"renamed","binary":false,"added":2,"deleted":1,"hunks":1,"firstHunk":1,"collapsed":true}})");
    EXPECT_TRUE(script.lines_of("change ").empty());
    EXPECT_TRUE(script.logged("kiv_base::diff::controller").empty());
    // Opened again, the renamed file's header is five rows down: the view scrolls there.
    EXPECT_EQ(diff_methods_step(script, "reveal"),
              (std::vector<std::string>{"toggleFile -> undefined", "scrollToFile -> undefined", "done reveal"}));
    ASSERT_TRUE(script.stage.settle());
    EXPECT_EQ(diff_methods_step(script, "where"),
              (std::vector<std::string>{R"(scrollOffset -> {"x":0,"y":100})", "done where"}));
}

TEST_F(DiffScriptMethods, AcceptAndRevertChangeTheTextsAndSayHowInChange) {
    ASSERT_TRUE(script.up());
    const std::vector<std::string> expected = {
        "acceptHunk -> undefined", "hunks -> [20,30]", "revertHunk -> undefined", "hunks -> [30]", "done review",
    };
    EXPECT_EQ(diff_methods_step(script, "review"), expected);
    std::string new_text, accepted, reverted;
    for (int i = 0; i < 40; ++i) {
        new_text += "line " + std::to_string(i) + (i == 8 || i == 20 || i == 30 ? " changed" : "") + "\\n";
        accepted += "line " + std::to_string(i) + (i == 8 ? " changed" : "") + "\\n";
        reverted += "line " + std::to_string(i) + (i == 8 || i == 30 ? " changed" : "") + "\\n";
    }
    EXPECT_EQ(script.lines_of("change "),
              (std::vector<std::string>{
                  R"(change {"change":{"oldValue":")" + accepted + R"(","newValue":")" + new_text + R"("}})",
                  R"(change {"change":{"oldValue":")" + accepted + R"(","newValue":")" + reverted + R"("}})",
              }));
}

}  // namespace
}  // namespace kiv_base::diff::script_testing
