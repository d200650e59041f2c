// Teeing a readable stream into two branches.

#include "kiv-js/web/streams/readable.h"

namespace kiv_js::web::streams::readable {

JSValue stream_tee(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return js::type_error(ctx, "tee is not available"), JS_EXCEPTION;
}

}  // namespace kiv_js::web::streams::readable
