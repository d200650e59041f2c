// A script extension's hooks as an editor's creation runs them: each once, in their order, given
// the resolved options, their contributions in the editor (plugins, global attributes), and the
// failures, fatal ("{} threw") or reported and joined into the creation's error; the extension
// getters, `configure` twice and `richExtension`; and the extension list's entry errors.

#include "kiv-base/tests/rich_editor/js_support.h"

namespace {

using rich_js::Lines;

constexpr std::string_view HOOKS_BUNDLE = R"js(
import { RichEditorApi, RichExtensionApi, RichEditorPlugin, StarterKit } from "kiv/base";
const { createRichEditor, textRule } = RichEditorApi;
const { defineExtension, richExtension } = RichExtensionApi;
const calls = [];
const hooked = defineExtension({
  name: "hooked", priority: 2.9,
  addOptions: () => { calls.push("addOptions"); return { tone: "calm" }; },
  addKeyboardShortcuts: (o) => { calls.push("addKeyboardShortcuts " + o.tone); return {}; },
  addCommands: (o) => { calls.push("addCommands " + o.tone); return {}; },
  addInputRules: (o) => { calls.push("addInputRules " + o.tone); return []; },
  addPasteRules: (o) => { calls.push("addPasteRules " + o.tone); return [textRule("--", "—")]; },
  addEditorPlugins: (o) => { calls.push("addEditorPlugins " + o.tone); return [new RichEditorPlugin("mine")]; },
  addGlobalAttributes: (o) => { calls.push("addGlobalAttributes " + o.tone); return [{ types: ["paragraph"], attributes: { tone: { default: o.tone } } }]; },
  addStorage: (o) => { calls.push("addStorage " + o.tone); return { n: 1 }; },
});
trying("getters", () => [hooked.name, hooked.priority, hooked.type, hooked.options]);
trying("the hooks once each, in order", () => {
  calls.length = 0;
  const e = createRichEditor({ extensions: [StarterKit, hooked], content: "x" });
  return [calls, e.getJSON().content[0].attrs];
});
trying("its plugin is the editor's", () => createRichEditor({ extensions: [StarterKit, hooked], plugins: [new RichEditorPlugin("mine")] }));
trying("configured options reach the hooks", () => {
  calls.length = 0;
  createRichEditor({ extensions: [StarterKit, hooked.configure({ tone: "bright" })] });
  return calls.filter((c) => c.startsWith("addStorage"));
});
trying("configure twice merges", () => hooked.configure({ a: 1, tone: "x" }).configure({ tone: "y" }).options);
trying("negative priority", () => defineExtension({ name: "n", priority: -2.9 }).priority);
trying("no priority", () => defineExtension({ name: "n" }).priority);
const throwing = (key) => defineExtension({ name: "bad", [key]: () => { throw new Error("nope"); } });
trying("addOptions throws, read", () => throwing("addOptions").options);
trying("addCommands throws", () => createRichEditor({ extensions: [StarterKit, throwing("addCommands")] }));
trying("addStorage throws", () => createRichEditor({ extensions: [StarterKit, throwing("addStorage")] }));
const keys = defineExtension({ name: "keys", addKeyboardShortcuts: () => ({ "Mod-b": { command: "toggleMark", name: "nothing" }, "Mod-i": { command: "toggleMark", name: "italic" } }) });
trying("a shortcut that does not resolve", () => createRichEditor({ extensions: [StarterKit, keys] }));
const rules = defineExtension({ name: "rules", addInputRules: () => [{ rule: "mark", match: "(", name: "bold" }] });
trying("two reported problems, joined", () => createRichEditor({ extensions: [StarterKit, rules, keys] }));
trying("a plugin entry that does not decode", () => createRichEditor({ extensions: [StarterKit, defineExtension({ name: "plugins", addEditorPlugins: () => [{ plugin: "nothing" }] })] }));
trying("richExtension", () => [richExtension("bold").name, richExtension("bold", { HTMLAttributes: { a: 1 } }).options.HTMLAttributes]);
trying("richExtension unknown", () => richExtension("Nope"));
function NotAnExtension() {}
trying("a function that is no extension's class", () => createRichEditor({ extensions: [NotAnExtension] }));
trying("an entry of another kind", () => createRichEditor({ extensions: [5] }));
log("done");
)js";

TEST(RichJsExtensionHooks, TheHooksRunOnceInOrderAndTheirFailuresAreSaid) {
    const Lines expected = {
        R"x(getters -> ["hooked",2,"extension",{"tone":"calm"}])x",
        R"x(the hooks once each, in order -> [["addOptions","addKeyboardShortcuts calm","addCommands calm","addInputRules calm","addPasteRules calm","addEditorPlugins calm","addGlobalAttributes calm","addStorage calm"],{"textAlign":null,"tone":"calm"}])x",
        R"x(its plugin is the editor's !! Error: two plugins have the key `mine`)x",
        R"x(configured options reach the hooks -> ["addStorage bright"])x",
        R"x(configure twice merges -> {"tone":"y","a":1})x",
        R"x(negative priority -> -2)x",
        R"x(no priority -> 100)x",
        R"x(addOptions throws, read !! Error: bad: addOptions threw: nope)x",
        R"x(addCommands throws !! Error: bad: addCommands threw: nope)x",
        R"x(addStorage throws !! Error: bad: addStorage threw: nope)x",
        R"x(a shortcut that does not resolve !! Error: keys: key `Mod-b`: the schema has no mark type `nothing`)x",
        R"x(two reported problems, joined !! Error: rules: a "mark" rule's `match` does not compile: pattern error at 1: missing closing parenthesis; keys: key `Mod-b`: the schema has no mark type `nothing`)x",
        R"x(a plugin entry that does not decode !! Error: plugins: addEditorPlugins threw: [0]: `plugin`: expected one of "history" | "keymap" | "baseKeymap" | "starterKeymap" | "inputRules" | "markdown" | "starterKit" | "link" | "characterCount" | "suggestion", got "nothing")x",
        R"x(richExtension -> ["bold",{"a":1}])x",
        R"x(richExtension unknown !! Error: no extension is named `Nope`)x",
        R"x(a function that is no extension's class !! TypeError: createRichEditor: `options`: `extensions`: [0]: `NotAnExtension` is not an extension's class)x",
        R"x(an entry of another kind !! TypeError: createRichEditor: `options`: `extensions`: [0]: expected a RichExtension, got 5)x",
        R"x(done)x",
    };
    const Lines lines = rich_js::run_bundle(HOOKS_BUNDLE, expected.back());
    EXPECT_EQ(lines, expected);
}

}  // namespace
