// The rich editor's part keys, part names, table lookups and the decoding of the two records.

#include "kiv-base/rich_editor/view/parts.h"

#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/json.h"

namespace kiv_base::rich_editor::view::parts {

namespace {

constexpr std::string_view RICH_PART_KEYS[PART_COUNT] = {
    "root",         "content",      "caret",       "selection",         "placeholder",
    "composition",  "selectedNode", "listMarker",  "gapCursor",         "dropCursor",
    "taskCheckbox", "focusedNode",  "selectedCell", "tableGrip",        "tableResizeHandle",
    "tableDropIndicator", "selectionHandle", "selectionHandleStart", "selectionHandleEnd",
};

// The text of a scalar attribute value in a part name; none for null, arrays and objects.
std::optional<std::string> rich_parts_scalar(const model::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
    if (value.is_number()) return kiv_core::element::json_text(value);
    return std::nullopt;
}

}  // namespace

const std::array<Part, PART_COUNT> FIELD_ORDER = {
    Part::Root,          Part::Content,      Part::Caret,        Part::Selection,      Part::Placeholder,
    Part::GapCursor,     Part::DropCursor,   Part::TaskCheckbox, Part::FocusedNode,    Part::Composition,
    Part::SelectedNode,  Part::ListMarker,   Part::SelectedCell, Part::TableGrip,      Part::TableResizeHandle,
    Part::TableDropIndicator, Part::SelectionHandle, Part::SelectionHandleStart, Part::SelectionHandleEnd,
};

std::string_view part_key(Part part) { return RICH_PART_KEYS[size_t(part)]; }

std::vector<std::string> part_names(std::string_view type_name, const model::Attrs& attrs) {
    std::vector<std::string> out;
    out.reserve(1 + attrs.size());
    out.emplace_back(type_name);
    for (const auto& [key, value] : attrs.entries()) {
        auto text = rich_parts_scalar(value);
        if (!text) continue;
        std::string name(type_name);
        name += '[';
        name += key;
        name += '=';
        name += *text;
        name += ']';
        out.push_back(std::move(name));
    }
    return out;
}

std::vector<std::string> lookup(const std::optional<ClassTable>& table, std::string_view type_name,
                                const model::Attrs& attrs) {
    std::vector<std::string> out;
    if (!table || table->empty()) return out;
    if (auto it = table->find(type_name); it != table->end()) out.push_back(it->second);
    if (attrs.empty()) return out;
    const auto names = part_names(type_name, attrs);
    for (size_t i = 1; i < names.size(); ++i)
        if (auto it = table->find(names[i]); it != table->end()) out.push_back(it->second);
    return out;
}

std::vector<Style> lookup_style(const std::optional<PartStyles>& table, std::string_view type_name,
                                const model::Attrs& attrs) {
    std::vector<Style> out;
    if (!table || table->empty()) return out;
    if (auto it = table->find(type_name); it != table->end()) out.push_back(it->second);
    if (attrs.empty()) return out;
    const auto names = part_names(type_name, attrs);
    for (size_t i = 1; i < names.size(); ++i)
        if (auto it = table->find(names[i]); it != table->end()) out.push_back(it->second);
    return out;
}

std::optional<SharedString> join(const std::vector<std::string>& classes) {
    if (classes.empty()) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < classes.size(); ++i) {
        if (i) out += ' ';
        out += classes[i];
    }
    return SharedString(std::move(out));
}

std::optional<SharedString> parts_class(const RichEditorClasses& classes, const std::vector<Part>& list,
                                        const std::vector<std::string>& extra) {
    std::vector<std::string> all;
    for (const Part p : list)
        if (const auto& entry = classes.get(p)) all.emplace_back(entry->view());
    for (const std::string& e : extra) all.push_back(e);
    return join(all);
}

Style parts_style(const RichEditorStyles& styles, const std::vector<Part>& list, const std::vector<Style>& extra) {
    Style out;
    for (const Part p : list)
        if (const auto& entry = styles.get(p)) out = Style::then(out, *entry);
    for (const Style& s : extra) out = Style::then(out, s);
    return out;
}

}  // namespace kiv_base::rich_editor::view::parts

namespace kiv_core::element::value {

namespace {

using namespace kiv_base::rich_editor::view::parts;

// A table of entries keyed by part name: an object whose fields decode as Entry.
template <class Entry>
Decoded<std::map<std::string, Entry, std::less<>>> rich_parts_table(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    auto j = v.to_json();
    if (!j) return tl::make_unexpected(PropError(std::move(j.error())));
    std::map<std::string, Entry, std::less<>> out;
    if (!j->is_object()) return out;
    for (auto it = j->begin(); it != j->end(); ++it) {
        auto entry = object_field<Entry>(v, it.key(), false);
        if (!entry) return tl::make_unexpected(std::move(entry.error()));
        if (*entry) out.emplace(it.key(), std::move(**entry));
    }
    return out;
}

// Both records: the 19 parts in field order, then "nodes", then "marks"; other keys are ignored.
template <class Record, class Entry>
Decoded<Record> rich_parts_record(JsIn v) {
    if (v.is_nullish()) return Record{};
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    Record record;
    for (const Part p : FIELD_ORDER) {
        auto entry = object_field<Entry>(v, part_key(p), false);
        if (!entry) return tl::make_unexpected(std::move(entry.error()));
        record.entries[size_t(p)] = std::move(*entry);
    }
    for (const std::string_view name : {std::string_view("nodes"), std::string_view("marks")}) {
        auto field = v.field(name);
        if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
        if (field->in().is_nullish()) continue;
        auto table = rich_parts_table<Entry>(field->in());
        if (!table) return tl::make_unexpected(std::move(table.error()).at_field(name));
        (name == "nodes" ? record.nodes : record.marks) = std::move(*table);
    }
    return record;
}

}  // namespace

Decoded<RichEditorClasses> JsValue<RichEditorClasses>::from_js(JsIn v) {
    return rich_parts_record<RichEditorClasses, std::string>(v);
}

Decoded<RichEditorStyles> JsValue<RichEditorStyles>::from_js(JsIn v) {
    return rich_parts_record<RichEditorStyles, Style>(v);
}

}  // namespace kiv_core::element::value
