// Content a script hands over as a graph of shared objects, on the application stage: what the
// read builds is bounded, not only what it reads, so a few objects that expand to a billion nodes,
// or one long string repeated thousands of times, are refused early with the content's own limits
// by every call and prop that takes content, and the editors keep what they held.

#include "kiv-base/tests/rich_editor/js_support.h"
#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/options.h"

#include <algorithm>

namespace {

using rich_js::Lines;
namespace services = kiv_platform_macos::testing::services;
using kiv_platform_macos::testing::AppStage;

// Thirty levels of quotes, each holding the one below twice: sixty objects, 2^30 paragraphs; and
// one text node of a megabyte, 4,096 times in one paragraph: four gigabytes of text.
constexpr std::string_view SHARED_VALUES = R"js(
let doubled = { type: "paragraph", content: [{ type: "text", text: "x" }] };
for (let i = 0; i < 30; ++i) doubled = { type: "blockquote", content: [doubled, doubled] };
doubled = { type: "doc", content: [doubled] };
const megabyte = { type: "text", text: "y".repeat(1 << 20) };
const repeated = { type: "doc", content: [{ type: "paragraph", content: new Array(4096).fill(megabyte) }] };
)js";

constexpr std::string_view SHARED_CALLS_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const kept = createRichEditor({ content: "kept" });
for (const [label, content] of [["doubled", doubled], ["repeated", repeated]]) {
  trying(`create ${label}`, () => createRichEditor({ content }));
  trying(`create doc ${label}`, () => createRichEditor({ doc: content }));
  trying(`set ${label}`, () => kept.setContent(content));
  trying(`insert ${label}`, () => kept.insertContent(content));
  trying(`run insertContent ${label}`, () => kept.run({ command: "insertContent", content }));
}
trying("kept", () => [kept.getText(), kept.revision]);
log("done");
)js";

TEST(RichJsContentSize, SharedObjectsThatExpandPastTheContentBoundsAreRefusedByEveryCall) {
    const std::string containers = "the content expands to more than 2097152 objects and arrays";
    const std::string text = "the content expands to more than 268435456 bytes of text";
    const Lines expected = {
        "create doubled !! RangeError: " + containers,
        "create doc doubled !! RangeError: " + containers,
        "set doubled !! RangeError: " + containers,
        "insert doubled !! RangeError: " + containers,
        // A command's content member is read as the command is decoded: a TypeError.
        "run insertContent doubled !! TypeError: RichEditorSession.run: `command`: `content`: " + containers,
        "create repeated !! RangeError: " + text,
        "create doc repeated !! RangeError: " + text,
        "set repeated !! RangeError: " + text,
        "insert repeated !! RangeError: " + text,
        "run insertContent repeated !! TypeError: RichEditorSession.run: `command`: `content`: " + text,
        R"(kept -> ["kept",0])",
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(std::string(SHARED_VALUES) + std::string(SHARED_CALLS_BUNDLE), expected.back()), expected);
}

// Each bound is the most a read builds: content that makes exactly that much is read (and then
// fails as a document, its nodes being of no type the schema has), one more object or byte is
// refused with the bound's message. Sharing in itself is no fault: a paragraph repeated three
// hundred thousand times is read whole, by `doc` as by `content`, past the value bridge's generic
// budget of entries.
constexpr std::string_view BOUNDS_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

// The document and its list, and 2,097,150 repeats of one node.
const objects = (extra) => ({ type: "doc", content: new Array(2097150 + extra).fill({ type: "nope" }) });
// The keys and strings of the document's record ("type", "doc", "pad", "content"), the padding and
// 256 repeats of one node's ("type", "nope", "text" and its text) come to 268,435,456 bytes.
const text = (extra) => {
  const length = 1048563;
  const used = 4 + 3 + 3 + 7 + 256 * (4 + 4 + 4 + length);
  return { type: "doc", pad: "p".repeat(268435456 - used + extra), content: new Array(256).fill({ type: "nope", text: "t".repeat(length) }) };
};
const e = createRichEditor({ content: "kept" });
for (const [label, make] of [["objects", objects], ["text", text]]) {
  trying(`${label} at the bound`, () => e.setContent(make(0)));
  trying(`${label} past the bound`, () => e.setContent(make(1)));
}
trying("kept", () => [e.getText(), e.revision]);
const many = { type: "doc", content: new Array(300000).fill({ type: "paragraph", content: [{ type: "text", text: "w" }] }) };
for (const key of ["content", "doc"]) trying(`many as ${key}`, () => createRichEditor({ [key]: many }).characters());
log("done");
)js";

