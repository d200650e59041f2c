// The terminal as a script developer meets it: imported from "kiv/base", its methods through its
// `ref` (a write, the text it answers, the "write" argument's error) and its "resize" event.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

constexpr std::string_view TERMINAL_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Terminal } from "kiv/base";

const size = signal("no resize");
const data = signal("no data");
const title = signal("no title");
const bells = signal(0);
const first = signal("no text");
const refused = signal("nothing refused");
let term = null;
let written = false;

function line(value) {
  const text = element("text");
  prop(text, "style", { height: 20, fontSize: 14, color: "#202020" });
  insert(text, () => value());
  return text;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, Terminal({
    style: { height: 180 },
    ref: (t) => { term = t; },
    // Once laid out, the terminal takes output.
    onResize: (e) => {
      size.set("resize " + e.cols + "x" + e.rows);
      if (written) return;
      written = true;
      term.write("hello \x1b[1;31mscript\x1b[m\r\n\x1b[6n\x1b]2;from script\x07\x07");
      Promise.resolve(term.text()).then((t) => first.set("text " + t.split("\n")[0]));
      try { term.write(42); } catch (e) { refused.set("refused " + e.message); }
    },
    onData: (e) => data.set("data " + JSON.stringify(e.data)),
    onTitleChange: (e) => title.set("title " + e.title),
    onBell: () => bells.set(bells() + 1),
  }));
  append(page, line(size));
  append(page, line(data));
  append(page, line(title));
  append(page, line(() => "bells " + bells()));
  append(page, line(first));
  append(page, line(refused));
  return page;
}

mount(Page);
)";

TEST(ScriptTerminal, MethodsThroughTheRefAndTheResizeEvent) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(TERMINAL_BUNDLE);
    StageOptions options;
    options.width = 400;
    options.height = 320;
    options.name = "Terminal";
    options.script = std::move(script);
    AppStage stage(component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(stage.find_text("hello script")) << stage.listing();
    EXPECT_TRUE(stage.find_text("text hello script")) << stage.listing();
    // 400 points wide and 180 high: ten rows of 18 points.
    bool resized = false;
    for (const auto& v : stage.mounted())
        if (v.text.rfind("resize ", 0) == 0 && v.text.ends_with("x10")) resized = true;
    EXPECT_TRUE(resized) << stage.listing();
    bool refused = false;
    for (const auto& v : stage.mounted())
        if (v.text.rfind("refused ", 0) == 0 && v.text.find("write") != std::string::npos &&
            v.text.find("data") != std::string::npos)
            refused = true;
    EXPECT_TRUE(refused) << stage.listing();
    EXPECT_TRUE(stage.find_text("title from script")) << stage.listing();
    EXPECT_TRUE(stage.find_text("bells 1")) << stage.listing();
    EXPECT_TRUE(stage.find_text("data \"\\u001b[2;1R\"")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
