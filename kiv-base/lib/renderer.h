#pragma once
// A render prop's value shared by the widget families that let their owner draw parts of them: a
// native closure, or a script function known by the component whose props decoded it and the prop's
// name (so another function given for the same prop changes nothing), and the prop row that decodes
// it (a function, or null and undefined for none).

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/renderer/render_place.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::render {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;

template <typename V>
struct Renderer {
    std::shared_ptr<const std::function<ElNode(const V&)>> native;
    uint32_t owner = 0;
    std::string_view name;

    static Renderer of(std::function<ElNode(const V&)> render) {
        Renderer r;
        r.native = std::make_shared<const std::function<ElNode(const V&)>>(std::move(render));
        return r;
    }
    static Renderer script(uint32_t owner, std::string_view name) {
        Renderer r;
        r.owner = owner;
        r.name = name;
        return r;
    }
    bool operator==(const Renderer& o) const {
        if (native || o.native) return native == o.native;
        return owner == o.owner && name == o.name;
    }
    // The content for `value`: the closure's element, or a render place under `key` that the script
    // side fills by calling the function with the value's script form.
    ElNode render(const V& value, SharedString key) const {
        if (native) return (*native)(value);
        kiv_core::element::builder::View place;
        auto at = std::make_shared<kiv_core::element::renderer::RenderPlace>();
        at->key = std::move(key);
        at->name = name;
        at->value = std::make_shared<const V>(value);
        at->owner = owner;
        place.node().attrs.mut().render_place = std::move(at);
        return std::move(place).into_element();
    }
};

// The prop row of a renderer prop named `name` (a name that lives for the whole run).
template <typename V>
kiv_core::element::component::PropSpec renderer_row(std::string_view name) {
    namespace js = kiv_core::element::js;
    kiv_core::element::component::PropSpec row;
    row.ts = "(value: ) => JSX.Element";
    row.name = std::string(name);
    row.kind = kiv_core::element::component::PropKind::Render;
    row.decode = [name](kiv_core::element::JsIn in)
        -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        if (in.is_nullish()) return kiv_core::element::call::AnyValue::of<std::optional<Renderer<V>>>(std::nullopt);
        if (in.kind() != js::JsKind::Function) return tl::make_unexpected(in.expected("a function"));
        return kiv_core::element::call::AnyValue::of<std::optional<Renderer<V>>>(
            Renderer<V>::script(kiv_core::element::renderer::decoding(), name));
    };
    return row;
}

}  // namespace kiv_base::render
