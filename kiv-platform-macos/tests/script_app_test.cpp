// A script application the way a user meets it: a bundle in the form compiled code takes (calls of
// "kiv:rt" and "kiv"), run by the real driver on its engine thread with the script host, mounted by
// the surface on the headless host; clicks go in as host events, pixels and the mounted views come
// back. The same page written natively mounts the same views.

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/testing/pixel_diff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace kiv_platform_macos::testing {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_core::element::SharedString;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

// A page: a header bar, a button counting its presses, a keyed list of fruit and a button that
// turns the list round.
constexpr std::string_view PAGE_BUNDLE = R"(
import { element, insert, append, prop, each } from "kiv:rt";
import { signal, mount, Canvas } from "kiv";

const presses = signal(0);
const fruit = signal([{ id: 1, name: "Apples" }, { id: 2, name: "Pears" }, { id: 3, name: "Plums" }]);

function button(label, color, onPress) {
  const b = element("view");
  prop(b, "style", { width: 160, height: 48, marginTop: 20, alignItems: "center", justifyContent: "center",
                     backgroundColor: color });
  prop(b, "onPress", onPress);
  const t = element("text");
  prop(t, "style", { fontSize: 16, color: "#ffffff" });
  insert(t, label);
  append(b, t);
  return b;
}

function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#f0f0f4" });
  const header = element("view");
  prop(header, "style", { height: 60, backgroundColor: "#285ac8" });
  append(page, header);
  append(page, button(() => `Pressed ${presses()}`, "#e6503c", () => presses.set(presses() + 1)));
  const list = element("view");
  prop(list, "style", { marginTop: 12, paddingLeft: 8 });
  insert(list, each(fruit, (item) => {
    const row = element("text");
    prop(row, "style", { fontSize: 14, color: "#202020", height: 22 });
    insert(row, () => item().name);
    return row;
  }, (item) => item.id));
  append(page, list);
  append(page, button("Reverse", "#3c8c50", () => fruit.set([...fruit()].reverse())));
  if (globalThis.withCanvas) {
    append(page, Canvas({
      style: { width: 120, height: 40, marginTop: 12 },
      draw: (ctx, size) => {
        ctx.fillStyle = "#ffb400";
        ctx.fillRect(0, 0, size.width, size.height);
        ctx.fillStyle = "#202020";
        ctx.fillRect(10, 10, 20, 20);
      },
    }));
  }
  return page;
}

mount(Page);
)";

std::shared_ptr<const kiv_engine::script::ScriptSource> bundle(std::string_view source) {
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = std::string(source);
    return script;
}

StageOptions script_window(std::string_view source) {
    StageOptions options;
    options.width = 400;
    options.height = 360;
    options.script = bundle(source);
    return options;
}

// The views of the page (the root view's first child and what it holds), with node ids renumbered
// in order of first appearance, so two runs that made their nodes under different ids compare.
std::string renumbered(const std::vector<MountedView>& views) {
    std::map<uint32_t, uint32_t> ids;
    std::string out;
    bool in_page = false;
    for (const auto& v : views) {
        if (v.depth == 1) {
            if (in_page) break;
            in_page = true;
        }
        if (!in_page) continue;
        const uint32_t id = ids.emplace(v.id, uint32_t(ids.size() + 1)).first->second;
        out += fmt::format("{:{}}{} #{} {}x{}+{}+{} {}\n", "", v.depth * 2, int(v.kind), id, v.frame.width, v.frame.height,
                           v.frame.x, v.frame.y, v.text);
    }
    return out;
}

