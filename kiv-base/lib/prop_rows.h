#pragma once
// The rows of the library's props specs: a value prop with its script type text and the decoder
// that turns a script value into the prop's native type, and the element rows (slots, children).

#include "kiv-core/element/call.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/value.h"

#include <string>
#include <utility>

namespace kiv_base::prop_rows {

using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;

// A value prop of native type T: the script value decoded as a T (the decoder's own error when it
// refuses), handed over boxed for the props record's set by name.
template <class T>
PropSpec value(std::string ts, std::string name) {
    PropSpec row;
    row.ts = std::move(ts);
    row.name = std::move(name);
    row.decode = [](kiv_core::element::JsIn in)
        -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        auto decoded = kiv_core::element::value::from_js<T>(in);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
        return kiv_core::element::call::AnyValue::of<T>(std::move(*decoded));
    };
    return row;
}

// A row the script must give.
PropSpec required(PropSpec row);

// An element row: a named slot or the children; no decoder.
PropSpec element(std::string name, PropKind kind);

}  // namespace kiv_base::prop_rows
