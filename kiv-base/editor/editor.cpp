// The editor component's view and its method table, from the methods list.

#include "kiv-base/editor/editor.h"

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/display/hooks.h"
#include "kiv-base/editor/edit/keymap.h"
#include "kiv-base/editor/view/render.h"

#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"

#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kiv_base::editor {

namespace {

namespace reactive = kiv_core::element::reactive;
using Point = kiv_core::geometry::Point<kiv_core::geometry::Points>;

std::string editor_api_none(kiv_core::element::component::TsTypes&) { return ""; }

}  // namespace

// A command argument: one of the script command names, matched exactly.
struct EditorCommandName {
    EditorCommand command = EditorCommand::MoveLeft;
};

}  // namespace kiv_base::editor


namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::editor::EditorCommandName> {
    static Decoded<kiv_base::editor::EditorCommandName> from_js(JsIn v) {
        if (const auto text = v.as_string())
            if (const auto command = kiv_base::editor::keymap::command_named(*text))
                return kiv_base::editor::EditorCommandName{*command};
        return tl::make_unexpected(v.expected(kiv_base::editor::keymap::command_names_expected()));
    }
};
}  // namespace kiv_core::element::value

namespace kiv_base::editor {

namespace {

uint32_t editor_api_saturate(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 4294967295u)); }

data::EditorPosition editor_api_position(const State& s, uint64_t offset) {
    const auto p = s.buffer.position(offset);
    return data::EditorPosition{p.line, p.column};
}

void editor_api_focus(const EditorApi& api) { api.ed->input.focus(); }
void editor_api_blur(const EditorApi& api) { api.ed->input.blur(); }
auto editor_api_value(const EditorApi& api) {
    return api.ed->with_state([](const State& s) { return s.buffer.text(); });
}
void editor_api_set_value(const EditorApi& api, std::string value) { api.ed->set_text(value); }
void editor_api_edit(const EditorApi& api, std::vector<data::EditorEdit> edits) { api.ed->edit(edits); }
void editor_api_insert(const EditorApi& api, std::string text) { api.ed->insert_plain(text); }
auto editor_api_selections(const EditorApi& api) {
    return api.ed->with_state([](const State& s) { return s.editor_selections(); });
}
void editor_api_set_selections(const EditorApi& api, std::vector<data::EditorSelection> list) {
    if (list.empty()) return;
    api.ed->with_state_mut([&](State& s) { s.set_editor_selections(list); });
    api.ed->after(Outcome{Outcome::Moved, {}});
}
void editor_api_run(const EditorApi& api, EditorCommandName command) { api.ed->run_public(command.command); }
void editor_api_replace(const EditorApi& api, std::string text) { api.ed->replace_current(text); }
EditorReplaceAll editor_api_replace_all(const EditorApi& api, std::string text) {
    // A read-only editor replaces nothing and says so: no count of matches left as they were.
    if (api.ed->props.read_only.get_untracked()) return EditorReplaceAll{0};
    return EditorReplaceAll{api.ed->replace_all(text)};
}

