#pragma once
// Where an element that a renderer made belongs: the render prop that made it, the key of the
// rendered value, the value itself and the component that declared the renderer.

#include "kiv-core/element/shared_string.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kiv_core::element::renderer {

// A rendered value as a render place holds it; `same` tells whether another value is the same one.
class RenderValue {
public:
    virtual ~RenderValue() = default;
    virtual bool same(const RenderValue& other) const = 0;
};

struct RenderPlace {
    SharedString key;
    std::string_view name;
    std::shared_ptr<const RenderValue> value;
    uint32_t owner = 0;

    // The name, U+001F and the key: what the engine keys its render places by (with the owner).
    SharedString slot() const;
};

// The attribute form of a render place.
using RenderAt = std::shared_ptr<const RenderPlace>;

// The same record, or equal owner, name and key and the same value.
bool same_place(const RenderAt& a, const RenderAt& b);

// The id of the component whose script props are being decoded on this thread (0 outside).
uint32_t decoding();

// Runs `step` with the decoding id set to `id`; the previous id comes back however `step` ends.
template <typename F>
decltype(auto) decoding_props_of(uint32_t id, F&& step);

namespace detail {
uint32_t exchange_decoding(uint32_t id);
struct Restore {
    uint32_t saved;
    ~Restore() { exchange_decoding(saved); }
};
}  // namespace detail

template <typename F>
decltype(auto) decoding_props_of(uint32_t id, F&& step) {
    detail::Restore restore{detail::exchange_decoding(id)};
    return step();
}

}  // namespace kiv_core::element::renderer
