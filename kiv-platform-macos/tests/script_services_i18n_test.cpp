// Translations as a script application meets them: a bundle handing its translations to `i18n` of
// "kiv:rt" and showing texts through `t` of "kiv/i18n" on the stage; the page follows `setLocale`,
// a missing key or table falls back as it should, and a translation bundle that is no JSON is refused.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
using services::AppDir;

constexpr std::string_view TRANSLATED_BUNDLE = R"js(
import { element, insert, append, prop, i18n } from "kiv:rt";
import { mount } from "kiv";
import { t, setLocale, availableLocales } from "kiv/i18n";

i18n(JSON.stringify({ translations: {
  en: { greeting: "Hello %{name}", items: "Items" },
  "de-DE": { greeting: "Hallo %{name}" },
  fr: { greeting: "Bonjour %{name}" },
} }));
log("locales", JSON.stringify(availableLocales()));
log("t", t("greeting", { name: "Ada" }), "|", t("greeting"), "|", t("missing"));
log("t fr", t("greeting", { name: "Ada", locale: "fr" }), "|", t("items", { locale: "fr" }));
log("setLocale(null)", setLocale(null));
try { setLocale("english"); } catch (e) { log("setLocale(english)", failure(e)); }
i18n("not json");
log("locales", JSON.stringify(availableLocales()));

mount(() => {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", padding: 8, backgroundColor: "#ffffff" });
  const line = element("text");
  prop(line, "style", { fontSize: 14, height: 24, color: "#202020" });
  insert(line, () => `${t("greeting", { name: "Ada" })} / ${t("items")}`);
  append(page, line);
  const german = element("view");
  prop(german, "style", { width: 80, height: 30, backgroundColor: "#285ac8" });
  prop(german, "onPress", () => setLocale("de_de"));
  append(page, german);
  return page;
});
)js";

TEST(ScriptTranslations, ThePageShowsTheTranslatedTextsAndFollowsTheLocaleTheScriptSets) {
    AppDir dir;
    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(TRANSLATED_BUNDLE), dir,
                                        std::nullopt));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(services::console_lines(capture),
              (std::vector<std::string>{
                  "locales [\"de-DE\",\"en\",\"fr\"]",
                  "t Hello Ada | Hello %{name} | en-US.missing",
                  "t fr Bonjour Ada | Items",
                  "setLocale(null) undefined",
                  "setLocale(english) RangeError: setLocale: expected a BCP 47 language tag (\"zh-CN\") or null",
                  "locales [\"de-DE\",\"en\",\"fr\"]",
              }));
    EXPECT_EQ(capture.messages("kiv_js::i18n").size(), 1u);
    EXPECT_TRUE(stage.find_text("Hello Ada / Items")) << stage.listing();
    ASSERT_TRUE(stage.click(48, 47));
    EXPECT_TRUE(stage.find_text("Hallo Ada / Items")) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
