#pragma once
// The host's error: what reaches the engine's error and rejection handlers (or the log "js").

#include <string>

extern "C" {
#include "quickjs.h"
}

namespace kiv_js::error {

struct JsError {
    std::string message;
    // The script threw the plain value null.
    bool thrown_null = false;

    // From a caught script value: an error object gives its display text (message and stack),
    // any other value its string form.
    static JsError caught(JSContext* context, JSValueConst value);
    // From the exception pending in `context`, which it takes.
    static JsError pending(JSContext* context);
};

// The display text of a thrown value: "Name: message" and the stack of an error object, the
// string form of anything else; empty when even that throws.
std::string describe(JSContext* context, JSValueConst value);

}  // namespace kiv_js::error
