// The part names and the decoding of the `classes` and `styles` props.

#include "kiv-base/editor/parts.h"

namespace kiv_base::editor::parts {

namespace {

constexpr std::string_view EDITOR_PART_NAMES[PART_COUNT] = {
    "gutter",          "lineNumber",        "activeLineNumber",     "foldMarker",
    "overviewRuler",   "content",           "line",                 "activeLine",
    "selection",       "caret",             "composition",          "searchMatch",
    "currentSearchMatch", "matchingBracket", "indentGuide",         "foldPlaceholder",
    "placeholder",     "diagnosticError",   "diagnosticWarning",    "diagnosticInfo",
    "diagnosticHint",  "unnecessaryText",   "deprecatedText",       "whitespace",
    "ruler",           "selectionHandle",   "selectionHandleStart", "selectionHandleEnd",
    "completionMenu",  "completionItem",    "selectedCompletionItem", "completionMatch",
    "completionDetail", "completionKind",   "completionDocumentation", "inlineCompletion",
    "definitionLink",
};

template <class Record, class Entry>
kiv_core::element::Decoded<Record> editor_parts_decode(kiv_core::element::JsIn v) {
    if (v.kind() != kiv_core::element::JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    Record record;
    for (size_t i = 0; i < PART_COUNT; ++i) {
        auto entry = kiv_core::element::value::object_field<Entry>(v, EDITOR_PART_NAMES[i], false);
        if (!entry) return tl::make_unexpected(std::move(entry.error()));
        record.entries[i] = std::move(*entry);
    }
    return record;
}

}  // namespace

std::string_view part_name(EditorPart part) { return EDITOR_PART_NAMES[static_cast<size_t>(part)]; }

}  // namespace kiv_base::editor::parts

namespace kiv_core::element::value {

using namespace kiv_base::editor::parts;

Decoded<EditorClasses> JsValue<EditorClasses>::from_js(JsIn v) {
    return editor_parts_decode<EditorClasses, SharedString>(v);
}

Decoded<EditorStyles> JsValue<EditorStyles>::from_js(JsIn v) {
    return editor_parts_decode<EditorStyles, PartStyle>(v);
}

}  // namespace kiv_core::element::value
