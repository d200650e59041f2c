#pragma once
// The text view's own values that cross to script render callbacks beside the document records.

#include "kiv-core/element/js.h"
#include "kiv-core/element/shared_string.h"

namespace kiv_base::text_view::view {

// A formula handed to a math renderer: its TeX source, and whether it is a display block (true)
// or inline math.
struct TextViewMath {
    kiv_core::element::SharedString tex;
    bool display = false;

    // A new object with "tex" and then "display".
    static kiv_core::element::js::Result<kiv_core::element::js::JsOwned> to_js(
        const TextViewMath& math, const kiv_core::element::js::JsHost& host);

    bool operator==(const TextViewMath&) const = default;
};

}  // namespace kiv_base::text_view::view
