#pragma once
// The editor's 37 styled parts and the two props that restyle them: `classes` (a class string per
// part) and `styles` (a style object per part). Both read the part names in part order; keys that
// are no part name are ignored. A part's entry is found by its position in a fixed record.

#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_base::editor::parts {

using kiv_core::element::SharedString;
using PartStyle = kiv_core::element::builder::Style;

enum class EditorPart : uint8_t {
    Gutter,
    LineNumber,
    ActiveLineNumber,
    FoldMarker,
    OverviewRuler,
    Content,
    Line,
    ActiveLine,
    Selection,
    Caret,
    Composition,
    SearchMatch,
    CurrentSearchMatch,
    MatchingBracket,
    IndentGuide,
    FoldPlaceholder,
    Placeholder,
    DiagnosticError,
    DiagnosticWarning,
    DiagnosticInfo,
    DiagnosticHint,
    UnnecessaryText,
    DeprecatedText,
    Whitespace,
    Ruler,
    SelectionHandle,
    SelectionHandleStart,
    SelectionHandleEnd,
    CompletionMenu,
    CompletionItem,
    SelectedCompletionItem,
    CompletionMatch,
    CompletionDetail,
    CompletionKind,
    CompletionDocumentation,
    InlineCompletion,
    DefinitionLink,
};
inline constexpr size_t PART_COUNT = 37;

// The script name of a part ("gutter", "lineNumber", …).
std::string_view part_name(EditorPart part);

struct EditorClasses {
    std::array<std::optional<SharedString>, PART_COUNT> entries;
    const std::optional<SharedString>& get(EditorPart part) const { return entries[static_cast<size_t>(part)]; }
    bool operator==(const EditorClasses&) const = default;
};

struct EditorStyles {
    std::array<std::optional<PartStyle>, PART_COUNT> entries;
    const std::optional<PartStyle>& get(EditorPart part) const { return entries[static_cast<size_t>(part)]; }
    bool operator==(const EditorStyles&) const = default;
};

}  // namespace kiv_base::editor::parts

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::editor::parts::EditorClasses> {
    static Decoded<kiv_base::editor::parts::EditorClasses> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::editor::parts::EditorStyles> {
    static Decoded<kiv_base::editor::parts::EditorStyles> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