// The methods that take a line act behind the line guard.
void editor_api_fold(const EditorApi& api, uint32_t line) {
    if (api.has_line("fold", line)) api.ed->fold(line, true);
}
void editor_api_unfold(const EditorApi& api, uint32_t line) {
    if (api.has_line("unfold", line)) api.ed->fold(line, false);
}
void editor_api_scroll_to_line(const EditorApi& api, uint32_t line) {
    if (api.has_line("scrollToLine", line)) api.ed->scroll_to_line(line);
}
void editor_api_go_to_line(const EditorApi& api, uint32_t line) {
    if (api.has_line("goToLine", line)) api.ed->go_to_line(line);
}
void editor_api_fold_recursive(const EditorApi& api, uint32_t line) {
    if (api.has_line("foldRecursive", line))
        api.ed->fold_with([line](State& s) { return s.fold_recursive(line); });
}
void editor_api_unfold_recursive(const EditorApi& api, uint32_t line) {
    if (api.has_line("unfoldRecursive", line))
        api.ed->fold_with([line](State& s) { return s.unfold_recursive(line); });
}
bool editor_api_can_undo(const EditorApi& api) {
    return api.ed->with_state([](const State& s) { return !s.buffer.undo_steps().empty(); });
}
bool editor_api_can_redo(const EditorApi& api) {
    return api.ed->with_state([](const State& s) { return !s.buffer.redo_steps().empty(); });
}
kiv_core::element::Json editor_api_caret_bounds(const EditorApi& api) {
    const auto bounds = reactive::untracked([&] { return api.ed->caret_bounds(); });
    if (!bounds) return nullptr;
    return hooks::editor_bounds_json(*bounds);
}
kiv_core::element::Json editor_api_range_bounds(const EditorApi& api, data::EditorRange range) {
    auto out = kiv_core::element::Json::array();
    for (const auto& b : reactive::untracked([&] { return api.ed->range_bounds(range); }))
        out.push_back(hooks::editor_bounds_json(b));
    return out;
}
Point editor_api_scroll_offset(const EditorApi& api) {
    return Point{kiv_core::geometry::Points(api.ed->scroll_left.get_untracked()),
                 kiv_core::geometry::Points(api.ed->scroll_top.get_untracked())};
}
void editor_api_set_scroll_offset(const EditorApi& api, Point offset) {
    api.ed->set_scroll_offset(offset.x.value, offset.y.value);
}
data::EditorRange editor_api_visible_range(const EditorApi& api) {
    return reactive::untracked([&] { return api.ed->visible_range(); });
}
auto editor_api_selected_text(const EditorApi& api) {
    return api.ed->with_state([](const State& s) {
        const auto [a, b] = s.selections.main().range();
        return s.buffer.slice(a, b);
    });
}
data::EditorPosition editor_api_offset_to_position(const EditorApi& api, uint32_t offset) {
    return api.ed->with_state([offset](const State& s) {
        const uint64_t units = std::min<uint64_t>(offset, s.buffer.utf16_of(s.buffer.len()));
        return editor_api_position(s, s.buffer.offset_of_utf16(units));
    });
}
uint32_t editor_api_position_to_offset(const EditorApi& api, data::EditorPosition position) {
    return api.ed->with_state([position](const State& s) {
        if (position.line >= s.buffer.line_count())
            return editor_api_saturate(s.buffer.utf16_of(s.buffer.len()));
        return editor_api_saturate(s.buffer.utf16_of(s.buffer.offset_of(position.line, position.column)));
    });
}
void editor_api_reveal_position(const EditorApi& api, data::EditorPosition position, bool center) {
    api.ed->reveal_position(position, center);
}
void editor_api_fold_level(const EditorApi& api, uint32_t level) {
    api.ed->fold_with([level](State& s) { return s.fold_level(level); });
}
void editor_api_fold_range(const EditorApi& api, data::EditorFoldRange range) {
    if (!api.has_line("foldRange", range.start_line) || !api.has_line("foldRange", range.end_line)) return;
    api.ed->fold_with([range](State& s) {
        return s.add_folds({FoldRange{range.start_line, range.end_line}});
    });
}
std::vector<data::EditorFoldRange> editor_api_folds(const EditorApi& api) {
    return api.ed->reports.read([](const controller::Reports& r) {
        std::vector<data::EditorFoldRange> out;
        out.reserve(r.folds.size());
        for (const auto& [start, end] : r.folds)
            out.push_back({editor_api_saturate(start), editor_api_saturate(end)});
        return out;
    });
}
void editor_api_set_folds(const EditorApi& api, std::vector<data::EditorFoldRange> folds) {
    api.ed->set_folds(folds);
}
void editor_api_show_completions(const EditorApi& api) { api.ed->run_public(EditorCommand::ShowCompletions); }
// Left out (undefined) or null, `incomplete` says the list is complete.
void editor_api_present_completions(const EditorApi& api, uint32_t id,
                                    std::vector<completion::EditorCompletionItem> items,
                                    std::optional<bool> incomplete) {
    reactive::untracked([&] { api.ed->present_completions(id, items, incomplete.value_or(false)); });
}
void editor_api_hide_completions(const EditorApi& api) {
    reactive::untracked([&] { api.ed->hide_completions(); });
}
void editor_api_present_inline_completion(const EditorApi& api, uint32_t id, std::string text) {
    reactive::untracked([&] { api.ed->present_inline_completion(id, text); });
}
void editor_api_hide_inline_completion(const EditorApi& api) {
    reactive::untracked([&] { api.ed->hide_inline_completion(); });
}
void editor_api_present_definition_link(const EditorApi& api, uint32_t id, data::EditorRange range) {
    reactive::untracked([&] { api.ed->present_definition_link(id, range); });
}
void editor_api_hide_definition_link(const EditorApi& api) {
    reactive::untracked([&] { api.ed->hide_definition_link(); });
}

}  // namespace

bool EditorApi::has_line(std::string_view method, uint32_t line) const {
    const uint64_t count = ed->with_state([](const State& s) { return s.buffer.line_count(); });
    if (line < count) return true;
    kiv_core::log::warn("kiv_base::editor", "Editor.{}: line {} out of range (the text has {})", method, line, count);
    return false;
}

