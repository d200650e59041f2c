// A script application playing short sounds from files on this machine, played on the application
// stage with a kiv.json in its directory: a sound inside the folder its grants let it read loads and
// sounds on the headless host's device; one outside that folder is refused, and says which grant
// would let it in.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/app/options.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/component/component.h"
#include "kiv-engine/script/script.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace fs = std::filesystem;
using kiv_core::time::Duration;

// A quarter of a second of a 440 Hz tone at half the full scale: 16-bit mono PCM at 48 kHz.
void write_tone_wav(const fs::path& path) {
    constexpr uint32_t RATE = 48'000;
    constexpr uint32_t FRAMES = RATE / 4;
    std::string bytes;
    auto u16 = [&](uint16_t v) { bytes += char(v & 0xff), bytes += char(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xffff)), u16(uint16_t(v >> 16)); };
    bytes += "RIFF";
    u32(36 + FRAMES * 2);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(RATE);
    u32(RATE * 2);
    u16(2);
    u16(16);
    bytes += "data";
    u32(FRAMES * 2);
    for (uint32_t i = 0; i < FRAMES; ++i)
        u16(uint16_t(int16_t(std::lround(16383.0 * std::sin(2 * M_PI * 440.0 * i / RATE)))));
    std::ofstream(path, std::ios::binary) << bytes;
}

constexpr std::string_view SOUND_FILES_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ signal, mount, Sound }} from "kiv";

const granted = signal("granted waiting");
const other = signal("other waiting");
// Kept while it plays: a sound nothing holds any more is unloaded, and falls silent.
Sound.load({granted}).then(
  (sound) => {{ globalThis.tone = sound; sound.play(); granted.set(`granted playing ${{sound.duration}}`); }},
  (e) => granted.set(`granted refused ${{e.code}} ${{e.message}}`));
Sound.load({other}).then(
  () => other.set("other loaded"),
  (e) => other.set(`other refused ${{e.code}} ${{e.permission}} ${{e.message}}`));

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff", padding: 8 }});
  for (const line of [granted, other]) {{
    const t = element("text");
    prop(t, "style", {{ fontSize: 12, height: 18, color: "#202020" }});
    insert(t, () => line());
    append(page, t);
  }}
  return page;
}}

mount(Page);
)";

// The application's directory with its kiv.json, a folder it may read and one it may not.
struct SoundFilesDir {
    SoundFilesDir() {
        static std::atomic<int> serial{0};
        root = fs::temp_directory_path() / ("kiv-stage-sound-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::remove_all(root);
        for (const char* folder : {"app", "granted", "other", "data"}) fs::create_directories(root / folder);
        root = fs::canonical(root);
        write_tone_wav(root / "granted" / "tone.wav");
        write_tone_wav(root / "other" / "tone.wav");
        std::ofstream(root / "app" / "kiv.json")
            << R"({"capabilities": {"audio": true, "fs": {"read": [")" + (root / "granted").string() + R"("]}}})";
    }
    ~SoundFilesDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST(ScriptSoundStage, ASoundInsideTheReadGrantPlaysAndOneOutsideIsRefused) {
    SoundFilesDir dir;
    const std::string granted = (dir.root / "granted" / "tone.wav").string();
    const std::string other = (dir.root / "other" / "tone.wav").string();
    StageOptions options;
    options.width = 900;
    options.height = 120;
    options.name = "Sounds";
    options.app_dir = dir.root / "app";
    const fs::path data = dir.root / "data";
    options.options = [data](app::AppOptions& o) { o.data_dir = data; };
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(SOUND_FILES_BUNDLE), fmt::arg("granted", "\"" + granted + "\""),
                                 fmt::arg("other", "\"" + other + "\""));
    options.script = std::move(script);
    AppStage stage(component::Root{}, options);
    ASSERT_TRUE(stage.started()) << stage.listing();

    // The platform decodes the file off the main thread; its answer comes back through the engine.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((stage.find_text("granted waiting") || stage.find_text("other waiting")) &&
           std::chrono::steady_clock::now() < give_up) {
        stage.host().manual_background().run_all();
        ASSERT_TRUE(stage.settle());
    }
    ASSERT_TRUE(stage.find_text("granted playing 0.25")) << stage.listing();
    EXPECT_TRUE(stage.find_text(fmt::format(
        "other refused ERR_ACCESS_DENIED fs `{}` is not granted by capabilities.fs: a local file is read under "
        "capabilities.fs.read in kiv.json: add a root that holds it (desktop apps)",
        other)))
        << stage.listing();

    // The tone played on the device.
    ASSERT_TRUE(stage.advance(Duration::from_millis(300)));
    const auto streams = stage.services().audio.streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_GE(streams[0].frames, 12'000u);
    EXPECT_GE(streams[0].sounding, 6'000u);
    EXPECT_NEAR(streams[0].peak, 0.5f, 0.05f);
}

}  // namespace
}  // namespace kiv_platform_macos::testing
