#pragma once
// The visible half of the list engine: what a list picker shows while its popup is open. The
// dropdown shows the popup (anchored below the trigger on a desktop, a bottom sheet elsewhere) and
// asks for its content: an optional search field, the shown rows in a virtual list inside a scroll
// view, the "empty" slot while no row shows, and an optional footer. Item rows show the highlight,
// take it from the pointer, choose on press (at press-in on a desktop), and tell screen readers
// their role, label and states; custom renderers may draw them. On character-cell hosts the rows
// draw their own marks and the list is as wide as its widest title.

#include "kiv-base/kit/listbox/listbox.h"
#include "kiv-base/select/props.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/props/accessibility.h"

#include <functional>
#include <memory>

namespace kiv_base::listbox {

using kiv_base::popup::OpenChangeReason;
using kiv_base::select::ClassProp;
using kiv_base::select::Renderer;
using kiv_base::select::SelectEntry;
using kiv_base::select::SelectGroup;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;

// A node in the selected row that the dropdown may cover on hosts that place the popup over the
// chosen item.
struct SelectedAnchor {
    ElementRef target;
    Signal<bool> laid_out;
};

struct PopupPart {
    Prop<kiv_core::ops::Placement> placement;
    Prop<kiv_core::ops::Align> align;
    Prop<float> offset;
    Prop<float> margin;
    ClassProp popup_class;
    Prop<Style> popup_style;
    ClassProp backdrop_class;
    Prop<Style> backdrop_style;
};

struct FooterPart {
    Prop<std::optional<Slot>> footer;
    ClassProp footer_class;
    Prop<Style> footer_style;
};

struct SearchPart {
    ClassProp search_class;
    Prop<Style> search_style;
    ClassProp search_placeholder;
    ClassProp search_accessibility_label;
    ClassProp search_test_id;
};

struct ContentParts {
    std::optional<SelectedAnchor> selected_anchor;
    ClassProp list_class;
    Prop<Style> list_style;
    ClassProp item_class;
    Prop<Style> item_style;
    ClassProp group_class;
    Prop<Style> group_style;
    Prop<std::optional<Renderer<SelectEntry>>> render_item;
    Prop<std::optional<Renderer<SelectGroup>>> render_group;
    Prop<std::optional<Slot>> empty;
    PopupPart popup;
    std::optional<FooterPart> footer;
    std::optional<SearchPart> search;
};

// The component's six callbacks, shared by every row.
struct Hooks {
    // Tracked.
    std::shared_ptr<const std::function<bool()>> is_open;
    std::shared_ptr<const std::function<bool(const SharedString&)>> is_selected;
    std::shared_ptr<const std::function<void(size_t)>> choose_at;
    std::shared_ptr<const std::function<void(const std::string&)>> query_changed;
    std::shared_ptr<const std::function<void(OpenChangeReason)>> dismiss;
    std::shared_ptr<const std::function<void(bool)>> presence_changed;
};

// The popup of a list picker: the dropdown, built with the content below.
ElNode present(Listbox listbox, ElementRef trigger,
               Signal<std::optional<kiv_core::geometry::Points>> trigger_width, ContentParts parts,
               Hooks hooks);
// The popup's children: search field, rule (cells only), list, empty slot, footer.
std::vector<ElNode> content(const Listbox& listbox, const ContentParts& parts, const Hooks& hooks,
                            bool sheet);

// The chosen values' titles joined by ", ", in the order of the values; none when no value has an
// item.
std::optional<kiv_core::ops::AccessibilityValue> selected_titles(std::span<const SelectItem> items,
                                                                 std::span<const SharedString> values);

}  // namespace kiv_base::listbox