TEST(RichJsContentSize, AReadBuildsUpToEachBoundAndNoFurther) {
    const Lines expected = {
        "objects at the bound !! Error: There is no node type nope in this schema",
        "objects past the bound !! RangeError: the content expands to more than 2097152 objects and arrays",
        "text at the bound !! Error: There is no node type nope in this schema",
        "text past the bound !! RangeError: the content expands to more than 268435456 bytes of text",
        R"(kept -> ["kept",0])",
        "many as content -> 300000",
        "many as doc -> 300000",
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(BOUNDS_BUNDLE, expected.back()), expected);
}

// The `content` prop of a mounted editor takes the same bounds: shared objects that expand past
// them are refused with a warning naming the bound, and that editor starts empty beside one given
// a document of its own.
constexpr std::string_view SHARED_PROP_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { RichEditor } from "kiv/base";

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  for (const content of [doubled, repeated, { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "shown" }] }] }]) {
    const box = element("view");
    prop(box, "style", { height: 60, overflow: "hidden" });
    append(box, RichEditor({ content }));
    append(page, box);
  }
  return page;
}
mount(Page);
log("mounted");
)js";

TEST(RichJsContentSize, TheContentPropRefusesSharedObjectsThatExpandPastTheBounds) {
    services::AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(kiv_core::element::component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(SHARED_VALUES) +
                                            std::string(SHARED_PROP_BUNDLE),
                                        dir, std::nullopt));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "mounted")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());
    const auto warned = [&](std::string_view text) {
        const auto lines = capture.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.level == kiv_core::log::Level::Warn && line.message.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(warned("RichEditor.content: the content expands to more than 2097152 objects and arrays"))
        << services::console_text(capture);
    EXPECT_TRUE(warned("RichEditor.content: the content expands to more than 268435456 bytes of text"))
        << services::console_text(capture);
    EXPECT_TRUE(stage.find_text("shown")) << stage.listing();
    const auto texts = stage.texts();
    EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t == "x" || t.starts_with("yyy"); }))
        << stage.listing();
}

// The bounds hold for a call, not for each value it reads: the content of every command in one
// list, or a document and a content given together, count as one, a string handed over as content
// among them. The documents below copy `n` bytes of keys and strings, most of them one text of a
// megabyte in `n` / 1 MiB nodes ("type", "doc", "pad", "content", the padding, and each node's
// "type", "nope", "text" and its text): two of 134,217,728 fill the text bound exactly, as does one
// of 268,435,456.
constexpr std::string_view PER_CALL_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const half = 268435456 / 2;
const length = 1048563;
const node = { type: "nope", text: "t".repeat(length) };
const big = (n, nodes) => ({ type: "doc", pad: "p".repeat(n - (4 + 3 + 3 + 7) - nodes * (4 + 4 + 4 + length)), content: new Array(nodes).fill(node) });
const filled = big(half, 128);
const over = big(half + 1, 128);
const full = big(2 * half, 256);
const e = createRichEditor({ content: "kept" });
const chain = (...contents) => e.run({ command: "chain", commands: contents.map((content) => ({ command: "insertContent", content })) });
trying("chain at the bound", () => chain(filled, filled));
trying("chain past the bound", () => chain(filled, over));
trying("chain with a text past the bound", () => chain(full, "s"));
trying("doc and content past the bound", () => createRichEditor({ doc: filled, content: over }));
trying("doc and a text content past the bound", () => createRichEditor({ doc: full, content: "s" }));
trying("kept", () => [e.getText(), e.revision]);
log("done");
)js";

