// The rich editor on the widget stage (the real driver on its engine thread, the surface and its
// mounter, the headless host), over generated documents of headings, marked paragraphs, lists,
// task lists and (every tenth section) a table:
// - opening 0.1, 1 and 10 MB until the first frame is presented [goals: linear; 1 MB under 500 ms];
// - a host key event until its frame is presented, in a 1 MB document, for a character, Enter,
//   Backspace and an arrow [goal: under 8.3 ms, one 120 Hz frame], and Enter after 300 Enters;
// - Shift+Down extending a selection over 1,000 blocks [goal: under 8.3 ms];
// - Ctrl+B over a selected paragraph, bold on and off [goal: under 8.3 ms];
// - select all [goal: under 50 ms];
// - a wheel scroll's frame [goal: under 8.3 ms];
// - a blink of the caret [goal: nothing rebuilt; its frame's time];
// - 10,000 decorations a plugin gives replaced by 10,000 others [goal: under 16 ms];
// - opening an ordered list of 1,000 and 10,000 items in character cells (its markers' width
//   found once a list) and 10,000 and 100,000 empty paragraphs (the placeholder's scan for
//   inline content) [goal: linear, alike per item].
// Each figure is wall time on the main thread around one stage call, which waits for the engine,
// the mount and the frame.
#include "bench/rich_bench_doc.h"
#include "bench/rich_bench_page.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/state/decoration.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/rich_editor/view/session.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-core/platform/os.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace rve = kiv_base::rich_editor::view;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::SharedString;
using kiv_bench::rich_bench_doc;
using kiv_bench::rich_bench_page;

double rich_bench_seconds(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_RichEditorOpen(benchmark::State& state) {
    const Json doc = rich_bench_doc(size_t(state.range(0)) * 100'000);
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        WidgetStage stage(rich_bench_page(doc), {.width = 620, .height = 520});
        if (!stage.started()) state.SkipWithError("the stage did not start");
        state.SetIterationTime(rich_bench_seconds(started));
    }
    state.SetLabel(std::to_string(state.range(0) * 100) + " KB; goals: linear, 1 MB under 500 ms");
}
BENCHMARK(BM_RichEditorOpen)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RichEditorOpen)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One host key (or a typed character when `key` is 0) until its frame is presented, after
// `before` of the same keys untimed.
void rich_bench_keys(benchmark::State& state, uint16_t key, const char* label, size_t before = 0) {
    WidgetStage stage(rich_bench_page(rich_bench_doc(1'000'000)), {.width = 620, .height = 520});
    if (!stage.started()) state.SkipWithError("the stage did not start");
    for (size_t i = 0; i < before; ++i)
        if (!(key ? stage.key(key) : stage.type("x"))) state.SkipWithError("the key did not arrive");
    for (auto _ : state) {
        // Backspace deletes a character typed before it (untimed): at the document's start it
        // would have nothing to do.
        if (key == kiv_host::window::key::DELETE && !stage.type("x")) state.SkipWithError("the text did not arrive");
        const auto started = std::chrono::steady_clock::now();
        const bool ok = key ? stage.key(key) : stage.type("x");
        if (!ok) state.SkipWithError("the key did not arrive");
        state.SetIterationTime(rich_bench_seconds(started));
    }
    state.SetLabel(std::string("1 MB; ") + label + "; goal: under 8.3 ms");
}
void BM_RichEditorCharacter(benchmark::State& state) { rich_bench_keys(state, 0, "a character"); }
void BM_RichEditorEnter(benchmark::State& state) { rich_bench_keys(state, kiv_host::window::key::RETURN, "Enter"); }
// Enter once 300 Enters have made as many paragraphs, each built and mounted where the caret went:
// twenty Enters alone would not show what the later ones cost.
void BM_RichEditorEnterAfterEnters(benchmark::State& state) {
    rich_bench_keys(state, kiv_host::window::key::RETURN, "Enter after 300 Enters", size_t(state.range(0)));
}
void BM_RichEditorBackspace(benchmark::State& state) { rich_bench_keys(state, kiv_host::window::key::DELETE, "Backspace"); }
void BM_RichEditorArrow(benchmark::State& state) { rich_bench_keys(state, kiv_host::window::key::DOWN, "an arrow"); }
BENCHMARK(BM_RichEditorCharacter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RichEditorEnter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RichEditorEnterAfterEnters)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RichEditorBackspace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RichEditorArrow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Runs `body` on the engine thread with the stage's editor controller.
void rich_bench_with_rv(WidgetStage& stage, const std::function<void(const rve::controller::Rv&)>& body) {
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        bool found = false;
        for (const auto& [id, instance] : core.comps().instances) {
            (void)instance;
            kiv_core::element::reactive::call_api(id, [&](const kiv_core::element::reactive::Value& api) {
                if (found || !api || !api.holds<rve::RichEditorApi>()) return false;
                const auto rv = api.shared<rve::RichEditorApi>().rv;
                auto [owner, done] = kiv_core::element::reactive::create_root([&] {
                    body(*rv);
                    return true;
                });
                (void)done;
                owner.dispose();
                found = true;
                return true;
            });
        }
    });
    (void)stage.app().settle();
}

