// Async iteration, ReadableStream.from and reading a stream to its end.

#include "kiv-js/web/streams/readable.h"

namespace kiv_js::web::streams::readable {

void AsyncIter::trace(const std::function<void(JSValueConst)>& mark) const {
    mark(reader.get());
    mark(ongoing.get());
}
JSValue stream_values(JSContext* ctx, JSValueConst, int, JSValueConst*) { return js::type_error(ctx, "x"), JS_EXCEPTION; }
JSValue stream_from_method(JSContext* ctx, JSValueConst, int, JSValueConst*) { return js::type_error(ctx, "x"), JS_EXCEPTION; }
JSValue async_iter_next(JSContext* ctx, JSValueConst, int, JSValueConst*) { return js::type_error(ctx, "x"), JS_EXCEPTION; }
JSValue async_iter_return(JSContext* ctx, JSValueConst, int, JSValueConst*) { return js::type_error(ctx, "x"), JS_EXCEPTION; }
JSValue async_iter_self(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) { return JS_DupValue(ctx, this_value); }

}  // namespace kiv_js::web::streams::readable