TEST(RichJsContentSize, TheBoundsHoldForAllTheContentOneCallReads) {
    const std::string text = "the content expands to more than 268435456 bytes of text";
    const Lines expected = {
        "chain at the bound -> false",
        "chain past the bound !! TypeError: RichEditorSession.run: `command`: `commands`: [1]: `content`: " + text,
        "chain with a text past the bound !! TypeError: RichEditorSession.run: `command`: `commands`: [1]: `content`: " +
            text,
        "doc and content past the bound !! RangeError: " + text,
        "doc and a text content past the bound !! RangeError: " + text,
        R"(kept -> ["kept",0])",
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(PER_CALL_BUNDLE, expected.back()), expected);
}

// Every key the read takes counts toward the text bound, a member left out as much as one kept.
constexpr std::string_view KEYS_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

// The keys and strings of the document's record ("type", "doc", "pad", "content"), the padding and
// 256 repeats of one node's ("type", "nope", "text" and its text) come to 268,435,456 bytes.
const length = 1048563;
const node = { type: "nope", text: "t".repeat(length) };
const filled = { type: "doc", pad: "p".repeat(268435456 - (4 + 3 + 3 + 7) - 256 * (4 + 4 + 4 + length)), content: new Array(256).fill(node) };
const e = createRichEditor({ content: "kept" });
trying("at the bound", () => e.setContent(filled));
trying("a key left out past the bound", () => e.setContent({ ...filled, k: undefined }));
trying("a key of a symbol past the bound", () => e.setContent({ ...filled, k: Symbol() }));
trying("a key of a method past the bound", () => e.setContent({ ...filled, k() {} }));
log("done");
)js";

TEST(RichJsContentSize, TheKeysOfMembersLeftOutCountTowardTheTextBound) {
    const std::string text = "the content expands to more than 268435456 bytes of text";
    const Lines expected = {
        "at the bound !! Error: There is no node type nope in this schema",
        "a key left out past the bound !! RangeError: " + text,
        "a key of a symbol past the bound !! RangeError: " + text,
        "a key of a method past the bound !! RangeError: " + text,
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(KEYS_BUNDLE, expected.back()), expected);
}

// The bound on objects and arrays follows the script heap's limit: 2,097,152 in the default heap
// of 256 MiB, a quarter of that in one of 64 MiB, and none in a heap without a limit (as a
// compiled-in application runs), where only the read budget and the text bound hold. Each read
// makes the document, its list and `n` repeats of one node.
constexpr std::string_view HEAP_BUNDLE = R"js(
import { RichEditorApi } from "kiv/base";
const { createRichEditor } = RichEditorApi;

const objects = (n) => ({ type: "doc", content: new Array(n).fill({ type: "nope" }) });
const e = createRichEditor({ content: "kept" });
for (const n of [524286, 524287, 2097150, 2097151])
  trying(`${n + 2} objects`, () => e.setContent(objects(n)));
log("done");
)js";

TEST(RichJsContentSize, TheBoundOnObjectsFollowsTheScriptHeapsLimit) {
    const std::string nope = "Error: There is no node type nope in this schema";
    const auto past = [](std::string_view bound) {
        return "RangeError: the content expands to more than " + std::string(bound) + " objects and arrays";
    };
    const auto heap = [](uint64_t limit) {
        return [limit](kiv_platform_macos::app::AppOptions& o) { o.heap_limit = limit; };
    };
    const Lines in_default = {
        "524288 objects !! " + nope,
        "524289 objects !! " + nope,
        "2097152 objects !! " + nope,
        "2097153 objects !! " + past("2097152"),
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(HEAP_BUNDLE, "done"), in_default);
    const Lines in_quarter = {
        "524288 objects !! " + nope,
        "524289 objects !! " + past("524288"),
        "2097152 objects !! " + past("524288"),
        "2097153 objects !! " + past("524288"),
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(HEAP_BUNDLE, "done", nullptr, heap(67'108'864)), in_quarter);
    const Lines unlimited = {
        "524288 objects !! " + nope,
        "524289 objects !! " + nope,
        "2097152 objects !! " + nope,
        "2097153 objects !! " + nope,
        "done",
    };
    EXPECT_EQ(rich_js::run_bundle(HEAP_BUNDLE, "done", nullptr, heap(0)), unlimited);
}

}  // namespace
