#include "kiv-base/text_view/parts.h"

#include "kiv-core/element/builder/interfaces.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/memo.h"

#include <string>

namespace kiv_base::text_view::parts {

const std::array<std::string_view, PART_COUNT> PART_KEYS = {
    "root",          "paragraph",         "heading",           "heading1",        "heading2",
    "heading3",      "heading4",          "heading5",          "heading6",        "blockquote",
    "alert",         "alertNote",         "alertTip",          "alertImportant",  "alertWarning",
    "alertCaution",  "alertIcon",         "list",              "orderedList",     "unorderedList",
    "listItem",      "listMarker",        "taskMarker",        "taskMarkerChecked", "listItemContent",
    "codeBlock",     "codeBlockHeader",   "codeBlockScroll",   "codeBlockCode",   "code",
    "keyboard",      "strong",            "emphasis",          "strikethrough",   "underline",
    "highlight",     "superscript",       "subscript",         "small",           "link",
    "image",         "math",              "mathBlock",         "table",           "tableScroll",
    "tableHead",     "tableRow",          "tableCell",         "tableHeaderCell", "rule",
    "details",       "summary",           "summaryMarker",     "footnotes",       "footnote",
    "footnoteLabel", "footnoteReference", "custom",
};

namespace {

namespace js = kiv_core::element::js;
using kiv_core::element::JsIn;
using kiv_core::element::builder::ElNode;

// A part map read key by key in part order; the first bad entry names its part.
template <class Map, class Entry>
Decoded<Map> read_part_map(JsIn value) {
    if (value.kind() != js::JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    Map map;
    for (size_t i = 0; i < PART_COUNT; ++i) {
        auto field = kiv_core::element::value::object_field<Entry>(value, PART_KEYS[i], false);
        if (!field) return tl::make_unexpected(std::move(field.error()));
        map.slots[i] = std::move(*field);
    }
    return map;
}

}  // namespace

Decoded<TextViewClasses> TextViewClasses::from_js(JsIn value) {
    return read_part_map<TextViewClasses, SharedString>(value);
}

Decoded<TextViewStyles> TextViewStyles::from_js(JsIn value) {
    return read_part_map<TextViewStyles, PartStyle>(value);
}

void PartLooks::apply_functions(kiv_core::element::style::StyleRefinement& refinement, TextViewPart part) const {
    if (!functions) return;
    for (const auto& [p, f] : *functions)
        if (p == part && f) refinement = (*f)(std::move(refinement));
}

void PartLooks::part(ElNode& element, TextViewPart part) const {
    if (functions && !functions->empty()) apply_functions(element.style, part);
    if (const auto& c = classes.get(part); c && !c->view().empty())
        kiv_core::element::builder::detail::app_class(
            element, kiv_core::element::reactive::into_reactive(std::optional<SharedString>(*c)));
    if (const auto& s = styles.get(part)) kiv_core::element::builder::detail::inline_style(element, *s);
}

void PartLooks::parts(ElNode& element, std::initializer_list<TextViewPart> list) const {
    parts(element, std::span<const TextViewPart>(list.begin(), list.size()));
}

void PartLooks::parts(ElNode& element, std::span<const TextViewPart> list) const {
    if (list.empty()) return;
    if (functions && !functions->empty())
        for (TextViewPart p : list) apply_functions(element.style, p);
    std::string joined;
    for (TextViewPart p : list) {
        const auto& c = classes.get(p);
        if (!c || c->view().empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += c->view();
    }
    if (!joined.empty()) kiv_core::element::builder::detail::app_class(
            element, kiv_core::element::reactive::into_reactive(std::optional<SharedString>(SharedString(joined))));
    const PartStyle* first = nullptr;
    size_t count = 0;
    for (TextViewPart p : list)
        if (const auto& s = styles.get(p)) {
            if (!first) first = &*s;
            ++count;
        }
    if (count == 0) return;
    if (count == 1) {
        kiv_core::element::builder::detail::inline_style(element, *first);
        return;
    }
    std::vector<kiv_core::style::StyleDecl> decls;
    for (TextViewPart p : list)
        if (const auto& s = styles.get(p))
            for (const auto& d : s->decls()) decls.push_back(d);
    kiv_core::element::builder::detail::inline_style(element, PartStyle::from_decls(std::span<const kiv_core::style::StyleDecl>(decls)));
}

}  // namespace kiv_base::text_view::parts
