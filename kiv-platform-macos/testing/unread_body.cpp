#include "kiv-platform-macos/testing/unread_body.h"

#include "kiv-engine/script/script.h"

#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace kiv_platform_macos::testing {

namespace {

constexpr std::string_view UNREAD_BODY_BUNDLE = R"(
import {{ element, insert, prop }} from "kiv:rt";
import {{ signal, mount }} from "kiv";

const line = signal("waiting");
let response = null;
fetch("{url}")
  .then((r) => {{ response = r; line.set(`head ${{r.status}}`); }})
  .catch((e) => line.set(`failed ${{e.message}}`));

async function readAll() {{
  const reader = response.body.getReader();
  let bytes = 0;
  for (;;) {{
    const {{ done, value }} = await reader.read();
    if (done) break;
    bytes += value.length;
  }}
  line.set(`read ${{bytes}}`);
}}

function Page() {{
  const t = element("text");
  prop(t, "style", {{ fontSize: 14, height: 20, color: "#202020", backgroundColor: "#ffffff" }});
  prop(t, "onPress", () => {{ readAll().catch((e) => line.set(`failed ${{e.message}}`)); }});
  insert(t, () => line());
  return t;
}}

mount(Page);
)";

}  // namespace

StageOptions unread_body_stage(const std::string& url) {
    StageOptions options;
    options.width = 400;
    options.height = 40;
    options.name = "Unread";
    options.wait = std::chrono::seconds(60);
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(UNREAD_BODY_BUNDLE), fmt::arg("url", url));
    options.script = std::move(script);
    return options;
}

}  // namespace kiv_platform_macos::testing
