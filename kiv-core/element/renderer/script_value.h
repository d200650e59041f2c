#pragma once
// A rendered value a script renderer can receive. A render value whose renderer may be a script
// function also implements this, so the script side can turn the value it is asked to render into
// the script value the render function is called with.

#include "kiv-core/element/js.h"

#include <string>

namespace kiv_core::element::renderer {

class ScriptRenderValue {
public:
    virtual ~ScriptRenderValue() = default;
    // The value as the script's render function receives it; an error text when it cannot be made.
    virtual js::Result<js::JsOwned> render_js(const js::JsHost& host) const = 0;
};

}  // namespace kiv_core::element::renderer
