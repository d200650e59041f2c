// Piping a readable stream into a writable stream.

#include "kiv-js/web/streams/readable.h"

namespace kiv_js::web::streams::readable {

JSValue stream_pipe_to(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return js::promise_of(ctx, [&]() -> Result<V> { return tl::unexpected(js::type_error(ctx, "pipeTo is not available")); }).release();
}
JSValue stream_pipe_through(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return js::type_error(ctx, "pipeThrough is not available"), JS_EXCEPTION;
}

}  // namespace kiv_js::web::streams::readable
