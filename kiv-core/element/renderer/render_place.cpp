#include "kiv-core/element/renderer/render_place.h"

#include <string>

namespace kiv_core::element::renderer {

namespace {
thread_local uint32_t g_decoding = 0;
}

SharedString RenderPlace::slot() const {
    std::string text;
    text.reserve(name.size() + 1 + key.size());
    text.append(name);
    text.push_back('\x1f');
    text.append(key.view());
    return SharedString(text);
}

bool same_place(const RenderAt& a, const RenderAt& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->owner != b->owner || a->name != b->name) return false;
    if (!(a->key.data() == b->key.data() && a->key.size() == b->key.size()) && a->key.view() != b->key.view())
        return false;
    if (!a->value || !b->value) return a->value == b->value;
    return a->value->same(*b->value);
}

uint32_t decoding() { return g_decoding; }

uint32_t detail::exchange_decoding(uint32_t id) {
    uint32_t old = g_decoding;
    g_decoding = id;
    return old;
}

}  // namespace kiv_core::element::renderer