uint32_t rgb_at(const kiv_host::canvas::Image& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST(ScriptApp, ABundleMountsItsPageAndMatchesItsPicture) {
    AppStage stage(component::Root{}, script_window("globalThis.withCanvas = true;\n" + std::string(PAGE_BUNDLE)));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(stage.texts(), (std::vector<std::string>{"Pressed 0", "Apples", "Pears", "Plums", "Reverse"}))
        << stage.listing();
    auto shot = stage.screenshot();
    ASSERT_EQ(shot->width(), 400);
    EXPECT_EQ(rgb_at(*shot, 200, 30), 0x285ac8u);
    EXPECT_EQ(rgb_at(*shot, 390, 350), 0xf0f0f4u);
    // The canvas drew once laid out: its fill and the dark square inside it.
    EXPECT_EQ(rgb_at(*shot, 100, 300), 0xffb400u) << stage.listing();
    EXPECT_EQ(rgb_at(*shot, 20, 306), 0x202020u);
    auto match = kiv_host::testing::compare_to_reference(*shot, "kiv-platform-macos/tests/reference/script_app.png",
                                                         {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
}

TEST(ScriptApp, APressWritesASignalAndTheKeyedListMovesItsRows) {
    AppStage stage(component::Root{}, script_window(PAGE_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(stage.click_text(fmt::format("Pressed {}", n - 1))) << stage.listing();
        EXPECT_TRUE(stage.find_text(fmt::format("Pressed {}", n))) << stage.listing();
    }
    const auto apples = stage.find_text("Apples");
    const auto plums = stage.find_text("Plums");
    ASSERT_TRUE(apples && plums);
    ASSERT_TRUE(stage.click_text("Reverse")) << stage.listing();
    EXPECT_EQ(stage.texts(), (std::vector<std::string>{"Pressed 2", "Plums", "Pears", "Apples", "Reverse"}))
        << stage.listing();
    // The rows moved: the same views, in each other's places.
    EXPECT_EQ(stage.find_text("Apples")->id, apples->id);
    EXPECT_EQ(stage.find_text("Plums")->id, plums->id);
    EXPECT_EQ(stage.find_text("Apples")->frame.y, plums->frame.y);
}

// The same page written with the native builders.
struct NativePage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::NativeScriptPage";
    static builder::ElNode button(builder::ElNode label, uint32_t color) {
        return builder::View()
            .w(160)
            .h(48)
            .mt(20)
            .items_center()
            .justify_center()
            .bg(AdaptiveColor::rgb(color, color))
            .on_press([] {})
            .child(std::move(label));
    }
    static builder::ElNode view(Props&, uint32_t) {
        auto text = [](std::string s, float size, uint32_t color) {
            return builder::Text(SharedString(std::move(s))).text_size(size).text_color(AdaptiveColor::rgb(color, color));
        };
        auto list = builder::View().mt(12).pl(8);
        for (const char* name : {"Apples", "Pears", "Plums"}) list = std::move(list).child(text(name, 14, 0x202020).h(22));
        return builder::View()
            .style_with([](StyleRefinement& r) { r.number(StyleKey::FlexGrow, 1); })
            .flex_col()
            .bg(AdaptiveColor::rgb(0xf0f0f4, 0xf0f0f4))
            .child(builder::View().h(60).bg(AdaptiveColor::rgb(0x285ac8, 0x285ac8)))
            .child(button(text("Pressed 0", 16, 0xffffff), 0xe6503c))
            .child(std::move(list))
            .child(button(text("Reverse", 16, 0xffffff), 0x3c8c50));
    }
};

TEST(ScriptApp, TheSamePageWrittenNativelyMountsTheSameViews) {
    AppStage script(component::Root{}, script_window(PAGE_BUNDLE));
    ASSERT_TRUE(script.started()) << script.listing();
    StageOptions native_options;
    native_options.width = 400;
    native_options.height = 360;
    AppStage native(component::Root::of<NativePage>([] { return component::NoProps{}; }), native_options);
    ASSERT_TRUE(native.started()) << native.listing();
    EXPECT_EQ(renumbered(script.mounted()), renumbered(native.mounted()));
}

// Bytes of UTF-8 text, cut inside its characters, piped through a TextDecoderStream and read with
// for-await into a text element.
constexpr std::string_view DECODED_BUNDLE = R"(
import { element, insert, append, prop } from "kiv:rt";
import { signal, mount } from "kiv";

const decoded = signal("waiting");
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, backgroundColor: "#ffffff" });
  const t = element("text");
  prop(t, "style", { fontSize: 16, color: "#202020" });
  insert(t, () => decoded());
  append(page, t);
  return page;
}

const bytes = new TextEncoder().encode("Gr\u00fc\u00dfe, \u4e16\u754c \ud83c\udf89");
const source = new ReadableStream({
  start(c) { for (let i = 0; i < bytes.length; i += 3) c.enqueue(bytes.slice(i, i + 3)); c.close(); },
});
(async () => {
  let text = "";
  for await (const part of source.pipeThrough(new TextDecoderStream())) text += part;
  decoded.set(text);
})();
mount(Page);
)";

TEST(ScriptApp, BytesPipedThroughATextDecoderStreamFillATextElement) {
    AppStage stage(component::Root{}, script_window(DECODED_BUNDLE));
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_EQ(stage.texts(), (std::vector<std::string>{"Gr\u00fc\u00dfe, \u4e16\u754c \U0001F389"})) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