// X("scriptName", body, result, ("argument", type text)...), as in lib/methods_list.h.
#define KIV_EDITOR_METHODS(X)                                                                              \
    X("focus", editor_api_focus, nullptr)                                                                  \
    X("blur", editor_api_blur, nullptr)                                                                    \
    X("value", editor_api_value, &editor_api_none)                                                         \
    X("setValue", editor_api_set_value, nullptr, ("value", &editor_api_none))                              \
    X("edit", editor_api_edit, nullptr, ("edits", &editor_api_none))                                       \
    X("insert", editor_api_insert, nullptr, ("text", &editor_api_none))                                    \
    X("selections", editor_api_selections, &editor_api_none)                                               \
    X("setSelections", editor_api_set_selections, nullptr, ("selections", &editor_api_none))               \
    X("run", editor_api_run, nullptr, ("command", &editor_api_none))                                       \
    X("replace", editor_api_replace, nullptr, ("text", &editor_api_none))                                  \
    X("replaceAll", editor_api_replace_all, &editor_api_none, ("text", &editor_api_none))                  \
    X("fold", editor_api_fold, nullptr, ("line", &editor_api_none))                                        \
    X("unfold", editor_api_unfold, nullptr, ("line", &editor_api_none))                                    \
    X("scrollToLine", editor_api_scroll_to_line, nullptr, ("line", &editor_api_none))                      \
    X("canUndo", editor_api_can_undo, &editor_api_none)                                                    \
    X("canRedo", editor_api_can_redo, &editor_api_none)                                                    \
    X("caretBounds", editor_api_caret_bounds, &editor_api_none)                                            \
    X("rangeBounds", editor_api_range_bounds, &editor_api_none, ("range", &editor_api_none))               \
    X("scrollOffset", editor_api_scroll_offset, &editor_api_none)                                          \
    X("setScrollOffset", editor_api_set_scroll_offset, nullptr, ("offset", &editor_api_none))              \
    X("visibleRange", editor_api_visible_range, &editor_api_none)                                          \
    X("selectedText", editor_api_selected_text, &editor_api_none)                                          \
    X("offsetToPosition", editor_api_offset_to_position, &editor_api_none, ("offset", &editor_api_none))   \
    X("positionToOffset", editor_api_position_to_offset, &editor_api_none, ("position", &editor_api_none)) \
    X("revealPosition", editor_api_reveal_position, nullptr, ("position", &editor_api_none),               \
      ("center", &editor_api_none))                                                                        \
    X("goToLine", editor_api_go_to_line, nullptr, ("line", &editor_api_none))                              \
    X("foldRecursive", editor_api_fold_recursive, nullptr, ("line", &editor_api_none))                     \
    X("unfoldRecursive", editor_api_unfold_recursive, nullptr, ("line", &editor_api_none))                 \
    X("foldLevel", editor_api_fold_level, nullptr, ("level", &editor_api_none))                            \
    X("foldRange", editor_api_fold_range, nullptr, ("range", &editor_api_none))                            \
    X("folds", editor_api_folds, &editor_api_none)                                                         \
    X("setFolds", editor_api_set_folds, nullptr, ("folds", &editor_api_none))                              \
    X("showCompletions", editor_api_show_completions, nullptr)                                             \
    X("presentCompletions", editor_api_present_completions, nullptr, ("id", &editor_api_none),             \
      ("items", &editor_api_none), ("incomplete", &editor_api_none))                                       \
    X("hideCompletions", editor_api_hide_completions, nullptr)                                             \
    X("presentInlineCompletion", editor_api_present_inline_completion, nullptr, ("id", &editor_api_none),  \
      ("text", &editor_api_none))                                                                          \
    X("hideInlineCompletion", editor_api_hide_inline_completion, nullptr)                                  \
    X("presentDefinitionLink", editor_api_present_definition_link, nullptr, ("id", &editor_api_none),      \
      ("range", &editor_api_none))                                                                         \
    X("hideDefinitionLink", editor_api_hide_definition_link, nullptr)

KIV_METHODS_DEFINE(EditorApi, KIV_EDITOR_METHODS)

kiv_core::element::builder::ElNode Editor::view(Props& props, uint32_t emitter) {
    const Ed ed = Ed::new_(props, emitter);
    reactive::register_api(emitter, EditorApi{std::make_shared<const Ed>(ed)});
    return view::render(ed);
}

}  // namespace kiv_base::editor

namespace kiv_core::element::value {

Result<JsOwned> JsValue<kiv_base::editor::EditorReplaceAll>::to_js(const kiv_base::editor::EditorReplaceAll& value,
                                                                   const JsHost& host) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    auto count = JsValue<uint32_t>::to_js(value.count, host);
    if (!count) return tl::make_unexpected(std::move(count.error()));
    if (auto r = host.set_field(object.raw(), "count", std::move(*count).into_raw()); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

}  // namespace kiv_core::element::value
