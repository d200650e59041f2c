// The part names and the decoding of the `classes` and `styles` props.

#include "kiv-base/diff/parts.h"

namespace kiv_base::diff::parts {

namespace {

constexpr std::string_view DIFF_PART_NAMES[PART_COUNT] = {
    "side",        "gutter",         "lineNumber",     "lineNumberAdded",  "lineNumberDeleted",
    "content",     "line",           "lineAdded",      "lineDeleted",      "filler",
    "wordAdded",   "wordDeleted",    "indicatorAdded", "indicatorDeleted", "separator",
    "hunkActions", "lineSelected",   "annotation",     "addAnnotation",    "fileHeader",
};

// Reads the entries of a part record in part order.
template <class Record, class Entry>
kiv_core::element::Decoded<Record> diff_parts_decode(kiv_core::element::JsIn v) {
    if (v.kind() != kiv_core::element::JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    Record record;
    for (size_t i = 0; i < PART_COUNT; ++i) {
        auto entry = kiv_core::element::value::object_field<Entry>(v, DIFF_PART_NAMES[i], false);
        if (!entry) return tl::make_unexpected(std::move(entry.error()));
        record.entries[i] = std::move(*entry);
    }
    return record;
}

}  // namespace

std::string_view part_name(DiffViewPart part) { return DIFF_PART_NAMES[static_cast<size_t>(part)]; }

}  // namespace kiv_base::diff::parts

namespace kiv_core::element::value {

namespace diff_parts = kiv_base::diff::parts;

Decoded<diff_parts::DiffViewClasses> JsValue<diff_parts::DiffViewClasses>::from_js(JsIn v) {
    return diff_parts::diff_parts_decode<diff_parts::DiffViewClasses, diff_parts::SharedString>(v);
}

Decoded<diff_parts::DiffViewStyles> JsValue<diff_parts::DiffViewStyles>::from_js(JsIn v) {
    return diff_parts::diff_parts_decode<diff_parts::DiffViewStyles, diff_parts::PartStyle>(v);
}

}  // namespace kiv_core::element::value
