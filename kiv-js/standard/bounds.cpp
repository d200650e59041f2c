#include "kiv-js/standard/bounds.h"

#include "kiv-js/modules/table.h"
#include "kiv-js/sandbox/sandbox.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kiv_js::standard::bounds {

namespace js = web::js;
using js::Result;
using js::V;

uint64_t heap_limit(JSContext* ctx) {
    modules::ModuleTable* table = modules::table_of(ctx);
    return table ? table->heap_limit() : 0;
}

uint64_t allocation_limit(JSContext* ctx) {
    const uint64_t vm = heap_limit(ctx);
    return vm >= 1 && vm < GUARDED_DEFAULT ? vm : GUARDED_DEFAULT;
}

uint64_t output_limit(JSContext* ctx) {
    const uint64_t vm = heap_limit(ctx);
    return vm >= 1 && vm < BOUNDED_DEFAULT ? vm : BOUNDED_DEFAULT;
}

uint64_t heap_can_take(JSContext* ctx) {
    modules::ModuleTable* table = modules::table_of(ctx);
    const sandbox::HeapAllocator* heap = table ? table->heap() : nullptr;
    if (!heap || heap->limit() == 0) return allocation_limit(ctx);
    const uint64_t limit = heap->limit();
    const uint64_t reserve = std::min<uint64_t>(limit / 16, 16ull << 20);
    const uint64_t used = heap->used() + reserve;
    return used >= limit ? 0 : std::min(limit - used, allocation_limit(ctx));
}

Result<V> guarded(JSContext* ctx, std::string_view label, V wrapped, bool size_only) {
    std::vector<V> held;
    held.push_back(std::move(wrapped));
    return js::closure(
        ctx, std::move(held),
        [label = std::string(label), size_only](JSContext* c, std::span<V> fn, js::Args args) -> Result<V> {
            JSValueConst size = args[0];
            if (JS_IsNumber(size)) {
                double n = 0;
                JS_ToFloat64(c, &n, size);
                const uint64_t limit = allocation_limit(c);
                if (n > static_cast<double>(limit)) {
                    V error = js::range_error_value(
                        c, fmt::format("{}: the size {} is over the VM's {}-byte limit", label, n, limit));
                    if (auto code = js::string(c, "ERR_OUT_OF_RANGE")) js::define_property(c, error.get(), "code", std::move(*code), true);
                    JS_Throw(c, error.release());
                    return js::thrown();
                }
            }
            std::vector<JSValueConst> list{size};
            if (!size_only)
                for (int i = 1; i < 3 && i < args.size(); ++i) list.push_back(args[i]);
            return js::call(c, fn[0].get(), JS_UNDEFINED, list);
        },
        label.substr(label.rfind('.') + 1), 1);
}

Result<void> guard_random_bytes(JSContext* ctx, JSValueConst object) {
    auto original = js::get(ctx, object, "randomBytes");
    if (!original) return js::thrown();
    auto wrapper = guarded(ctx, "crypto.randomBytes", std::move(*original), false);
    if (!wrapper) return js::thrown();
    if (JS_SetPropertyStr(ctx, object, "randomBytes", wrapper->release()) < 0) return js::thrown();
    return {};
}

RuntimeBytes::~RuntimeBytes() {
    if (m_data) js_free(m_ctx, m_data);
}

bool RuntimeBytes::reserve(size_t more) {
    if (room() >= more) return true;
    size_t want = std::max<size_t>(m_capacity * 2, m_size + more);
    want = std::max<size_t>(want, 4096);
    auto* grown = static_cast<uint8_t*>(js_realloc(m_ctx, m_data, want));
    if (!grown) return false;  // js_realloc has thrown "out of memory"
    m_data = grown;
    m_capacity = want;
    return true;
}

bool RuntimeBytes::append(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return true;
    if (!reserve(bytes.size())) return false;
    std::memcpy(end(), bytes.data(), bytes.size());
    m_size += bytes.size();
    return true;
}

Result<V> RuntimeBytes::take_array() {
    if (!m_data && !reserve(1)) return js::thrown();
    uint8_t* data = m_data;
    const size_t size = m_size;
    m_data = nullptr;
    m_size = m_capacity = 0;
    V buffer = V::take(m_ctx, JS_NewArrayBuffer(
                                  m_ctx, data, size, [](JSRuntime* rt, void*, void* ptr) { js_free_rt(rt, ptr); },
                                  nullptr, 0));
    if (buffer.is_exception()) {
        js_free(m_ctx, data);
        return js::thrown();
    }
    return js::new_view(m_ctx, js::ViewKind::Uint8, buffer.get(), 0, size);
}

Result<std::span<const uint8_t>> input_bytes(JSContext* ctx, JSValueConst value, std::string& holder, std::string_view label) {
    if (JS_IsString(value)) {
        auto text = js::to_string(ctx, value);
        if (!text) return js::thrown();
        holder = std::move(*text);
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(holder.data()), holder.size());
    }
    if (auto bytes = js::bytes_of(ctx, value)) return std::span<const uint8_t>(bytes->data(), bytes->size());
    return tl::unexpected(js::type_error(
        ctx, fmt::format("{}: the data is a string, an ArrayBuffer, a TypedArray or a DataView", label)));
}

}  // namespace kiv_js::standard::bounds
