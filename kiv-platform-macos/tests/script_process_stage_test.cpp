// A script application reading what the process module tells it about its surroundings, played on
// the application stage with a kiv.json in its directory: the environment holds only the variables
// its grants let it see, and the data directory is the application's own. Both are read from the
// global `process` and from the module's default export, the two places they live: they are
// accessors of the module object, not named exports.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace fs = std::filesystem;

constexpr std::string_view PROCESS_VIEW_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import proc from "process";

// Only the variables this test sets: the host's presentation variables vary from machine to machine.
const ours = (env) => Object.keys(env).filter((k) => k.startsWith("KIV_STAGE_")).map((k) => `${k}=${env[k]}`).join(",");
const described = (o, name) => {
  const d = Object.getOwnPropertyDescriptor(o, name);
  return `${typeof d.get} ${d.set} ${d.enumerable} ${d.configurable}`;
};
const keys = Object.keys(process.env);
const lines = [
  `env ${ours(process.env)}`,
  `default env ${ours(proc.env)}`,
  `dataDir ${process.dataDir}`,
  `default dataDir ${proc.dataDir}`,
  `same module ${proc === process}`,
  `fresh ${process.env !== process.env}`,
  `sorted ${keys.every((k, i) => i === 0 || keys[i - 1] < k)}`,
  `accessor ${described(proc, "env")} / ${described(proc, "dataDir")}`,
  `constants ${proc.platform} ${typeof proc.arch}`,
];
for (const line of lines) console.log(line);
// The accessors are no named exports: they are read on the module object, where each read runs them.
const named = signal("named waiting");
import("process").then((m) => named.set(`named ${"env" in m} ${"dataDir" in m} ${typeof m.run}`));


function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 });
  for (const line of [...lines, named]) {
    const t = element("text");
    prop(t, "style", { fontSize: 12, height: 18, color: "#202020" });
    insert(t, () => (typeof line === "function" ? line() : line));
    append(page, t);
  }
  return page;
}

mount(Page);
)";

// The application's directory with its kiv.json, and a data folder beside it.
struct ProcessViewDir {
    explicit ProcessViewDir(const std::string& manifest) {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() /
               ("kiv-stage-process-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        fs::create_directories(root / "app");
        fs::create_directories(root / "data");
        root = fs::canonical(root);
        std::ofstream(root / "app" / "kiv.json") << manifest;
    }
    ~ProcessViewDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

// Sets a variable of this process for the life of the object.
struct StageVariable {
    StageVariable(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~StageVariable() { ::unsetenv(name); }
    const char* name;
};

bool shows_process_line(AppStage& stage, std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        if (stage.find_text(text)) return true;
        if (!stage.settle()) return false;
    }
    return false;
}

TEST(ScriptProcessStage, TheEnvironmentAndDataDirectoryAreTheApplicationsOwn) {
    StageVariable visible("KIV_STAGE_VISIBLE", "seen");
    StageVariable hidden("KIV_STAGE_HIDDEN", "secret");
    ProcessViewDir dir(R"({"capabilities": {"process": {"env": ["KIV_STAGE_VISIBLE"]}}})");
    StageOptions options;
    options.width = 700;
    options.height = 240;
    options.name = "Process";
    options.app_dir = dir.root / "app";
    const fs::path data = dir.root / "data";
    options.options = [data](app::AppOptions& o) {
        o.data_dir = data;
        o.id = "dev.kiv.stage-process";
    };
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(PROCESS_VIEW_BUNDLE);
    options.script = std::move(script);
    AppStage stage(component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();

    const std::string data_dir = (data / "dev.kiv.stage-process").string();
    for (const std::string& line : {
             std::string("env KIV_STAGE_VISIBLE=seen"),
             std::string("default env KIV_STAGE_VISIBLE=seen"),
             "dataDir " + data_dir,
             "default dataDir " + data_dir,
             std::string("same module true"),
             std::string("fresh true"),
             std::string("sorted true"),
             std::string("accessor function undefined true true / function undefined true true"),
             std::string("constants linux string"),
             std::string("named false false function"),
         })
        EXPECT_TRUE(shows_process_line(stage, line)) << line << "\n" << stage.listing();
}

TEST(ScriptProcessStage, WithoutAGrantNoVariableOfTheHostIsSeen) {
    StageVariable hidden("KIV_STAGE_HIDDEN", "secret");
    ProcessViewDir dir(R"({"capabilities": {}})");
    StageOptions options;
    options.width = 700;
    options.height = 240;
    options.app_dir = dir.root / "app";
    const fs::path data = dir.root / "data";
    options.options = [data](app::AppOptions& o) { o.data_dir = data; };
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(PROCESS_VIEW_BUNDLE);
    options.script = std::move(script);
    AppStage stage(component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_TRUE(shows_process_line(stage, "env ")) << stage.listing();
    EXPECT_TRUE(shows_process_line(stage, "dataDir " + (data / "dev.kiv.app").string())) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
