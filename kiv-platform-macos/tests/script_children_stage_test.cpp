// A script application starting real programs through the process module, played on the application
// stage with a kiv.json granting the test's child program: `spawn` answers with a `ChildProcess`
// instance whose pid is the running program's, whose members refuse what they cannot do, whose
// listeners hear the program's lines and its exit, and which behaves as an ended child once it has
// exited; each event takes at most 64 listeners.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace fs = std::filesystem;

// A page of one line per signal. The first child is started at once and shows its pid; a press on
// "go" talks to it. `{program}` is the child program as a script string.
constexpr std::string_view CHILDREN_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";
import * as proc from "process";

const PROGRAM = {program};
const described = (e) => `${{e.constructor.name}}|${{e.message}}` + (e.code !== undefined ? `|${{e.code}}` : "");
const shown = (v) => (v === undefined ? "undefined" : v === null ? "null" : String(v));
const attempt = (f) => {{ try {{ return shown(f()); }} catch (e) {{ return described(e); }} }};

const names = ["pid", "on", "refused", "write", "calls", "after", "ignored", "pipe-less undefined", "pipe-less null"];
const lines = Object.fromEntries(names.map((n) => [n, signal(`${{n}} waiting`)]));

const child = proc.spawn(PROGRAM, ["echo"], {{ stdin: "pipe", lines: true }});
lines.pid.set(`pid ${{child.constructor.name}} ${{child instanceof proc.ChildProcess}} ${{typeof child.pid}} ${{child.pid}}`);

const calls = [];
const recorder = (name) => (v) => calls.push(`${{name}}(${{JSON.stringify(v)}})`);
const afterExit = () => {{
  // An exit listener added after the exit runs at once; output listeners are ignored.
  let late = "not run";
  const same = child.on("exit", (v) => {{ late = JSON.stringify(v); }}) === child;
  const heard = calls.length;
  const ignored = child.on("stdout", recorder("never")) === child;
  lines.after.set(`after ${{same}} ${{late}} ${{ignored}} kill ${{attempt(() => child.kill())}} write ${{attempt(() => child.write("x"))}}`);
  // Anything the ignored listener heard would show here, a turn later.
  setTimeout(() => lines.ignored.set(`ignored ${{calls.length - heard}}`), 0);
}};

function talk() {{
  lines.on.set(`on ${{child.on("stdout", recorder("stdout")) === child}} ${{child.on("exit", (v) => {{
    recorder("exit")(v);
    lines.calls.set(`calls ${{calls.join(" ")}}`);
    Promise.resolve().then(afterExit);
  }}) === child}}`);
  lines.refused.set(`refused ${{attempt(() => child.on("close", () => {{}}))}} / ${{attempt(() => child.on("stdout", 3))}}`);
  lines.write.set(`write ${{attempt(() => child.write("one\ntwo\n"))}} end ${{attempt(() => child.end())}} ${{attempt(() => child.end())}} ` +
                  `late ${{attempt(() => child.write("three\n"))}}`);
}}

// Without a pipe to its stdin, a child refuses writes; each event takes 64 listeners and no more.
for (const options of [undefined, {{ stdin: "null" }}]) {{
  const name = `pipe-less ${{options === undefined ? "undefined" : "null"}}`;
  const waiting = proc.spawn(PROGRAM, ["wait-line"], options);
  const parts = [`write ${{attempt(() => waiting.write("x"))}}`];
  let taken = 0;
  for (let i = 0; i < 64; ++i) if (waiting.on("stdout", () => {{}}) === waiting) ++taken;
  parts.push(`taken ${{taken}}`, `65th ${{attempt(() => waiting.on("stdout", () => {{}}))}}`);
  parts.push(`stderr ${{waiting.on("stderr", () => {{}}) === waiting}}`);
  waiting.on("exit", (v) => lines[name].set(`${{name}} ${{parts.join(" ")}} exit ${{JSON.stringify(v)}}`));
  parts.push(`kill ${{attempt(() => waiting.kill())}}`);
}}

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  const go = element("view");
  prop(go, "style", {{ width: 80, height: 24, backgroundColor: "#285ac8" }});
  prop(go, "onPress", talk);
  const label = element("text");
  prop(label, "style", {{ fontSize: 12, color: "#ffffff" }});
  insert(label, "go");
  append(go, label);
  append(page, go);
  for (const n of names) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 12, height: 18, color: "#202020" }});
    insert(t, () => lines[n]());
    append(page, t);
  }}
  return page;
}}

