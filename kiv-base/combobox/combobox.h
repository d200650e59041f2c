#pragma once
// A text input with a popup list of items: what the user types filters the list, and choosing
// items makes the value (one item, or several while `multiple` is on). Typed text is only ever a
// query: the value changes by choosing, by the clear button or by the owner. In single mode the
// input shows the chosen item's title until the user types; in multiple mode it shows the query,
// and the chosen items show as selected rows and in the input's accessibility value. The value is
// the Combobox's own until the owner gives `value`, the open flag until it gives `open`, the query
// until it gives `query`. Every close of the popup, whatever caused it, ends with "confirm".

#include "kiv-base/combobox/props.h"

namespace kiv_base::combobox {

// How the popup is being opened, which decides its first highlight when no chosen item is shown:
// nothing, the first enabled item, or the last.
enum class Opening : uint8_t { Plain, First, Last };

struct Combobox {
    using Props = ComboboxProps;
    using Event = ComboboxEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::combobox::Combobox";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::combobox
