// A script application importing framework modules by the names a developer tries first, played on
// the application stage: a module whose exports are folded into "kiv" is refused with a message that
// says where they are, an unknown module keeps the general refusal, and the exports import from
// "kiv" as the message advises.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/log/log.h"
#include "kiv-engine/script/script.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;

// Shows on its page what a dynamic import of each specifier answers, and logs it.
constexpr std::string_view IMPORTS_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const specifiers = {specifiers};
const lines = specifiers.map((s) => signal(`${{s}} waiting`));
specifiers.forEach((s, i) => {{
  import(s).then(
    (m) => lines[i].set(`${{s}} loaded ${{Object.keys(m).sort().join(",")}}`),
    (e) => {{ lines[i].set(`${{s}} ${{e.name}}: ${{e.message}}`); console.error(`${{e.name}}: ${{e.message}}`); }});
}});

// Where the message sends the developer, the exports are.
const advice = signal("advice waiting");
Promise.all([import("kiv"), import("kiv/mobile")]).then(([kiv, mobile]) => {{
  const found = ["Animated", "createAnimatedValue", "Canvas", "Path2D", "host"].filter((n) => kiv[n] !== undefined);
  advice.set(`kiv has ${{found.join(",")}}; kiv/mobile has ${{typeof mobile.BackHandler}}`);
}});
lines.push(advice);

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

StageOptions importing(const std::string& bundle) {
    StageOptions options;
    options.width = 900;
    options.height = 200;
    options.name = "Imports";
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = bundle;
    options.script = std::move(script);
    return options;
}

bool shows_import_line(AppStage& stage, std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        if (stage.find_text(text)) return true;
        if (!stage.settle()) return false;
    }
    return false;
}

TEST(ScriptModulesStage, AFoldedModuleNamesTheModuleThatHoldsItsExports) {
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   importing(fmt::format(fmt::runtime(IMPORTS_BUNDLE),
                                         fmt::arg("specifiers", R"(["kiv/animated", "kiv/canvas", "kiv/host", "kiv/android", "kiv/left-pad"])"))));
    ASSERT_TRUE(stage.started()) << stage.listing();
    const std::vector<std::string> refusals = {
        "ReferenceError: could not load module 'kiv/animated' (its exports are imported from 'kiv')",
        "ReferenceError: could not load module 'kiv/canvas' (its exports are imported from 'kiv')",
        "ReferenceError: could not load module 'kiv/host' (its exports are imported from 'kiv')",
        "ReferenceError: could not load module 'kiv/android' (its exports are imported from 'kiv/mobile')",
        // A module nobody declares keeps the general refusal.
        "ReferenceError: could not load module 'kiv/left-pad' (only registered native modules and bundle chunks "
        "can be imported at run time)",
    };
    const char* specifiers[] = {"kiv/animated", "kiv/canvas", "kiv/host", "kiv/android", "kiv/left-pad"};
    for (size_t i = 0; i < refusals.size(); ++i)
        EXPECT_TRUE(shows_import_line(stage, std::string(specifiers[i]) + " " + refusals[i])) << stage.listing();
    EXPECT_EQ(capture.messages("js"), refusals);
    EXPECT_TRUE(shows_import_line(stage, "kiv has Animated,createAnimatedValue,Canvas,Path2D,host; kiv/mobile has object"))
        << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