mount(Page);
)";

// The application's directory with its kiv.json, and a data folder beside it.
struct ChildrenStageDir {
    explicit ChildrenStageDir(const std::string& manifest) {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() /
               ("kiv-stage-children-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root / "app");
        fs::create_directories(root / "data");
        root = fs::canonical(root);
        std::ofstream(root / "app" / "kiv.json") << manifest;
    }
    ~ChildrenStageDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

// The line that begins with `label` once it no longer waits; empty when none came within the wait.
std::string children_line(AppStage& stage, std::string_view label) {
    const std::string prefix = std::string(label) + " ";
    const std::string waiting = prefix + "waiting";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        for (const std::string& shown : stage.texts())
            if (shown.starts_with(prefix) && shown != waiting) return shown;
        if (!stage.settle()) break;
    }
    return {};
}

// The command line of the running process `pid`, its arguments joined by spaces.
std::string command_line_of(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

TEST(ScriptChildrenStage, ASpawnedChildIsAChildProcessThatHearsItsProgram) {
    const std::string program = KIV_PROCESS_CHILD;
    ChildrenStageDir dir(fmt::format(R"({{"capabilities": {{"process": {{"execute": ["{}"]}}}}}})", program));
    StageOptions options;
    options.width = 1400;
    options.height = 260;
    options.name = "Children";
    options.app_dir = dir.root / "app";
    const fs::path data = dir.root / "data";
    options.options = [data](app::AppOptions& o) { o.data_dir = data; };
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(CHILDREN_BUNDLE), fmt::arg("program", "\"" + program + "\""));
    options.script = std::move(script);
    AppStage stage(component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();

    // The pid is the running program's: it waits on its stdin until the script ends it.
    const std::string pid_line = children_line(stage, "pid");
    const std::string prefix = "pid ChildProcess true number ";
    ASSERT_TRUE(pid_line.starts_with(prefix)) << pid_line << "\n" << stage.listing();
    const std::string pid = pid_line.substr(prefix.size());
    EXPECT_EQ(command_line_of(pid), program + " echo ");

    ASSERT_TRUE(stage.click_text("go")) << stage.listing();
    EXPECT_EQ(children_line(stage, "on"), "on true true");
    EXPECT_EQ(children_line(stage, "refused"),
              R"(refused TypeError|ChildProcess.on: `event`: expected one of "stdout" | "stderr" | "exit", got "close")"
              " / TypeError|ChildProcess.on: `handler`: expected a function, got 3");
    EXPECT_EQ(children_line(stage, "write"), R"(write undefined end undefined undefined late TypeError|ChildProcess.write needs stdin:"pipe" and an open stdin)");
    EXPECT_EQ(children_line(stage, "calls"), R"(calls stdout("one") stdout("two") stdout("eof") exit({"code":0,"signal":null}))");
    EXPECT_EQ(children_line(stage, "after"),
              R"(after true {"code":0,"signal":null} true kill undefined write TypeError|ChildProcess.write needs stdin:"pipe" and an open stdin)");
    EXPECT_EQ(children_line(stage, "ignored"), "ignored 0");

    for (std::string_view name : {"pipe-less undefined", "pipe-less null"})
        EXPECT_EQ(children_line(stage, name),
                  std::string(name) +
                      R"( write TypeError|ChildProcess.write needs stdin:"pipe" and an open stdin taken 64 )"
                      R"(65th Error|a child takes at most 64 listeners per event|ERR_KIV_QUOTA_EXCEEDED stderr true )"
                      R"(kill undefined exit {"code":null,"signal":"SIGTERM"})")
            << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
