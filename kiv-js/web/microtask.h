#pragma once
// The global `queueMicrotask`: a callback queued on the engine's job queue, the same queue promise
// reactions wait in, so it runs after the reactions queued before it and before any timer or event.

extern "C" {
#include "quickjs.h"
}

#include "kiv-js/web/js.h"

namespace kiv_js::web::microtask {

// Defines `queueMicrotask` on the global object as the web defines an operation there: a writable,
// enumerable and configurable data property holding a function of length 1.
js::Result<void> install(JSContext* ctx, JSValueConst global);

}  // namespace kiv_js::web::microtask
