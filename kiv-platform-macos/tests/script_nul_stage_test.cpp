// A script application naming files and program arguments that hold a NUL byte, played on the
// application stage with a kiv.json granting a folder and a program: the system would read each
// name only up to the NUL, so a file other than the one the grants judged would be read or written,
// and a program would run with other arguments than given. Every such call is refused with the
// module's invalid-argument error, and nothing is opened, written or run.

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

// Each try shows one line: "<label> ok <result>" or "<label> refused <name> <code> <message>", the
// message with its NUL written as \0 so it can show.
constexpr std::string_view NUL_NAMES_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";
import {{ readFile, writeFile, exists }} from "fs/promises";
import {{ run, spawn }} from "process";

const dir = {dir};
const other = {other};
const shown = (text) => String(text).replaceAll("\0", "\\0").replaceAll("\n", "\\n");
const tries = [
  ["read", () => readFile(dir + "/in.txt\0", "utf8")],
  ["read past", () => readFile(dir + "/in.txt\0" + other + "/secret.txt", "utf8")],
  ["write", () => writeFile(dir + "/in.txt\0", "overwritten")],
  ["write past", () => writeFile(dir + "/made.txt\0" + other + "/made.txt", "made")],
  ["exists", () => exists(dir + "/in.txt\0")],
  ["run", () => run({program}, [dir + "/marked.txt\0" + other + "/marked.txt"])],
  ["spawn", () => spawn({program}, ["a\0b"]).pid],
  // The same calls without the NUL reach the file and the program.
  ["read plain", () => readFile(dir + "/in.txt", "utf8")],
  ["run plain", () => run({program}, [dir + "/ran.txt"]).then((r) => r.code)],
];
const lines = tries.map(([label]) => signal(`${{label}} waiting`));
tries.forEach(([label, call], i) => {{
  const refused = (e) => lines[i].set(`${{label}} refused ${{e.name}} ${{e.code}} ${{shown(e.message)}}`);
  try {{
    Promise.resolve(call()).then((v) => lines[i].set(`${{label}} ok ${{shown(v)}}`), refused);
  }} catch (e) {{
    refused(e);
  }}
}});

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  for (const line of lines) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 12, height: 18, color: "#202020" }});
    insert(t, () => line());
    append(page, t);
  }}
  return page;
}}

mount(Page);
)";

// The application's directory with its kiv.json, the folder it may read and write, and one it may not.
struct NulNamesDir {
    explicit NulNamesDir(const std::string& program) {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() / ("kiv-stage-nul-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        for (const char* folder : {"app", "granted", "other", "data"}) fs::create_directories(root / folder);
        root = fs::canonical(root);
        std::ofstream(root / "granted" / "in.txt") << "kept";
        std::ofstream(root / "other" / "secret.txt") << "secret";
        const std::string granted = (root / "granted").string();
        std::ofstream(root / "app" / "kiv.json") << fmt::format(
            R"({{"capabilities": {{"fs": {{"read": ["{0}"], "write": ["{0}"]}}, "process": {{"execute": ["{1}"]}}}}}})",
            granted, program);
    }
    ~NulNamesDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::vector<std::string> listed(const char* folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path root;
};

std::string quoted_for_script(const std::string& text) { return "\"" + text + "\""; }

bool nul_tries_done(AppStage& stage) {
    for (const std::string& text : stage.texts())
        if (text.ends_with(" waiting")) return false;
    return true;
}

TEST(ScriptNulStage, NamesAndArgumentsHoldingANulAreRefusedAndNothingIsTouched) {
    // A program whose run leaves a mark: the file its argument names.
    const std::string program = "/usr/bin/touch";
    ASSERT_TRUE(fs::exists(program));
    NulNamesDir dir(program);
    const std::string granted = (dir.root / "granted").string();
    const std::string other = (dir.root / "other").string();
    StageOptions options;
    options.width = 1000;
    options.height = 240;
    options.name = "Names";
    options.app_dir = dir.root / "app";
    const fs::path data = dir.root / "data";
    options.options = [data](app::AppOptions& o) { o.data_dir = data; };
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(NUL_NAMES_BUNDLE), fmt::arg("dir", quoted_for_script(granted)),
                                 fmt::arg("other", quoted_for_script(other)),
                                 fmt::arg("program", quoted_for_script(program)));
    options.script = std::move(script);
    AppStage stage(component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!nul_tries_done(stage) && std::chrono::steady_clock::now() < give_up) ASSERT_TRUE(stage.settle());

    const std::string path_error = "invalid input parameter";
    const std::vector<std::string> expected = {
        fmt::format("read refused Error EINVAL cannot read `in.txt\\0`: {}", path_error),
        fmt::format("read past refused Error EINVAL cannot read `in.txt\\0{}/secret.txt`: {}", other, path_error),
        fmt::format("write refused Error EINVAL cannot write `in.txt\\0`: {}", path_error),
        fmt::format("write past refused Error EINVAL cannot write `made.txt\\0{}/made.txt`: {}", other, path_error),
        // A name that cannot be opened is not there.
        "exists ok false",
        "run refused TypeError undefined invalid argument",
        "spawn refused TypeError undefined invalid argument",
        "read plain ok kept",
        "run plain ok 0",
    };
    EXPECT_EQ(stage.texts(), expected) << stage.listing();

    // The granted file kept its text; the only mark of a run is the one without a NUL.
    std::ifstream in(dir.root / "granted" / "in.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    EXPECT_EQ(dir.listed("granted"), (std::vector<std::string>{"in.txt", "ran.txt"}));
    EXPECT_EQ(dir.listed("other"), (std::vector<std::string>{"secret.txt"}));
}

}  // namespace
}  // namespace kiv_platform_macos::testing
