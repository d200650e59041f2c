#pragma once
// The code editor's 36 props, as cells the component holds and the controller follows. The list
// is in the props' fixed order (spec rows, initial cells, held cells, updates all walk it).

#include "kiv-base/editor/data.h"
#include "kiv-base/editor/parts.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_base::editor::layout {

// The scrollable space below the last line: none, one viewport less one row, or a number of rows.
struct EditorScrollBeyond {
    enum class Kind : uint8_t { Off = 0, Viewport = 1, Rows = 2 };
    Kind kind = Kind::Viewport;
    uint32_t rows = 0;  // Rows only

    static EditorScrollBeyond off() { return {Kind::Off, 0}; }
    static EditorScrollBeyond viewport() { return {Kind::Viewport, 0}; }
    static EditorScrollBeyond of_rows(uint32_t n) { return {Kind::Rows, n}; }
    bool operator==(const EditorScrollBeyond&) const = default;
};

}  // namespace kiv_base::editor::layout

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::editor::layout::EditorScrollBeyond> {
    static Decoded<kiv_base::editor::layout::EditorScrollBeyond> from_js(JsIn v);
};
}  // namespace kiv_core::element::value

namespace kiv_base::editor {

using EditorText = std::optional<kiv_core::element::SharedString>;
using EditorCount = std::optional<uint32_t>;
using EditorFlag = std::optional<bool>;
using EditorSearchProp = std::optional<data::EditorSearch>;
using EditorDiagnostics = std::vector<data::EditorDiagnostic>;
using EditorDecorations = std::vector<data::EditorDecoration>;
using EditorFoldRanges = std::optional<std::vector<data::EditorFoldRange>>;
using EditorRulers = std::vector<uint32_t>;
using EditorTriggers = std::vector<kiv_core::element::SharedString>;
using layout::EditorScrollBeyond;
using parts::EditorClasses;
using parts::EditorStyles;

#define KIV_EDITOR_PROPS(X)                                                                                     \
    X(value, value, "value", EditorText, std::nullopt, "string")                                                \
    X(value, default_value, "defaultValue", EditorText, std::nullopt, "string")                                 \
    X(value, language, "language", EditorText, std::nullopt, "string")                                          \
    X(value, placeholder, "placeholder", EditorText, std::nullopt, "string")                                    \
    X(value, read_only, "readOnly", bool, false, "boolean")                                                     \
    X(value, auto_focus, "autoFocus", bool, false, "boolean")                                                   \
    X(value, line_numbers, "lineNumbers", bool, true, "boolean")                                                \
    X(value, soft_wrap, "softWrap", bool, false, "boolean")                                                     \
    X(value, tab_size, "tabSize", EditorCount, std::nullopt, "number")                                          \
    X(value, hard_tabs, "hardTabs", EditorFlag, std::nullopt, "boolean")                                        \
    X(value, folding, "folding", bool, true, "boolean")                                                         \
    X(value, auto_close, "autoClose", bool, true, "boolean")                                                    \
    X(value, auto_indent, "autoIndent", bool, true, "boolean")                                                  \
    X(value, active_line, "activeLine", bool, true, "boolean")                                                  \
    X(value, indent_guides, "indentGuides", bool, true, "boolean")                                              \
    X(value, scroll_beyond_last_line, "scrollBeyondLastLine", EditorScrollBeyond, EditorScrollBeyond::viewport(), \
      "boolean | number")                                                                                       \
    X(value, font_family, "fontFamily", EditorText, std::nullopt, "string")                                     \
    X(value, font_size, "fontSize", kiv_core::geometry::Points, kiv_core::geometry::Points(13), "number")       \
    X(value, line_height, "lineHeight", kiv_core::geometry::Points, kiv_core::geometry::Points(20), "number")   \
    X(value, search, "search", EditorSearchProp, std::nullopt, "EditorSearch")                                  \
    X(value, diagnostics, "diagnostics", EditorDiagnostics, EditorDiagnostics{}, "EditorDiagnostic[]")          \
    X(value, decorations, "decorations", EditorDecorations, EditorDecorations{}, "EditorDecoration[]")          \
    X(value, gutter_decorations_width, "gutterDecorationsWidth", kiv_core::geometry::Points,                    \
      kiv_core::geometry::Points(3), "number")                                                                  \
    X(value, classes, "classes", EditorClasses, EditorClasses{}, "EditorClasses")                               \
    X(value, styles, "styles", EditorStyles, EditorStyles{}, "EditorStyles")                                    \
    X(value, accessibility_label, "accessibilityLabel", EditorText, std::nullopt, "string")                     \
    X(value, show_whitespaces, "showWhitespaces", bool, false, "boolean")                                       \
    X(value, rulers, "rulers", EditorRulers, EditorRulers{}, "number[]")                                        \
    X(value, min_rows, "minRows", EditorCount, std::nullopt, "number")                                          \
    X(value, max_rows, "maxRows", EditorCount, std::nullopt, "number")                                          \
    X(value, cursor_surrounding_lines, "cursorSurroundingLines", EditorCount, std::nullopt, "number")           \
    X(value, fold_ranges, "foldRanges", EditorFoldRanges, std::nullopt, "EditorFoldRange[]")                    \
    X(value, highlighting, "highlighting", bool, true, "boolean")                                               \
    X(value, completion, "completion", bool, false, "boolean")                                                  \
    X(value, completion_trigger_characters, "completionTriggerCharacters", EditorTriggers, EditorTriggers{},     \
      "string[]")                                                                                               \
    X(value, inline_completion_delay, "inlineCompletionDelay", double, 300.0, "number")

struct EditorProps {
    KIV_PROPS_RECORD(EditorProps, KIV_EDITOR_PROPS)
};

}  // namespace kiv_base::editor
