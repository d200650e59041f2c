// A script hands a native component a value as deep as the component takes: a tree of 1,024
// levels of items (each item holding the next), from the press that sets it to the settled frame
// that shows it on the application stage (the real driver on its engine thread, the script host,
// the surface, the headless host). The goal, printed in the label: under 50 ms.
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr std::string_view DEEP_TREE_PAGE = R"(
import { element, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";
import { Tree } from "kiv/base";
let turn = 0;
function chain(levels) {
  let item = { id: "i" + (levels - 1), label: "item " + (levels - 1) };
  for (let i = levels - 2; i >= 0; --i) item = { id: "i" + i, label: "item " + i + " " + turn, children: [item] };
  return [item];
}
const items = signal(chain(1));
mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1 });
  const button = element("view");
  prop(button, "style", { width: 100, height: 40, backgroundColor: "#285ac8" });
  prop(button, "onPress", () => { turn++; items.set(chain(1024)); });
  append(page, button);
  append(page, Tree({ get items() { return items(); }, expanded: ["i0", "i1"], style: { height: 200 } }));
  return page;
});
)";

void BM_ScriptTreeOf1024Levels(benchmark::State& state) {
    kiv_platform_macos::testing::StageOptions options;
    options.width = 400;
    options.height = 300;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(DEEP_TREE_PAGE);
    options.script = std::move(script);
    kiv_platform_macos::testing::AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    if (!stage.started()) std::abort();
    for (auto _ : state)
        if (!stage.click(50, 20)) std::abort();
    if (!stage.find_text("item 0 10")) std::abort();
    state.SetLabel("goal: under 50 ms");
}
BENCHMARK(BM_ScriptTreeOf1024Levels)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
