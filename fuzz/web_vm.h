#pragma once
// The script side of the fuzz targets that drive the web classes: a runtime with the web globals
// installed as an application's context has them (Intl, Headers, Blob, Response, ...), a small heap,
// the stack an application's scripts get and an operation budget. The input reaches the script as
// globals set from native code, never as source text, so that every input is a valid program.

#include "kiv-js/web/js.h"
#include "kiv-js/web/mod.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace kiv_fuzz {

class WebVm {
public:
    WebVm() {
        JS_SetMemoryLimit(m_rt, 64u << 20);
        JS_SetMaxStackSize(m_rt, 1u << 20);
        JS_SetInterruptHandler(m_rt, &WebVm::interrupt, &m_budget);
        m_ready = kiv_js::web::js::setup(m_ctx).has_value() && kiv_js::web::install(m_ctx).has_value();
        settle();
    }
    ~WebVm() {
        settle();
        JS_FreeContext(m_ctx);
        JS_FreeRuntime(m_rt);
    }
    WebVm(const WebVm&) = delete;
    WebVm& operator=(const WebVm&) = delete;

    bool ready() const { return m_ready; }
    JSContext* ctx() const { return m_ctx; }

    void set_bytes(const char* name, std::span<const uint8_t> bytes) {
        namespace js = kiv_js::web::js;
        auto buffer = js::array_buffer(m_ctx, bytes);
        if (!buffer) return settle();
        auto view = js::new_view(m_ctx, js::ViewKind::Uint8, buffer->get(), 0, bytes.size());
        if (!view) return settle();
        set(name, view->release());
    }
    // Each byte as one code unit (U+0000..U+00FF), as header texts and byte strings take them.
    void set_latin1(const char* name, std::string_view bytes) {
        std::string utf8;
        utf8.reserve(bytes.size() * 2);
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                utf8 += c;
            } else {
                utf8 += static_cast<char>(0xC0 | (b >> 6));
                utf8 += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        set(name, JS_NewStringLen(m_ctx, utf8.data(), utf8.size()));
    }
    // Runs the script and every job it queues; whatever is left pending is cleared.
    void run(std::string_view source) {
        const std::string text(source);
        JS_FreeValue(m_ctx, JS_Eval(m_ctx, text.c_str(), text.size(), "<fuzz>", JS_EVAL_TYPE_GLOBAL));
        settle();
        for (;;) {
            JSContext* job = nullptr;
            const int r = JS_ExecutePendingJob(m_rt, &job);
            if (r == 0) break;
            if (r < 0) settle();
        }
    }
    // A global's value read as a boolean: how a script reports a broken promise (the value, when
    // set, is printed: it says which).
    bool flag(const char* name) {
        JSValue global = JS_GetGlobalObject(m_ctx);
        JSValue value = JS_GetPropertyStr(m_ctx, global, name);
        const bool set = JS_ToBool(m_ctx, value) > 0;
        if (set)
            if (const char* text = JS_ToCString(m_ctx, value)) {
                std::fprintf(stderr, "%s: %s\n", name, text);
                JS_FreeCString(m_ctx, text);
            }
        JS_FreeValue(m_ctx, value);
        JS_FreeValue(m_ctx, global);
        settle();
        return set;
    }
    void settle() { JS_FreeValue(m_ctx, JS_GetException(m_ctx)); }

private:
    static int interrupt(JSRuntime*, void* opaque) {
        auto* left = static_cast<int*>(opaque);
        return --*left < 0 ? 1 : 0;
    }
    void set(const char* name, JSValue value) {
        if (JS_IsException(value)) return settle();
        JSValue global = JS_GetGlobalObject(m_ctx);
        JS_SetPropertyStr(m_ctx, global, name, value);
        JS_FreeValue(m_ctx, global);
    }

    int m_budget = 200000;
    JSRuntime* m_rt = JS_NewRuntime();
    JSContext* m_ctx = JS_NewContext(m_rt);
    bool m_ready = false;
};

}  // namespace kiv_fuzz