// Shift+Down with the selection reaching over 1,000 blocks: the selection grows by a line.
void BM_RichEditorShiftArrowOverSelection(benchmark::State& state) {
    WidgetStage stage(rich_bench_page(rich_bench_doc(1'000'000)), {.width = 620, .height = 520});
    if (!stage.started()) state.SkipWithError("the stage did not start");
    rich_bench_with_rv(stage, [](const rve::controller::Rv& rv) {
        const auto& doc = rv.state().doc();
        size_t pos = 0;
        for (size_t i = 0; i < 1000 && i < doc.child_count(); ++i) pos += doc.child(i).node_size();
        rv.select_range(1, uint32_t(pos - 1));
    });
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!stage.key(kiv_host::window::key::DOWN, kiv_host::window::modifier::SHIFT)) state.SkipWithError("the key did not arrive");
        state.SetIterationTime(rich_bench_seconds(started));
    }
    state.SetLabel("1 MB; 1,000 blocks selected; goal: under 8.3 ms");
}
BENCHMARK(BM_RichEditorShiftArrowOverSelection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Ctrl+B over the second block of a 1 MB document (a paragraph of plain and bold text), selected
// whole, until its frame is presented: one press makes all of it bold, the next takes bold off.
void BM_RichEditorBoldSelectedParagraph(benchmark::State& state) {
    WidgetStage stage(rich_bench_page(rich_bench_doc(1'000'000)), {.width = 620, .height = 520});
    if (!stage.started()) state.SkipWithError("the stage did not start");
    rich_bench_with_rv(stage, [](const rve::controller::Rv& rv) {
        const auto& doc = rv.state().doc();
        const size_t start = doc.child(0).node_size();
        rv.select_range(uint32_t(start + 1), uint32_t(start + 1 + doc.child(1).content_size()));
    });
    // One press untimed, to see that it makes the paragraph bold: a figure of a key that changed
    // nothing would say nothing.
    if (!stage.key(kiv_host::window::key::B, kiv_host::window::modifier::CONTROL)) state.SkipWithError("the key did not arrive");
    bool bold = false;
    rich_bench_with_rv(stage, [&bold](const rve::controller::Rv& rv) {
        const auto& paragraph = rv.state().doc().child(1);
        bold = paragraph.child_count() == 1 && paragraph.child(0).marks().size() == 1 &&
               paragraph.child(0).marks()[0].type().name() == "bold";
    });
    if (!bold) state.SkipWithError("Ctrl+B did not make the paragraph bold");
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!stage.key(kiv_host::window::key::B, kiv_host::window::modifier::CONTROL)) state.SkipWithError("the key did not arrive");
        state.SetIterationTime(rich_bench_seconds(started));
    }
    state.SetLabel("1 MB; a paragraph selected; goal: under 8.3 ms");
}
BENCHMARK(BM_RichEditorBoldSelectedParagraph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Ctrl+A, then Up to leave the selection before the next round.
void BM_RichEditorSelectAll(benchmark::State& state) {
    WidgetStage stage(rich_bench_page(rich_bench_doc(1'000'000)), {.width = 620, .height = 520});
    if (!stage.started()) state.SkipWithError("the stage did not start");
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!stage.key(kiv_host::window::key::A, kiv_host::window::modifier::CONTROL)) state.SkipWithError("the key did not arrive");
        state.SetIterationTime(rich_bench_seconds(started));
        (void)stage.key(kiv_host::window::key::UP);
    }
    state.SetLabel("1 MB; goal: under 50 ms");
}
BENCHMARK(BM_RichEditorSelectAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One wheel step down the document until its frame is presented.
void BM_RichEditorWheel(benchmark::State& state) {
    WidgetStage stage(rich_bench_page(rich_bench_doc(1'000'000)), {.width = 620, .height = 520});
    if (!stage.started()) state.SkipWithError("the stage did not start");
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!stage.app().wheel(300, 250, 0, -40)) state.SkipWithError("the wheel did not arrive");
        state.SetIterationTime(rich_bench_seconds(started));
    }
    state.SetLabel("1 MB; goal: frames under 8.3 ms");
}
BENCHMARK(BM_RichEditorWheel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The caret's blink: the clock moved by one blink period until the frame is presented.
void BM_RichEditorBlink(benchmark::State& state) {
    WidgetStage stage(rich_bench_page(rich_bench_doc(1'000'000)), {.width = 620, .height = 520});
    if (!stage.started()) state.SkipWithError("the stage did not start");
    size_t made = 0;
    for (auto _ : state) {
        std::set<uint32_t> before;
        for (const auto& v : stage.views()) before.insert(v.id);
        const auto started = std::chrono::steady_clock::now();
        if (!stage.app().advance(kiv_core::time::Duration::from_millis(530))) state.SkipWithError("the clock did not move");
        state.SetIterationTime(rich_bench_seconds(started));
        for (const auto& v : stage.views()) made += before.count(v.id) == 0 ? 1 : 0;
    }
    // Views mounted anew by a blink: none when nothing is rebuilt.
    state.counters["views_made"] = double(made) / double(state.iterations());
    state.SetLabel("1 MB; goal: nothing rebuilt");
}
BENCHMARK(BM_RichEditorBlink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Decorations a native plugin keeps in its state, replaced whole by a transaction's meta.
struct RichBenchMarks final : kiv_base::rich_editor::state::PluginSpec {
    using Set = kiv_base::rich_editor::state::DecorationSet;
    kiv_base::rich_editor::state::PluginKey key() const override { return kiv_base::rich_editor::state::PluginKey("marks"); }
    std::optional<kiv_base::rich_editor::state::PluginValue> init_state(
        const kiv_base::rich_editor::state::EditorStateConfig&, const kiv_base::rich_editor::state::EditorState&) const override {
        return kiv_base::rich_editor::state::PluginValue::of(std::make_shared<const Set>());
    }
    std::optional<kiv_base::rich_editor::state::PluginValue> apply_state(
        const kiv_base::rich_editor::state::Transaction& tr, const kiv_base::rich_editor::state::PluginValue& previous,
        const kiv_base::rich_editor::state::EditorState&, const kiv_base::rich_editor::state::EditorState& next) const override {
        if (auto replaced = tr.get_meta_any<Set>("marks")) return kiv_base::rich_editor::state::PluginValue::of(std::move(replaced));
        const auto kept = previous.as<Set>();
        if (!kept || tr.steps().empty()) return previous;
        return kiv_base::rich_editor::state::PluginValue::of(std::make_shared<const Set>(kept->map(tr.mapping(), next.doc())));
    }
    std::optional<Set> decorations(const kiv_base::rich_editor::state::EditorState& state) const override {
        const auto set = key().get_state<Set>(state);
        return set ? std::optional<Set>(*set) : std::nullopt;
    }
};

// 10,000 inline decorations over the document's first 500 positions, of one class; the plugin's
// set replaced by them in one transaction until its frame is presented, the next round by the
// other class's (each is new to the rows showing them).
void BM_RichEditorDecorationsReplaced(benchmark::State& state) {
    namespace rs = kiv_base::rich_editor::state;
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    auto doc = kiv_base::rich_editor::model::Node::from_json(schema, rich_bench_doc(1'000'000));
    if (!doc) {
        state.SkipWithError("the document did not read");
        return;
    }
    rs::Plugins plugins = kiv_base::rich_editor::extensions::starter::plugins(schema);
    plugins.push_back(std::make_shared<RichBenchMarks>());
    rs::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    config.plugins(plugins);
    auto made = rs::EditorState::create(config);
    if (!made) {
        state.SkipWithError("the state was not made");
        return;
    }
    const auto session = rve::session::EditorSession::make(made.value());
    const WidgetStage::Build page = [session](const kiv_base::testing::Notes&) -> kiv_core::element::builder::ElNode {
        rve::RichEditorProps props = rve::RichEditorProps::initial();
        props.editor = kiv_core::element::prop::Prop<std::optional<rve::session::EditorSession>>(
            std::optional<rve::session::EditorSession>(session));
        props.auto_focus = kiv_core::element::prop::Prop<bool>(true);
        return kiv_core::element::component::ComponentElement<rve::RichEditor>(std::move(props))
            .app_class(SharedString("w-[600px] h-[500px]"))
            .into_element();
    };
    WidgetStage stage(page, {.width = 620, .height = 520});
    if (!stage.started()) state.SkipWithError("the stage did not start");
    std::vector<rs::Decoration> lists[2];
    for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i < 10'000; ++i) {
            kiv_base::rich_editor::model::Attrs attrs;
            attrs.set("class", Json(k ? "hm" : "hl"));
            lists[k].push_back(rs::Decoration::inline_(1 + i % 500, 2 + i % 500, std::move(attrs)));
        }
    int64_t round = 0;
    for (auto _ : state) {
        const std::vector<rs::Decoration>& list = lists[round++ % 2];
        const auto started = std::chrono::steady_clock::now();
        rich_bench_with_rv(stage, [&](const rve::controller::Rv& rv) {
            const rs::EditorState now = rv.state();
            auto set = std::make_shared<const rs::DecorationSet>(rs::DecorationSet::create(now.doc(), list));
            rs::Transaction tr = now.tr();
            tr.set_meta_any("marks", std::move(set));
            rv.dispatch(std::move(tr));
        });
        state.SetIterationTime(rich_bench_seconds(started));
    }
    size_t shown = 0;
    rich_bench_with_rv(stage, [&](const rve::controller::Rv& rv) { shown = rv.decorations().size(); });
    if (shown != 10'000) state.SkipWithError("the view does not hold the decorations");
    state.SetLabel("1 MB; goal: under 16 ms");
}
BENCHMARK(BM_RichEditorDecorationsReplaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

namespace {

// A paste into an empty paragraph of a small document until its frame is presented: about 1 MB of
// HTML (paragraphs with bold and italic runs, headings, lists) or of plain text (lines of words);
// the document is put back, untimed, before the next round.
std::string rich_bench_paste_html(size_t bytes) {
    std::string out;
    out.reserve(bytes + 256);
    for (size_t i = 0; out.size() < bytes; ++i) {
        switch (i % 10) {
            case 0: out += "<h2>Section " + std::to_string(i) + "</h2>"; break;
            case 5: out += "<ul><li><p>first item of the list</p></li><li><p>second <em>item</em></p></li></ul>"; break;
            default:
                out += "<p>Words of a pasted paragraph, <strong>some of them bold</strong> and <em>some in italics</em>, "
                       "with a <a href=\"https://example.com/" + std::to_string(i) + "\">link</a> at the end.</p>";
        }
    }
    return out;
}
std::string rich_bench_paste_text(size_t bytes) {
    std::string out;
    out.reserve(bytes + 128);
    while (out.size() < bytes) out += "Words of a pasted line of plain text, long enough to wrap once or twice in the view.\n";
    return out;
}

void rich_bench_paste(benchmark::State& state, kiv_core::ops::PasteEvent paste, const char* label) {
    const Json small = Json{{"type", "doc"}, {"content", {Json{{"type", "paragraph"}}}}};
    WidgetStage stage(rich_bench_page(small), {.width = 620, .height = 520});
    if (!stage.started()) state.SkipWithError("the stage did not start");
    size_t blocks = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        rich_bench_with_rv(stage, [&](const rve::controller::Rv& rv) { rv.paste(paste); });
        state.SetIterationTime(rich_bench_seconds(started));
        rich_bench_with_rv(stage, [&](const rve::controller::Rv& rv) {
            blocks = rv.state().doc().child_count();
            (void)rv.set_doc_json(small);
        });
    }
    if (blocks < 1000) state.SkipWithError("the paste did not arrive");
    state.SetLabel(std::string(label) + "; " + std::to_string(blocks) + " blocks");
}
void BM_RichEditorPasteHtml(benchmark::State& state) {
    kiv_core::ops::PasteEvent paste;
    paste.html = rich_bench_paste_html(1'000'000);
    paste.text = "(the text of the HTML)";
    rich_bench_paste(state, std::move(paste), "1 MB of HTML; goal: under 300 ms");
}
void BM_RichEditorPasteText(benchmark::State& state) {
    kiv_core::ops::PasteEvent paste;
    paste.text = rich_bench_paste_text(1'000'000);
    rich_bench_paste(state, std::move(paste), "1 MB of text; goal: under 50 ms");
}
BENCHMARK(BM_RichEditorPasteHtml)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RichEditorPasteText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// An ordered list of `items` one-word items, or `items` empty paragraphs.
Json rich_bench_shape_doc(size_t items, bool list) {
    Json content = Json::array();
    if (list) {
        Json entries = Json::array();
        for (size_t i = 0; i < items; ++i)
            entries.push_back(Json{{"type", "listItem"},
                                   {"content", Json::array({Json{{"type", "paragraph"},
                                                                 {"content", Json::array({Json{{"type", "text"}, {"text", "item"}}})}}})}});
        content.push_back(Json{{"type", "orderedList"}, {"content", std::move(entries)}});
    } else {
        for (size_t i = 0; i < items; ++i) content.push_back(Json{{"type", "paragraph"}});
    }
    return Json{{"type", "doc"}, {"content", std::move(content)}};
}

// Opening the document until its first frame is presented, with its time per item beside it.
void rich_bench_open_shape(benchmark::State& state, bool list) {
    const size_t items = size_t(state.range(0));
    const Json doc = rich_bench_shape_doc(items, list);
    double seconds = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        kiv_base::testing::WidgetStageOptions options{.width = 620, .height = 520};
        if (list) options.idiom = kiv_core::platform::Idiom::Terminal;
        WidgetStage stage(rich_bench_page(doc), options);
        if (!stage.started()) state.SkipWithError("the stage did not start");
        const double s = rich_bench_seconds(started);
        seconds += s;
        state.SetIterationTime(s);
    }
    state.counters["us_per_item"] = seconds * 1e6 / double(std::max<int64_t>(state.iterations(), 1)) / double(items);
    state.SetLabel(list ? "ordered list in character cells; goal: linear, alike per item"
                        : "empty paragraphs; goal: linear, alike per item");
}
void BM_RichEditorOpenOrderedListInCells(benchmark::State& state) { rich_bench_open_shape(state, true); }
void BM_RichEditorOpenEmptyParagraphs(benchmark::State& state) { rich_bench_open_shape(state, false); }
BENCHMARK(BM_RichEditorOpenOrderedListInCells)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RichEditorOpenEmptyParagraphs)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
