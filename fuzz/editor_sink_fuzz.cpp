// The code editor's hidden input fed sequences of any reports on the widget stage: each report is
// diffed against what the input held (or held before the controller emptied it) and typed into the
// buffer, compositions hold reports until they end, caret moves and Backspace keys come between.
// No report stops the editor; the text stays valid UTF-8, the selections inside it on character
// boundaries, and the input shows the last report unless the controller emptied it.
#include "kiv-base/testing/editor_page.h"

#include "kiv-base/editor/text/buffer.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace editor = kiv_base::editor;
using kiv_base::testing::WidgetStage;

namespace {

bool editor_sink_boundary(const std::string& text, uint64_t at) {
    return at <= text.size() && (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

}  // namespace

// Steps are split by 0x1E; the first byte of a step says what it is, the rest is its text:
// 'c' a composition starting with that marked text, 'e' the composition ending, 'l'/'r' the caret
// moved left or right, 'k' Backspace in the input, anything else a report of the whole step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 16384) return 0;
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string_view> steps;
    for (size_t from = 0; from <= input.size();) {
        const size_t at = input.find('\x1e', from);
        const size_t end = at == std::string_view::npos ? input.size() : at;
        steps.push_back(input.substr(from, end - from));
        from = end + 1;
    }
    if (steps.size() > 256) return 0;

    editor::testing::EdPage page;
    page.props = [](editor::EditorProps& p) { p.auto_focus = kiv_core::element::prop::Prop<bool>(true); };
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    if (!editor::testing::ed_ready(stage, page)) std::abort();
    for (const std::string_view step : steps) {
        editor::testing::ed_with(stage, page, [&](const editor::Ed& ed) {
            const char op = step.empty() ? '\0' : step.front();
            const std::string rest(step.empty() ? std::string_view() : step.substr(1));
            switch (op) {
            case 'c': ed.composition(true, rest); break;
            case 'e': ed.composition(false, std::string()); break;
            case 'l': ed.run(editor::EditAction{0, 0}); break;
            case 'r': ed.run(editor::EditAction{1, 0}); break;
            case 'k': ed.sink_key("Backspace"); break;
            default: ed.sink_changed(std::string(step)); break;
            }
        });
    }
    editor::testing::ed_with(stage, page, [&](const editor::Ed& ed) {
        ed.with_state([&](const editor::State& st) {
            const std::string text = st.buffer.text();
            if (!kiv_core::text::is_valid_utf8(text) || st.buffer.len() != text.size()) std::abort();
            for (const editor::Selection& s : st.selections.list)
                if (!editor_sink_boundary(text, s.anchor) || !editor_sink_boundary(text, s.head)) std::abort();
        });
        const bool held = ed.sink.read([&](const editor::controller::Sink& s) {
            return s.composing || s.stale || s.reported == ed.input_text.get_untracked();
        });
        if (!held) std::abort();
    });
    return 0;
}
