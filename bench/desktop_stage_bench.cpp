// The code editor on the desktop stage (a Qt window on a private X server, keys through XTEST): a
// key pressed in the editor to the presented frame, that is until the window's pixels the X server
// holds show the typed character (goal: under 8.3 ms, a frame at 120 Hz). The time runs from the
// keystroke sent to the server to the first read-back of the edited row that differs from the row
// before it; Qt's loop is turned in between as the application's own loop would.
#include "kiv-base/editor/editor.h"
#include "kiv-base/testing/desktop_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-host/window/keys.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

using kiv_base::testing::DesktopStage;
using kiv_base::testing::DesktopStageOptions;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;

kiv_base::testing::WidgetStage::Build desktop_bench_page() {
    return [](const kiv_base::testing::Notes&) {
        kiv_base::editor::EditorProps props = kiv_base::editor::EditorProps::initial();
        std::string text;
        for (int i = 0; i < 200; ++i) text += fmt::format("let value_{} = {};\n", i, i * 7);
        props.default_value = Prop<std::optional<SharedString>>(SharedString(text));
        props.language = Prop<std::optional<SharedString>>(SharedString("rust"));
        return kiv_core::element::component::ComponentElement<kiv_base::editor::Editor>(std::move(props))
            .app_class(SharedString("w-[640px] h-[400px]"))
            .into_element();
    };
}

bool desktop_bench_same(const kiv_host::canvas::Image& a, const kiv_host::canvas::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4) != 0) return false;
    return true;
}

void DesktopKeyToPresentedFrame(benchmark::State& state) {
    if (!DesktopStage::available()) {
        state.SkipWithError(("no desktop: " + DesktopStage::problem()).c_str());
        return;
    }
    DesktopStage stage(desktop_bench_page(), DesktopStageOptions{.width = 680, .height = 440});
    const auto text = stage.started() ? stage.view("editor-text") : std::nullopt;
    // A click at the start of the first row's text puts the caret there.
    if (!text || !stage.click(float(text->frame.x) + 1, float(text->frame.y) + 5) || !stage.editor_has_focus()) {
        state.SkipWithError("the editor did not take the keyboard");
        return;
    }
    // The first row, where the typed characters go.
    const kiv_host::geometry::Rect row{text->frame.x, text->frame.y, 600, 20};
    const uint16_t x_key = *kiv_host::window::key_code_for_keysym('x');
    double slowest = 0;
    int typed = 0;
    for (auto _ : state) {
        const auto before = stage.read(row);
        if (!before) {
            state.SkipWithError("the window could not be read back");
            return;
        }
        const auto at = std::chrono::steady_clock::now();
        if (!stage.send_key(x_key)) {
            state.SkipWithError("the key could not be sent");
            return;
        }
        const auto limit = at + std::chrono::seconds(5);
        bool drawn = false;
        while (!drawn && std::chrono::steady_clock::now() < limit) {
            stage.pump(0);
            const auto now = stage.read(row);
            drawn = now && !desktop_bench_same(*now, *before);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count();
        if (!drawn) {
            state.SkipWithError("the typed character never showed");
            return;
        }
        ++typed;
        slowest = std::max(slowest, ms);
        state.SetIterationTime(ms / 1000.0);
        // The rest of the keystroke's work (the engine's later frames) is not the next one's.
        state.PauseTiming();
        stage.settle();
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["typed"] = typed;
    state.SetLabel("goal: under 8.3 ms to the presented frame");
}
BENCHMARK(DesktopKeyToPresentedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
