#include "kiv-js/host/error.h"

namespace kiv_js::error {

namespace {

std::string text_of(JSContext* context, JSValueConst value) {
    size_t length = 0;
    const char* text = JS_ToCStringLen(context, &length, value);
    if (!text) {
        JS_FreeValue(context, JS_GetException(context));
        return {};
    }
    std::string out(text, length);
    JS_FreeCString(context, text);
    return out;
}

void trim_end(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
}

}  // namespace

std::string describe(JSContext* context, JSValueConst value) {
    std::string text = text_of(context, value);
    if (JS_IsError(context, value)) {
        JSValue stack = JS_GetPropertyStr(context, value, "stack");
        if (JS_IsException(stack)) {
            JS_FreeValue(context, JS_GetException(context));
        } else if (!JS_IsUndefined(stack)) {
            std::string trace = text_of(context, stack);
            trim_end(trace);
            if (!trace.empty()) text += "\n" + trace;
        }
        JS_FreeValue(context, stack);
    }
    return text;
}

JsError JsError::caught(JSContext* context, JSValueConst value) {
    return JsError{describe(context, value), JS_IsNull(value) != 0};
}

JsError JsError::pending(JSContext* context) {
    JSValue exception = JS_GetException(context);
    JsError error = caught(context, exception);
    JS_FreeValue(context, exception);
    return error;
}

}  // namespace kiv_js::error
