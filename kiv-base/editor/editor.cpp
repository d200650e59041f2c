// The editor component's view and its method table.

#include "kiv-base/editor/editor.h"

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/hooks.h"
#include "kiv-base/editor/keymap.h"
#include "kiv-base/editor/view/render.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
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

namespace component = kiv_core::element::component;
namespace call = kiv_core::element::call;
namespace reactive = kiv_core::element::reactive;
using component::MethodArgDecl;
using component::MethodOp;
using component::MethodResult;
using component::method_op;
using kiv_core::element::Thrown;
using kiv_core::element::class_::arg;
using kiv_core::element::js::JsHost;
using EditorCall = tl::expected<MethodOp, Thrown>;
using Point = kiv_core::geometry::Point<kiv_core::geometry::Points>;

std::string editor_api_none(component::TsTypes&) { return ""; }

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

constexpr MethodArgDecl EDITOR_API_VALUE[] = {{"value", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_EDITS[] = {{"edits", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_TEXT[] = {{"text", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_SELECTIONS[] = {{"selections", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_COMMAND[] = {{"command", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_LINE[] = {{"line", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_OFFSET_POINT[] = {{"offset", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_OFFSET[] = {{"offset", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_POSITION[] = {{"position", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_REVEAL[] = {{"position", &editor_api_none, false}, {"center", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_LEVEL[] = {{"level", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_RANGE[] = {{"range", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_FOLDS[] = {{"folds", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_LINK[] = {{"id", &editor_api_none, false}, {"range", &editor_api_none, false}};
constexpr MethodArgDecl EDITOR_API_COMPLETIONS[] = {
    {"id", &editor_api_none, false}, {"items", &editor_api_none, false}, {"incomplete", &editor_api_none, true}};
constexpr MethodArgDecl EDITOR_API_INLINE[] = {{"id", &editor_api_none, false}, {"text", &editor_api_none, false}};

// A body that answers nothing.
template <class F>
MethodOp editor_api_do(F body) {
    return method_op<EditorApi>([body = std::move(body)](EditorApi& api) -> MethodResult {
        body(api);
        return call::to_js_nothing();
    });
}

// A body whose result encodes itself.
template <class F>
MethodOp editor_api_answer(F body) {
    return method_op<EditorApi>([body = std::move(body)](EditorApi& api) -> MethodResult {
        return call::to_js_box(body(api));
    });
}

// One decoded argument, or the call's error.
#define EDITOR_API_ARG(name, T, index, method, argument)                  \
    auto name = arg<T>(host, index, method, argument);                    \
    if (!name) return tl::make_unexpected(std::move(name.error()));

uint32_t editor_api_saturate(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 4294967295u)); }

data::EditorPosition editor_api_position(const State& s, uint64_t offset) {
    const auto p = s.buffer.position(offset);
    return data::EditorPosition{p.line, p.column};
}

EditorCall editor_api_focus(const JsHost&) {
    return editor_api_do([](const EditorApi& api) { api.ed->input.focus(); });
}
EditorCall editor_api_blur(const JsHost&) {
    return editor_api_do([](const EditorApi& api) { api.ed->input.blur(); });
}
EditorCall editor_api_value(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) {
        return api.ed->with_state([](const State& s) { return s.buffer.text(); });
    });
}
EditorCall editor_api_set_value(const JsHost& host) {
    EDITOR_API_ARG(value, std::string, 0, "setValue", "value")
    return editor_api_do([value = std::move(*value)](const EditorApi& api) { api.ed->set_text(value); });
}
EditorCall editor_api_edit(const JsHost& host) {
    EDITOR_API_ARG(edits, std::vector<data::EditorEdit>, 0, "edit", "edits")
    return editor_api_do([edits = std::move(*edits)](const EditorApi& api) { api.ed->edit(edits); });
}
EditorCall editor_api_insert(const JsHost& host) {
    EDITOR_API_ARG(text, std::string, 0, "insert", "text")
    return editor_api_do([text = std::move(*text)](const EditorApi& api) { api.ed->insert_plain(text); });
}
EditorCall editor_api_selections(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) {
        return api.ed->with_state([](const State& s) { return s.editor_selections(); });
    });
}
EditorCall editor_api_set_selections(const JsHost& host) {
    EDITOR_API_ARG(list, std::vector<data::EditorSelection>, 0, "setSelections", "selections")
    return editor_api_do([list = std::move(*list)](const EditorApi& api) {
        if (list.empty()) return;
        api.ed->with_state_mut([&](State& s) { s.set_editor_selections(list); });
        api.ed->after(Outcome{Outcome::Moved, {}});
    });
}
EditorCall editor_api_run(const JsHost& host) {
    EDITOR_API_ARG(command, EditorCommandName, 0, "run", "command")
    return editor_api_do([command = *command](const EditorApi& api) { api.ed->run_public(command.command); });
}
EditorCall editor_api_replace(const JsHost& host) {
    EDITOR_API_ARG(text, std::string, 0, "replace", "text")
    return editor_api_do([text = std::move(*text)](const EditorApi& api) { api.ed->replace_current(text); });
}
EditorCall editor_api_replace_all(const JsHost& host) {
    EDITOR_API_ARG(text, std::string, 0, "replaceAll", "text")
    return editor_api_answer([text = std::move(*text)](const EditorApi& api) {
        // A read-only editor replaces nothing and says so: no count of matches left as they were.
        if (api.ed->props.read_only.get_untracked()) return EditorReplaceAll{0};
        return EditorReplaceAll{api.ed->replace_all(text)};
    });
}

// The methods that take a line, behind the line guard.
template <class F>
EditorCall editor_api_line(const JsHost& host, const char* method, F body) {
    EDITOR_API_ARG(line, uint32_t, 0, method, "line")
    return editor_api_do([line = *line, method, body = std::move(body)](const EditorApi& api) {
        if (api.has_line(method, line)) body(api, line);
    });
}
EditorCall editor_api_fold(const JsHost& host) {
    return editor_api_line(host, "fold", [](const EditorApi& api, uint32_t line) { api.ed->fold(line, true); });
}
EditorCall editor_api_unfold(const JsHost& host) {
    return editor_api_line(host, "unfold", [](const EditorApi& api, uint32_t line) { api.ed->fold(line, false); });
}
EditorCall editor_api_scroll_to_line(const JsHost& host) {
    return editor_api_line(host, "scrollToLine",
                           [](const EditorApi& api, uint32_t line) { api.ed->scroll_to_line(line); });
}
EditorCall editor_api_go_to_line(const JsHost& host) {
    return editor_api_line(host, "goToLine", [](const EditorApi& api, uint32_t line) { api.ed->go_to_line(line); });
}
EditorCall editor_api_fold_recursive(const JsHost& host) {
    return editor_api_line(host, "foldRecursive", [](const EditorApi& api, uint32_t line) {
        api.ed->fold_with([line](State& s) { return s.fold_recursive(line); });
    });
}
EditorCall editor_api_unfold_recursive(const JsHost& host) {
    return editor_api_line(host, "unfoldRecursive", [](const EditorApi& api, uint32_t line) {
        api.ed->fold_with([line](State& s) { return s.unfold_recursive(line); });
    });
}
EditorCall editor_api_can_undo(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) {
        return api.ed->with_state([](const State& s) { return !s.buffer.undo_steps().empty(); });
    });
}
EditorCall editor_api_can_redo(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) {
        return api.ed->with_state([](const State& s) { return !s.buffer.redo_steps().empty(); });
    });
}
EditorCall editor_api_caret_bounds(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) -> kiv_core::element::Json {
        const auto bounds = reactive::untracked([&] { return api.ed->caret_bounds(); });
        if (!bounds) return nullptr;
        return hooks::editor_bounds_json(*bounds);
    });
}
EditorCall editor_api_range_bounds(const JsHost& host) {
    EDITOR_API_ARG(range, data::EditorRange, 0, "rangeBounds", "range")
    return editor_api_answer([range = *range](const EditorApi& api) {
        auto out = kiv_core::element::Json::array();
        for (const auto& b : reactive::untracked([&] { return api.ed->range_bounds(range); }))
            out.push_back(hooks::editor_bounds_json(b));
        return out;
    });
}
EditorCall editor_api_scroll_offset(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) {
        return Point{kiv_core::geometry::Points(api.ed->scroll_left.get_untracked()),
                     kiv_core::geometry::Points(api.ed->scroll_top.get_untracked())};
    });
}
EditorCall editor_api_set_scroll_offset(const JsHost& host) {
    EDITOR_API_ARG(offset, Point, 0, "setScrollOffset", "offset")
    return editor_api_do([offset = *offset](const EditorApi& api) {
        api.ed->set_scroll_offset(offset.x.value, offset.y.value);
    });
}
EditorCall editor_api_visible_range(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) { return reactive::untracked([&] { return api.ed->visible_range(); }); });
}
EditorCall editor_api_selected_text(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) {
        return api.ed->with_state([](const State& s) {
            const auto [a, b] = s.selections.main().range();
            return s.buffer.slice(a, b);
        });
    });
}
EditorCall editor_api_offset_to_position(const JsHost& host) {
    EDITOR_API_ARG(offset, uint32_t, 0, "offsetToPosition", "offset")
    return editor_api_answer([offset = *offset](const EditorApi& api) {
        return api.ed->with_state([offset](const State& s) {
            const uint64_t units = std::min<uint64_t>(offset, s.buffer.utf16_of(s.buffer.len()));
            return editor_api_position(s, s.buffer.offset_of_utf16(units));
        });
    });
}
EditorCall editor_api_position_to_offset(const JsHost& host) {
    EDITOR_API_ARG(position, data::EditorPosition, 0, "positionToOffset", "position")
    return editor_api_answer([position = *position](const EditorApi& api) {
        return api.ed->with_state([position](const State& s) {
            if (position.line >= s.buffer.line_count()) return editor_api_saturate(s.buffer.utf16_of(s.buffer.len()));
            return editor_api_saturate(s.buffer.utf16_of(s.buffer.offset_of(position.line, position.column)));
        });
    });
}
EditorCall editor_api_reveal_position(const JsHost& host) {
    EDITOR_API_ARG(position, data::EditorPosition, 0, "revealPosition", "position")
    EDITOR_API_ARG(center, bool, 1, "revealPosition", "center")
    return editor_api_do([position = *position, center = *center](const EditorApi& api) {
        api.ed->reveal_position(position, center);
    });
}
EditorCall editor_api_fold_level(const JsHost& host) {
    EDITOR_API_ARG(level, uint32_t, 0, "foldLevel", "level")
    return editor_api_do([level = *level](const EditorApi& api) {
        api.ed->fold_with([level](State& s) { return s.fold_level(level); });
    });
}
EditorCall editor_api_fold_range(const JsHost& host) {
    EDITOR_API_ARG(range, data::EditorFoldRange, 0, "foldRange", "range")
    return editor_api_do([range = *range](const EditorApi& api) {
        if (!api.has_line("foldRange", range.start_line) || !api.has_line("foldRange", range.end_line)) return;
        api.ed->fold_with([range](State& s) { return s.add_folds({FoldRange{range.start_line, range.end_line}}); });
    });
}
EditorCall editor_api_folds(const JsHost&) {
    return editor_api_answer([](const EditorApi& api) {
        return api.ed->reports.read([](const controller::Reports& r) {
            std::vector<data::EditorFoldRange> out;
            out.reserve(r.folds.size());
            for (const auto& [start, end] : r.folds)
                out.push_back({editor_api_saturate(start), editor_api_saturate(end)});
            return out;
        });
    });
}
EditorCall editor_api_set_folds(const JsHost& host) {
    EDITOR_API_ARG(folds, std::vector<data::EditorFoldRange>, 0, "setFolds", "folds")
    return editor_api_do([folds = std::move(*folds)](const EditorApi& api) { api.ed->set_folds(folds); });
}
EditorCall editor_api_show_completions(const JsHost&) {
    return editor_api_do([](const EditorApi& api) { api.ed->run_public(EditorCommand::ShowCompletions); });
}

EditorCall editor_api_present_completions(const JsHost& host) {
    EDITOR_API_ARG(id, uint32_t, 0, "presentCompletions", "id")
    EDITOR_API_ARG(items, std::vector<completion::EditorCompletionItem>, 1, "presentCompletions", "items")
    // Left out (undefined) or null, the list is complete.
    EDITOR_API_ARG(incomplete, std::optional<bool>, 2, "presentCompletions", "incomplete")
    return editor_api_do([id = *id, items = std::move(*items), incomplete = incomplete->value_or(false)](
                             const EditorApi& api) {
        reactive::untracked([&] { api.ed->present_completions(id, items, incomplete); });
    });
}
EditorCall editor_api_hide_completions(const JsHost&) {
    return editor_api_do([](const EditorApi& api) { reactive::untracked([&] { api.ed->hide_completions(); }); });
}
EditorCall editor_api_present_inline_completion(const JsHost& host) {
    EDITOR_API_ARG(id, uint32_t, 0, "presentInlineCompletion", "id")
    EDITOR_API_ARG(text, std::string, 1, "presentInlineCompletion", "text")
    return editor_api_do([id = *id, text = std::move(*text)](const EditorApi& api) {
        reactive::untracked([&] { api.ed->present_inline_completion(id, text); });
    });
}
EditorCall editor_api_hide_inline_completion(const JsHost&) {
    return editor_api_do([](const EditorApi& api) { reactive::untracked([&] { api.ed->hide_inline_completion(); }); });
}

EditorCall editor_api_present_definition_link(const JsHost& host) {
    EDITOR_API_ARG(id, uint32_t, 0, "presentDefinitionLink", "id")
    EDITOR_API_ARG(range, data::EditorRange, 1, "presentDefinitionLink", "range")
    return editor_api_do([id = *id, range = *range](const EditorApi& api) {
        reactive::untracked([&] { api.ed->present_definition_link(id, range); });
    });
}
EditorCall editor_api_hide_definition_link(const JsHost&) {
    return editor_api_do([](const EditorApi& api) { reactive::untracked([&] { api.ed->hide_definition_link(); }); });
}

#undef EDITOR_API_ARG

}  // namespace

bool EditorApi::has_line(std::string_view method, uint32_t line) const {
    const uint64_t count = ed->with_state([](const State& s) { return s.buffer.line_count(); });
    if (line < count) return true;
    kiv_core::log::warn("kiv_base::editor", "Editor.{}: line {} out of range (the text has {})", method, line, count);
    return false;
}

const component::Method EditorApi::METHODS[39] = {
    {"focus", "", {}, nullptr, &editor_api_focus, nullptr},
    {"blur", "", {}, nullptr, &editor_api_blur, nullptr},
    {"value", "", {}, nullptr, &editor_api_value, &editor_api_none},
    {"setValue", "", EDITOR_API_VALUE, nullptr, &editor_api_set_value, nullptr},
    {"edit", "", EDITOR_API_EDITS, nullptr, &editor_api_edit, nullptr},
    {"insert", "", EDITOR_API_TEXT, nullptr, &editor_api_insert, nullptr},
    {"selections", "", {}, nullptr, &editor_api_selections, &editor_api_none},
    {"setSelections", "", EDITOR_API_SELECTIONS, nullptr, &editor_api_set_selections, nullptr},
    {"run", "", EDITOR_API_COMMAND, nullptr, &editor_api_run, nullptr},
    {"replace", "", EDITOR_API_TEXT, nullptr, &editor_api_replace, nullptr},
    {"replaceAll", "", EDITOR_API_TEXT, nullptr, &editor_api_replace_all, &editor_api_none},
    {"fold", "", EDITOR_API_LINE, nullptr, &editor_api_fold, nullptr},
    {"unfold", "", EDITOR_API_LINE, nullptr, &editor_api_unfold, nullptr},
    {"scrollToLine", "", EDITOR_API_LINE, nullptr, &editor_api_scroll_to_line, nullptr},
    {"canUndo", "", {}, nullptr, &editor_api_can_undo, &editor_api_none},
    {"canRedo", "", {}, nullptr, &editor_api_can_redo, &editor_api_none},
    {"caretBounds", "", {}, nullptr, &editor_api_caret_bounds, &editor_api_none},
    {"rangeBounds", "", EDITOR_API_RANGE, nullptr, &editor_api_range_bounds, &editor_api_none},
    {"scrollOffset", "", {}, nullptr, &editor_api_scroll_offset, &editor_api_none},
    {"setScrollOffset", "", EDITOR_API_OFFSET_POINT, nullptr, &editor_api_set_scroll_offset, nullptr},
    {"visibleRange", "", {}, nullptr, &editor_api_visible_range, &editor_api_none},
    {"selectedText", "", {}, nullptr, &editor_api_selected_text, &editor_api_none},
    {"offsetToPosition", "", EDITOR_API_OFFSET, nullptr, &editor_api_offset_to_position, &editor_api_none},
    {"positionToOffset", "", EDITOR_API_POSITION, nullptr, &editor_api_position_to_offset, &editor_api_none},
    {"revealPosition", "", EDITOR_API_REVEAL, nullptr, &editor_api_reveal_position, nullptr},
    {"goToLine", "", EDITOR_API_LINE, nullptr, &editor_api_go_to_line, nullptr},
    {"foldRecursive", "", EDITOR_API_LINE, nullptr, &editor_api_fold_recursive, nullptr},
    {"unfoldRecursive", "", EDITOR_API_LINE, nullptr, &editor_api_unfold_recursive, nullptr},
    {"foldLevel", "", EDITOR_API_LEVEL, nullptr, &editor_api_fold_level, nullptr},
    {"foldRange", "", EDITOR_API_RANGE, nullptr, &editor_api_fold_range, nullptr},
    {"folds", "", {}, nullptr, &editor_api_folds, &editor_api_none},
    {"setFolds", "", EDITOR_API_FOLDS, nullptr, &editor_api_set_folds, nullptr},
    {"showCompletions", "", {}, nullptr, &editor_api_show_completions, nullptr},
    {"presentCompletions", "", EDITOR_API_COMPLETIONS, nullptr, &editor_api_present_completions, nullptr},
    {"hideCompletions", "", {}, nullptr, &editor_api_hide_completions, nullptr},
    {"presentInlineCompletion", "", EDITOR_API_INLINE, nullptr, &editor_api_present_inline_completion, nullptr},
    {"hideInlineCompletion", "", {}, nullptr, &editor_api_hide_inline_completion, nullptr},
    {"presentDefinitionLink", "", EDITOR_API_LINK, nullptr, &editor_api_present_definition_link, nullptr},
    {"hideDefinitionLink", "", {}, nullptr, &editor_api_hide_definition_link, nullptr},
};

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
