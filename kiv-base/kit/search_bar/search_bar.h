#pragma once
// The search bar of a searchable list component (the command palette, the emoji picker): a text field
// between the bar's prefix and suffix slots, shown while the component is searchable. The query is
// the owner's when its `query` prop holds one, else the component's own; every edit is announced, and
// Enter chooses unless the key that chose already did.

#include "kiv-base/lib/controlled.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"

#include <functional>
#include <optional>
#include <string>

namespace kiv_base::search_bar {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

using OptionalText = Prop<std::optional<SharedString>>;
// The query: the owner's `query` prop over the component's own text.
using Query = kiv_base::Controlled<std::string, std::optional<SharedString>>;

// What the component's props give the bar.
struct SearchParts {
    Prop<bool> searchable;
    OptionalText placeholder;
    Prop<bool> auto_focus;
    OptionalText label;       // the field's own accessibility label
    OptionalText list_label;  // the component's, for a field without one
    OptionalText field_class;
    std::function<Style()> field_style;
    OptionalText bar_class;
    Prop<Style> bar_style;
    Prop<std::optional<Slot>> prefix, suffix;
};

// What the component keeps beside the bar and shares with it.
struct SearchState {
    Query query;
    // Set while the field has the focus; cleared when the field goes.
    Signal<bool> focused;
    // Set by a key that chose from the field, so the Enter that follows does not choose again.
    Stored<bool> enter_chose;
    ElementRef field_ref;
    std::function<void(const std::string& text)> announce;
    std::function<void()> choose;
};

// The slot's element where it stands; nothing while the slot is empty.
ElNode place(const Prop<std::optional<Slot>>& slot);

// The bar while `searchable` holds; made under the component's owner.
ElNode search_bar(SearchParts parts, SearchState state);

// The parts of a bar from a component's props of the usual names.
template <typename P>
SearchParts search_parts_of(const P& props) {
    return SearchParts{props.searchable,
                       props.placeholder,
                       props.auto_focus,
                       props.search_accessibility_label,
                       props.accessibility_label,
                       props.search_class,
                       [style = props.search_style] { return style.get().style; },
                       props.search_bar_class,
                       props.search_bar_style,
                       props.search_prefix,
                       props.search_suffix};
}

}  // namespace kiv_base::search_bar
