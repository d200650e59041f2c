// A script's `Image.getSize` of a 4,096 × 4,096 PNG on disk, as an application asks it: the script
// application runs on the application stage (the real driver on its engine thread, the surface, the
// process's image loader, the script host) with the picture's folder granted, a click asks for the
// size of a file the application has not read before (a fresh name of the same bytes, so that
// neither the loader's memory of recent reads nor a remembered answer serves it), and the script
// shows the size it got. Timed from the click until the size shows, for a noisy picture of tens of
// megabytes and a smooth one of half a megabyte. Goal: under 5 ms.
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-engine/script/script.h"
#include "kiv-host/canvas/canvas.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

constexpr int SIDE = 4096;
constexpr double GOAL_MS = 5.0;

constexpr std::string_view SIZE_BUNDLE = R"(
import {{ element, insert, append, prop }} from "kiv:rt";
import {{ Image, signal, mount }} from "kiv";

const shown = signal("ask");
let asked = 0;

function ask() {{
  const n = asked++;
  Image.getSize(`{dir}/copy-${{n}}.png`)
    .then(({{ width, height }}) => shown.set(`size ${{n}} ${{width}}x${{height}}`))
    .catch((e) => shown.set(`failed ${{e.message}}`));
}}

function Page() {{
  const page = element("view");
  prop(page, "style", {{ flexGrow: 1, backgroundColor: "#ffffff", padding: 8 }});
  const button = element("text");
  prop(button, "style", {{ fontSize: 14, height: 20, width: 260 }});
  prop(button, "onPress", ask);
  insert(button, () => shown());
  append(page, button);
  return page;
}}

mount(Page);
)";

// A 4,096-pixel square picture: with noise in every pixel, as a photograph's PNG has (tens of
// megabytes on disk, all of which are read before the size is known), or smooth, as a drawing's
// (well under a megabyte). Made once per kind.
const std::string& large_png(bool noisy) {
    static const auto make = [](bool with_noise) {
        kiv_host::canvas::Image image(SIDE, SIDE);
        image.flush();
        uint32_t noise = 0x9e3779b9u;
        for (int y = 0; y < SIDE; ++y) {
            uint32_t* row = image.row(y);
            for (int x = 0; x < SIDE; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const uint32_t r = uint32_t(x * 255 / SIDE), g = uint32_t(y * 255 / SIDE);
                const uint32_t b = with_noise ? noise >> 24 : uint32_t((x * 7) ^ (y * 13)) & 255;
                row[x] = 0xff000000u | (r << 16) | (g << 8) | b;
            }
        }
        auto png = *image.encode_png();
        return std::string(png.begin(), png.end());
    };
    static const std::string photograph = make(true), drawing = make(false);
    return noisy ? photograph : drawing;
}

struct GrantedFolder {
    explicit GrantedFolder(bool noisy) {
        root = fs::temp_directory_path() / ("kiv-image-size-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "pictures");
        root = fs::canonical(root);
        std::ofstream(root / "kiv.json") << R"({"capabilities": {"fs": {"read": ["${pluginDir}/pictures"]}}})";
        const std::string& png = large_png(noisy);
        std::ofstream(root / "pictures" / "large.png", std::ios::binary) << png;
        bytes = png.size();
    }
    ~GrantedFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    size_t bytes = 0;
};

// Argument: 1 for the photograph, 0 for the drawing.
void BM_ScriptImageGetSizeOfA4096PngOnDisk(benchmark::State& state) {
    GrantedFolder folder(state.range(0) != 0);
    StageOptions options;
    options.width = 280;
    options.height = 40;
    options.name = "Image size bench";
    options.app_dir = folder.root;
    auto script = std::make_shared<kiv_engine::script::ScriptSource>();
    script->bundle = fmt::format(fmt::runtime(SIZE_BUNDLE), fmt::arg("dir", (folder.root / "pictures").string()));
    options.script = std::move(script);
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    if (!stage.started()) {
        state.SkipWithError("the application did not start");
        return;
    }
    std::string pressed = "ask";
    int n = 0;
    for (auto _ : state) {
        // The same bytes under a name never read before.
        fs::create_hard_link(folder.root / "pictures" / "large.png", folder.root / "pictures" / fmt::format("copy-{}.png", n));
        const std::string expected = fmt::format("size {} {}x{}", n, SIDE, SIDE);
        const auto started = std::chrono::steady_clock::now();
        bool shown = stage.click_text(pressed);
        for (int round = 0; shown && round < 50 && !stage.find_text(expected); ++round) {
            kiv_platform_macos::image::loader::Loader::shared().wait_idle();
            shown = stage.settle();
        }
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!shown || !stage.find_text(expected)) {
            state.SkipWithError(("no size shown:\n" + stage.listing()).c_str());
            return;
        }
        state.SetIterationTime(took);
        pressed = expected;
        ++n;
    }
    state.counters["file_MB"] = double(folder.bytes) / 1e6;
    state.counters["goal_ms"] = GOAL_MS;
}

BENCHMARK(BM_ScriptImageGetSizeOfA4096PngOnDisk)
    ->ArgName("photograph")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace
