// The controller: construction, the prop followers, key bindings, command dispatch and the
// after-command step.

#include "kiv-base/editor/controller.h"

#include "kiv-base/editor/edit/runs.h"
#include "kiv-base/editor/language/diagnostics.h"
#include "kiv-base/editor/view/geometry.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv_base::editor::controller {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
using kiv_core::platform::Idiom;
using kiv_core::platform::OsKind;

constexpr std::string_view ED_LOG = "kiv_base::editor";

void ed_bump(const Signal<uint64_t>& s) {
    s.update([](uint64_t& v) { ++v; });
}

// Bumps the revisions of one change together: whatever follows them runs once, after the last,
// instead of once for each (a row's content is not made again for each revision).
template <class... Revisions>
void ed_bump_together(const Revisions&... revisions) {
    reactive::graph().run_updates(false, [&] { (ed_bump(revisions), ...); });
}

std::string ed_text_of(const EditorText& t) { return t ? std::string(t->str()) : std::string(); }

// Cancels a spawned task or timer once, from a slot of the task cells.
template <class T>
std::function<void()> ed_canceller(ambient::Spawned<T> spawned) {
    auto held = std::make_shared<std::optional<ambient::Spawned<T>>>(std::move(spawned));
    return [held] {
        if (*held) {
            std::move(**held).cancel();
            held->reset();
        }
    };
}

std::vector<FoldRange> ed_fold_ranges(const std::vector<data::EditorFoldRange>& list) {
    std::vector<FoldRange> out;
    out.reserve(list.size());
    for (const data::EditorFoldRange& f : list) out.push_back(FoldRange{f.start_line, f.end_line});
    return out;
}

}  // namespace

EditOptions options_of(const EditorProps& props, const LanguageConfig& language) {
    EditOptions o;
    const EditorCount tab = props.tab_size.get_untracked();
    o.tab_size = EditOptions::clamp_tab_size(tab ? *tab : language.tab_size);
    const EditorFlag hard = props.hard_tabs.get_untracked();
    o.hard_tabs = hard ? *hard : language.hard_tabs;
    o.auto_close = props.auto_close.get_untracked();
    o.auto_indent = props.auto_indent.get_untracked();
    o.read_only = props.read_only.get_untracked();
    return o;
}

Font drawn_font(std::optional<std::string> family, Points given_size, Points given_line_height) {
    // The numbers the props hold may be anything; the font is drawn at the clamped sizes.
    const Points size(kiv_base::editor::view::used_font_size(given_size.value));
    const Points line_height(kiv_base::editor::view::used_line_height(given_line_height.value));
    Font f;
    if (!family) {
        const auto theme = theme::current();
        if (theme && theme->font_mono) family = std::string(theme->font_mono->str());
        else family = std::string("monospace");
    }
    f.family = std::make_shared<const std::string>(std::move(*family));
    if (ambient::idiom() == Idiom::Terminal) {
        // One character cell: the line height is what the measurer reports for one character of
        // the editor's font.
        f.size = size.value;
        const auto m = ambient::text_metrics(f.css(), "0");
        f.line_height = m.ascent + m.descent > 0 ? m.ascent + m.descent : line_height.value;
        return f;
    }
    const float scale = reactive::untracked([] { return ambient::font_scale(); });
    f.size = size.value * scale;
    f.line_height = line_height.value * scale;
    return f;
}

display::Measure measurer(std::string css) {
    return std::make_shared<const std::function<float(std::string_view)>>([css = std::move(css)](std::string_view text) {
        // Short runs are measured repeated for sub-point precision.
        if (!text.empty() && text.size() <= 8) {
            std::string repeated;
            repeated.reserve(text.size() * 64);
            for (int i = 0; i < 64; ++i) repeated.append(text);
            return ambient::measure_text(css, repeated) / 64.0f;
        }
        if (text.empty()) return 0.0f;
        return ambient::measure_text(css, text);
    });
}

// --- construction ---

Ed Ed::new_(const EditorProps& props, uint32_t emitter) {
    Ed ed(props);
    ed.emitter = emitter;
    ed.owner = reactive::Owner::current();
    const EditorText family = props.font_family.get_untracked();
    const Font font = drawn_font(family ? std::optional<std::string>(std::string(family->str())) : std::nullopt,
                                 props.font_size.get_untracked(), props.line_height.get_untracked());
    const display::Measure measure = measurer(font.css());
    const EditorText value = props.value.get_untracked();
    const EditorText initial = value ? value : props.default_value.get_untracked();
    const auto [language, syntax] = language::resolve(ed_text_of(props.language.get_untracked()));
    const EditOptions options = options_of(props, *language);
    auto made = State::make(initial ? initial->view() : std::string_view(), *language, options, font, measure);
    if (!made) {
        kiv_core::log::warn(ED_LOG, "Editor: the initial text is over the editor's limit; the editor starts empty");
        made = State::make("", *language, options, font, measure);
    }
    made->set_language(*language, syntax);

    ed.layout_rev = Signal<uint64_t>::new_(0);
    ed.highlight_rev = Signal<uint64_t>::new_(0);
    ed.view_rev = Signal<uint64_t>::new_(0);
    ed.content_rev = Signal<uint64_t>::new_(0);
    ed.scroll_top = Signal<double>::new_(0);
    ed.scroll_left = Signal<float>::new_(0);
    ed.viewport = Signal<Size<Points>>::new_(Size<Points>{Points(0), Points(0)});
    ed.wrap_width = Signal<float>::new_(0);
    ed.top_inset = Signal<float>::new_(0);
    ed.left_inset = Signal<float>::new_(0);
    ed.content_height = Signal<float>::new_(0);
    ed.focused = Signal<bool>::new_(false);
    ed.caret_on = Signal<bool>::new_(true);
    ed.input_text = Signal<std::string>::new_(std::string());
    ed.placement_rev = Signal<uint64_t>::new_(0);
    ed.completion_version = Signal<uint64_t>::new_(0);
    ed.completion_open = Signal<bool>::new_(false);
    ed.inline_shown = Signal<bool>::new_(false);
    ed.completion_scroll = Signal<float>::new_(0);
    ed.completion_anchor = ambient::element_ref();
    ed.completion_list = ambient::element_ref();
    ed.link = Signal<std::optional<std::pair<uint64_t, uint64_t>>>::new_(std::nullopt);
    ed.touch = touch::Touch::new_();
    ed.scroller = ambient::element_ref();
    ed.h_scroller = ambient::element_ref();
    ed.input = ambient::element_ref();
    ed.root = ambient::element_ref();
    ed.rows_box = ambient::element_ref();

    // The reported-value cache names the initial text, so neither the value follower nor the
    // first change report sees a difference.
    ed.reports.write([&](Reports& r) {
        r.text_revision = made->buffer.revision();
        r.text = std::make_shared<const Buffer>(made->buffer.snapshot());
        r.selections = made->editor_selections();
        r.selections_reported = true;
    });
    ed.history.write([&](SelectionHistory& h) { h.reset(made->selections); });
    ed.state.write([&](std::optional<State>& s) { s.emplace(std::move(*made)); });

    ed.follow_props();
    ed.bind_keys();
    ed.load_syntaxes();
    return ed;
}

void Ed::follow_props() const {
    const Ed ed = *this;
    // 1. The controlled value.
    reactive::create_effect([ed] {
        const EditorText v = ed.props.value.get();
        if (v) reactive::untracked([&] { ed.take_value(v->view()); });
    });
    // 2. The language.
    reactive::create_effect([ed] {
        const std::string name = ed_text_of(ed.props.language.get());
        reactive::untracked([&] {
            const auto [language, syntax] = language::resolve(name);
            const bool changed = ed.with_state_mut([&](State& st) {
                const bool differs = st.language != language || !(st.syntax == syntax);
                st.set_language(*language, syntax);
                st.options = options_of(ed.props, *language);
                return differs;
            });
            if (!changed) return;
            ed.load_syntaxes();
            ed_bump(ed.layout_rev);
            ed.schedule_highlight();
        });
    });
    // 3. The editing options.
    reactive::create_effect([ed] {
        (void)ed.props.read_only.get();
        (void)ed.props.tab_size.get();
        (void)ed.props.hard_tabs.get();
        (void)ed.props.auto_close.get();
        (void)ed.props.auto_indent.get();
        reactive::untracked([&] {
            const bool relaid = ed.with_state_mut([&](State& st) {
                const EditOptions next = options_of(ed.props, *st.language);
                const uint32_t old_tab = st.options.tab_size;
                st.options = next;
                if (next.tab_size == old_tab) return false;
                if (st.display.tab_size() != next.tab_size) st.display.set_tab_size(next.tab_size);
                st.relayout();
                return true;
            });
            if (relaid) ed_bump(ed.layout_rev);
        });
    });
    // 4. Folding.
    reactive::create_effect([ed] {
        const bool on = ed.props.folding.get();
        reactive::untracked([&] {
            const bool changed = ed.with_state_mut([&](State& st) {
                if (st.folding == on) return false;
                st.set_folding(on);
                if (!on) st.relayout();
                return true;
            });
            if (!changed) return;
            ed_bump(ed.layout_rev);
            ed.report_folds();
        });
    });
    // 5. Highlighting.
    reactive::create_effect([ed] {
        const bool on = ed.props.highlighting.get();
        reactive::untracked([&] {
            const bool changed = ed.with_state_mut([&](State& st) {
                if (st.highlighting == on) return false;
                st.set_highlighting(on);
                return true;
            });
            if (!changed) return;
            if (on) ed.load_syntaxes();
            ed_bump(ed.highlight_rev);
            if (on) ed.schedule_highlight();
        });
    });
    // 6. The app's foldable ranges.
    reactive::create_effect([ed] {
        const EditorFoldRanges ranges = ed.props.fold_ranges.get();
        reactive::untracked([&] {
            ed.with_state_mut([&](State& st) {
                if (ranges) st.set_app_folds(ed_fold_ranges(*ranges));
                else st.set_app_folds(std::nullopt);
            });
            ed_bump(ed.layout_rev);
        });
    });
    // 7. The font.
    reactive::create_effect([ed] {
        const EditorText family = ed.props.font_family.get();
        const Points size = ed.props.font_size.get();
        const Points height = ed.props.line_height.get();
        reactive::untracked([&] {
            const Font font =
                drawn_font(family ? std::optional<std::string>(std::string(family->str())) : std::nullopt, size, height);
            const bool changed = ed.with_state_mut([&](State& st) {
                st.display.cell_hits = ambient::idiom() == Idiom::Terminal;
                if (st.font == font) return false;
                st.display.set_measure(measurer(font.css()));
                st.font = font;
                st.relayout();
                return true;
            });
            if (changed) ed_bump(ed.layout_rev);
        });
    });
    // 8. Soft wrap at the text area's width.
    reactive::create_effect([ed] {
        const bool wrap = ed.props.soft_wrap.get();
        const float width = ed.wrap_width.get();
        reactive::untracked([&] {
            // Laid out again only when the wrap width changes: a new text area width without
            // wrapping, or the first run, leaves the rows as they are.
            const bool changed = ed.with_state_mut([&](State& st) {
                const std::optional<float> current = st.display.wrap();
                const std::optional<float> wanted = wrap && width > 0 ? std::optional<float>(width) : std::nullopt;
                if (current == wanted) return false;
                st.display.set_wrap(wanted);
                st.relayout();
                return true;
            });
            if (changed) ed_bump(ed.layout_rev);
        });
    });
    // 9. The search.
    reactive::create_effect([ed] {
        const EditorSearchProp search = ed.props.search.get();
        reactive::untracked([&] {
            const std::optional<data::EditorSearchResult> result =
                ed.with_state_mut([&](State& st) -> std::optional<data::EditorSearchResult> {
                    st.search.set_search(st.buffer, st.selections, search);
                    if (st.search.pending) return std::nullopt;
                    return st.search.result(st.selections.main());
                });
            ed_bump(ed.content_rev);
            // A long text's search reports when the pool's answer lands.
            if (!result) {
                ed.schedule_search();
                return;
            }
            EditorEvent e(EditorEvent::Kind::SearchChange);
            e.result = *result;
            ed.emit(std::move(e));
        });
    });
    // 10. Diagnostics.
    reactive::create_effect([ed] {
        const EditorDiagnostics list = ed.props.diagnostics.get();
        reactive::untracked([&] {
            ed.with_state_mut([&](State& st) { st.set_diagnostics(diagnostics::resolve(st.buffer, list)); });
            ed_bump(ed.content_rev);
        });
    });
    // 11. Decorations.
    reactive::create_effect([ed] {
        EditorDecorations list = ed.props.decorations.get();
        reactive::untracked([&] {
            ed.with_state_mut([&](State& st) {
                auto marks = diagnostics::resolve(st.buffer, list);
                st.set_decorations(std::move(marks), std::move(list));
            });
            ed_bump(ed.content_rev);
            ed_bump(ed.layout_rev);
        });
    });
    // 12. Focus on request: once the hidden input is mounted (it is not yet while the controller is
    // made, and a focus asked of it then is lost), and again whenever the prop turns true.
    reactive::create_effect([ed] {
        if (!ed.props.auto_focus.get()) return;
        reactive::untracked([&] {
            const ElementRef input = ed.input;
            (void)ambient::set_timeout(kiv_core::time::Duration::from_millis(0), [input] { (void)input.focus(); });
        });
    });
    // Any layout change or scroll ends a hover.
    reactive::create_effect([ed] {
        (void)ed.layout_rev.get();
        (void)ed.scroll_left.get();
        (void)ed.scroll_top.get();
        reactive::untracked([&] { ed.end_hover(); });
    });
    // The gutter is measured again when its columns may have changed width.
    const auto gutter = reactive::computed([ed] {
        (void)ed.layout_rev.get();
        const bool numbers = ed.props.line_numbers.get();
        const bool folding = ed.props.folding.get();
        const uint64_t lines = reactive::untracked([&] { return ed.with_state([](const State& st) { return st.buffer.line_count(); }); });
        const uint32_t digits = uint32_t(std::floor(std::log10(double(std::max<uint64_t>(lines, 1)))));
        return std::make_tuple(numbers, folding, digits);
    });
    reactive::create_effect([ed, gutter] {
        (void)gutter.get();
        reactive::untracked([&] { ed.measure_place(); });
    });
}

void Ed::emit(EditorEvent event) const {
    reactive::emit(emitter, std::make_unique<EditorEvent>(std::move(event)));
}

void Ed::load_syntaxes() const {
    // The grammar set loads on first use; a pass scheduled now finds it on its worker.
    schedule_highlight();
}

// --- keys ---

void Ed::bind_keys() const {
    const Ed ed = *this;
    reactive::create_effect([ed] {
        if (!ed.focused.get()) return;
        reactive::untracked([&] {
            const bool apple = ambient::os() == OsKind::Macos || ambient::os() == OsKind::Ios;
            for (const EditorBinding& b : keymap::bindings_for(apple)) {
                ambient::KeyOptions options;
                options.when = kiv_core::keymap::When::Always;
                options.repeat = b.repeat;
                if (b.is_command)
                    ambient::on_key_with(b.chord, options, [ed, c = b.command](std::string_view) { ed.run_public(c); });
                else
                    ambient::on_key_with(b.chord, options, [ed, a = b.action](std::string_view) { ed.run(a); });
            }
            ambient::KeyOptions once;
            once.when = kiv_core::keymap::When::Always;
            ambient::on_key_with("mod+c", once, [ed](std::string_view) { ed.copy(); });
            ambient::on_key_with("mod+x", once, [ed](std::string_view) { ed.cut(); });
        });
    });
    // While the completion list is open its keys come first.
    reactive::create_effect([ed] {
        if (!ed.focused.get() || !ed.completion_open.get()) return;
        reactive::untracked([&] {
            ambient::KeyOptions repeat;
            repeat.when = kiv_core::keymap::When::Always;
            repeat.repeat = true;
            ambient::KeyOptions once;
            once.when = kiv_core::keymap::When::Always;
            ambient::on_key_with("up", repeat, [ed](std::string_view) { ed.move_completion(-1, true); });
            ambient::on_key_with("ctrl+p", repeat, [ed](std::string_view) { ed.move_completion(-1, true); });
            ambient::on_key_with("down", repeat, [ed](std::string_view) { ed.move_completion(1, true); });
            ambient::on_key_with("ctrl+n", repeat, [ed](std::string_view) { ed.move_completion(1, true); });
            ambient::on_key_with("pageup", repeat, [ed](std::string_view) { ed.move_completion(-9, false); });
            ambient::on_key_with("pagedown", repeat, [ed](std::string_view) { ed.move_completion(9, false); });
            ambient::on_key_with("enter", once, [ed](std::string_view) { ed.accept_completion(std::nullopt); });
            ambient::on_key_with("tab", once, [ed](std::string_view) { ed.accept_completion(std::nullopt); });
            ambient::on_key_with("escape", once, [ed](std::string_view) { ed.hide_completions(); });
        });
    });
    // While a ghost text shows, Tab takes it and Escape drops it.
    reactive::create_effect([ed] {
        if (!ed.focused.get() || !ed.inline_shown.get() || ed.completion_open.get()) return;
        reactive::untracked([&] {
            ambient::KeyOptions once;
            once.when = kiv_core::keymap::When::Always;
            ambient::on_key_with("tab", once, [ed](std::string_view) { ed.accept_inline_completion(); });
            ambient::on_key_with("escape", once, [ed](std::string_view) { ed.hide_inline_completion(); });
        });
    });
    // Escape is taken only while there is something to collapse.
    const auto collapsible = reactive::computed([ed] {
        (void)ed.view_rev.get();
        return reactive::untracked([&] {
            return ed.with_state([](const State& st) {
                return st.selections.list.size() >= 2 || st.selections.main().anchor != st.selections.main().head;
            });
        });
    });
    reactive::create_effect([ed, collapsible] {
        const bool focused = ed.focused.get();
        const bool some = collapsible.get();
        if (!focused || !some) return;
        reactive::untracked([&] {
            ambient::KeyOptions once;
            once.when = kiv_core::keymap::When::Always;
            ambient::on_key_with("escape", once, [ed](std::string_view) { ed.run(EditAction{20, 0}); });
        });
    });
}

float Ed::row_height() const {
    return with_state([](const State& st) { return std::isfinite(st.font.line_height) ? st.font.line_height : 1.0f; });
}

uint32_t Ed::page_rows() const {
    const float height = viewport.get_untracked().height.value;
    const float lh = std::max(row_height(), 1.0f);
    const double rows = std::floor(double(height) / double(lh));
    const double page = (std::isfinite(rows) && rows > 0 ? rows : 0) - 1;
    return uint32_t(std::clamp(page, 1.0, 4294967295.0));
}

void Ed::run(EditAction action) const {
    const uint32_t page = page_rows();
    Outcome outcome = with_state_mut([&](State& st) { return st.editing([&](Editing& e) { return e.run(action, page); }); });
    after(std::move(outcome));
}

void Ed::run_public(EditorCommand command) const {
    if (const auto action = keymap::command_action(command)) {
        run(*action);
        return;
    }
    using C = EditorCommand;
    switch (command) {
        case C::Fold: fold(primary_line(), true); break;
        case C::Unfold: fold(primary_line(), false); break;
        case C::FoldAll: fold_all(true); break;
        case C::UnfoldAll: fold_all(false); break;
        case C::FindNext: find(true); break;
        case C::FindPrevious: find(false); break;
        case C::Copy: copy(); break;
        case C::Cut: cut(); break;
        case C::Paste: paste_clipboard(); break;
        case C::UndoSelection: undo_selection(true); break;
        case C::RedoSelection: undo_selection(false); break;
        case C::ExpandSelection: expand_selection(true); break;
        case C::ShrinkSelection: expand_selection(false); break;
        case C::FindWithSelection: find_with_selection(); break;
        case C::FoldRecursive: {
            const uint64_t line = primary_line();
            fold_with([line](State& st) { return st.fold_recursive(line); });
            break;
        }
        case C::UnfoldRecursive: {
            const uint64_t line = primary_line();
            fold_with([line](State& st) { return st.unfold_recursive(line); });
            break;
        }
        case C::FoldSelection: fold_with([](State& st) { return st.fold_selections(); }); break;
        // Completion, definitions and code actions are answered by the host's requests; without
        // them wired the commands only show the caret.
        case C::ShowCompletions: show_completions(); break;
        case C::GoToDefinition: go_to_definition(); break;
        case C::ShowCodeActions: show_code_actions(); break;
        default: break;
    }
}

void Ed::sink_key(std::string_view key) const {
    const bool idle = sink.read([](const Sink& s) { return s.reported.empty() && !s.composing; });
    if (idle && key == "Backspace") run(EditAction{21, 0});
}

void Ed::fold_with(const std::function<bool(State&)>& op) const {
    const bool changed = with_state_mut([&](State& st) { return op(st); });
    if (!changed) return;
    ed_bump(layout_rev);
    ed_bump(view_rev);
    report_selections();
    report_folds();
}

void Ed::reset_sink() const {
    const bool emptied = sink.write([](Sink& s) {
        if (s.composing || s.reported.empty()) return false;
        s.stale = std::move(s.reported);
        s.reported.clear();
        return true;
    });
    if (emptied) input_text.set(std::string());
}

void Ed::scroll_caret() const {
    const auto [row, x] = with_state([](const State& st) { return st.display.locate(st.buffer, st.selections.main().head); });
    const float lh = row_height();
    scroll_into_view(x, double(row) * lh, lh);
}

void Ed::after(Outcome outcome) const {
    if (outcome.kind == Outcome::Unchanged) {
        restart_blink();
        return;
    }
    if (outcome.kind == Outcome::Moved) {
        const bool unfolded = with_state_mut([&](State& st) {
            st.buffer.end_run();
            const bool opened = st.reveal(st.selections.main().head);
            history.write([&](SelectionHistory& h) { h.record(st.selections); });
            return opened;
        });
        reset_sink();
        if (unfolded) ed_bump(layout_rev);
        ed_bump(view_rev);
        report_selections();
        const bool searching = with_state([](const State& st) { return st.search.search.has_value(); });
        if (searching) {
            ed_bump(content_rev);
            report_search();
        }
        report_folds();
        scroll_caret();
        follow_completion_after(outcome);
        restart_blink();
        return;
    }
    with_state_mut([&](State& st) {
        st.changed(outcome.changes);
        st.reveal(st.selections.main().head);
        history.write([&](SelectionHistory& h) { h.reset(st.selections); });
    });
    reset_sink();
    ed_bump_together(layout_rev, view_rev, content_rev);
    report_text();
    report_selections();
    report_search();
    report_folds();
    schedule_highlight();
    scroll_caret();
    follow_completion_after(outcome);
    restart_blink();
}

// --- reports ---

void Ed::report_text() const {
    std::shared_ptr<const Buffer> snapshot;
    with_state([&](const State& st) {
        const uint64_t rev = st.buffer.revision();
        reports.write([&](Reports& r) {
            if (r.text && r.text_revision == rev) return;
            r.text_revision = rev;
            r.text = std::make_shared<const Buffer>(st.buffer.snapshot());
            snapshot = r.text;
        });
    });
    if (!snapshot) return;
    EditorEvent e(EditorEvent::Kind::Change);
    e.text = std::move(snapshot);
    emit(std::move(e));
}

void Ed::report_selections() const {
    std::vector<data::EditorSelection> list = with_state([](const State& st) { return st.editor_selections(); });
    const bool same = reports.write([&](Reports& r) {
        if (r.selections_reported && r.selections == list) return true;
        r.selections = list;
        r.selections_reported = true;
        return false;
    });
    if (same) return;
    EditorEvent e(EditorEvent::Kind::SelectionChange);
    e.selections = std::move(list);
    emit(std::move(e));
}

void Ed::report_search() const {
    bool pending = false;
    const auto result = with_state([&](const State& st) -> std::optional<data::EditorSearchResult> {
        if (!st.search.search) return std::nullopt;
        pending = st.search.pending;
        if (pending) return std::nullopt;
        return st.search.result(st.selections.main());
    });
    // The matches of a long text are carried until the pool's answer lands, which reports.
    if (pending) schedule_search();
    if (!result) return;
    EditorEvent e(EditorEvent::Kind::SearchChange);
    e.result = *result;
    emit(std::move(e));
}

void Ed::report_folds() const {
    std::vector<std::pair<uint64_t, uint64_t>> now = with_state([](const State& st) {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        out.reserve(st.folded.size());
        for (const FoldRange& f : st.folded) out.emplace_back(f.start_line, f.end_line);
        return out;
    });
    const bool same = reports.write([&](Reports& r) {
        if (r.folds == now) return true;
        r.folds = now;
        return false;
    });
    if (same) return;
    EditorEvent e(EditorEvent::Kind::FoldChange);
    for (const auto& [a, b] : now)
        e.folds.push_back(data::EditorFoldRange{uint32_t(std::min<uint64_t>(a, UINT32_MAX)),
                                                uint32_t(std::min<uint64_t>(b, UINT32_MAX))});
    emit(std::move(e));
}

// --- focus and blink ---

void Ed::focus_changed(bool now) const {
    if (focused.get_untracked() == now) return;
    focused.set(now);
    emit(EditorEvent(now ? EditorEvent::Kind::Focus : EditorEvent::Kind::Blur));
    if (!now) {
        drag.write([](std::optional<Drag>& d) { d.reset(); });
        // A composition the focus change left without its end ends here, its held text applied once.
        const bool composing = sink.read([](const Sink& s) { return s.composing; });
        if (composing) composition(false, std::string());
        const bool active = completion.read([](const CompletionState& c) { return c.phase != CompletionState::Phase::Closed; });
        if (active) close_completion();
        hide_inline_completion();
    }
    restart_blink();
}

void Ed::restart_blink() const {
    tasks.write([](Tasks& t) {
        if (t.blink) std::exchange(t.blink, nullptr)();
        if (t.blink_stop) std::exchange(t.blink_stop, nullptr)();
    });
    caret_on.set(true);
    if (!focused.get_untracked()) return;
    if (!owner.is_live()) return;
    const Signal<bool> on = caret_on;
    std::function<void()> blink;
    std::function<void()> stop;
    owner.scope([&] {
        blink = ed_canceller(ambient::set_interval(kiv_core::time::Duration::from_millis(530), [on] { on.set(!on.get_untracked()); }));
        if (ambient::os() == OsKind::Linux) {
            const Shared<Tasks> slots = tasks;
            stop = ed_canceller(ambient::set_timeout(kiv_core::time::Duration::from_millis(10000), [slots, on] {
                slots.write([](Tasks& t) {
                    if (t.blink) std::exchange(t.blink, nullptr)();
                });
                on.set(true);
            }));
        }
    });
    tasks.write([&](Tasks& t) {
        t.blink = std::move(blink);
        t.blink_stop = std::move(stop);
    });
}


}  // namespace kiv_base::editor::controller
