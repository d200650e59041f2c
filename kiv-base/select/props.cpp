#include "kiv-base/select/props.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/json.h"
#include "kiv-core/ops/choices.h"

#include <fmt/format.h>

namespace kiv_base::select {

namespace {

using kiv_core::element::value::put_field;

using kiv_core::element::PropError;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsIn;
using kiv_core::element::js::JsKind;
using kiv_core::element::js::JsOwned;
using kiv_core::element::js::JsRaw;
using kiv_core::element::js::Result;

}  // namespace

template <class V>
kiv_core::element::Decoded<std::optional<Renderer<V>>> renderer_from_js(JsIn value, std::string_view prop) {
    if (value.is_nullish()) return std::optional<Renderer<V>>();
    if (value.kind() != JsKind::Function) return tl::make_unexpected(value.expected("a function"));
    Renderer<V> r;
    r.instance = kiv_core::element::renderer::decoding();
    r.prop = prop;
    return std::optional<Renderer<V>>(std::move(r));
}

template kiv_core::element::Decoded<std::optional<Renderer<SelectEntry>>> renderer_from_js<SelectEntry>(
    JsIn, std::string_view);
template kiv_core::element::Decoded<std::optional<Renderer<SelectGroup>>> renderer_from_js<SelectGroup>(
    JsIn, std::string_view);

template <class V>
PropSpec renderer_row(const char* name) {
    PropSpec spec;
    spec.ts = fmt::format("(value: {}) => JSX.Element", "");
    spec.name = name;
    spec.kind = PropKind::Render;
    const std::string_view prop = name;
    spec.decode = [prop](JsIn in) -> tl::expected<AnyValue, PropError> {
        auto decoded = renderer_from_js<V>(in, prop);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
        return AnyValue::of<std::optional<Renderer<V>>>(std::move(*decoded));
    };
    return spec;
}

template PropSpec renderer_row<SelectEntry>(const char*);
template PropSpec renderer_row<SelectGroup>(const char*);

bool SelectEntry::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const SelectEntry*>(&other);
    return o && *this == *o;
}

Result<JsOwned> SelectEntry::render_js(const JsHost& host) const {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    const JsRaw raw = object.raw();
    using kiv_core::element::value::to_js;
    if (auto r = put_field(host, raw, "value", to_js(value, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "title", to_js(title, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "disabled", to_js(disabled, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "index", to_js(index, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (group)
        if (auto r = put_field(host, raw, "group", to_js(*group, host)); !r)
            return tl::make_unexpected(std::move(r.error()));
    return object;
}

bool SelectGroup::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const SelectGroup*>(&other);
    return o && *this == *o;
}

Result<JsOwned> SelectGroup::render_js(const JsHost& host) const {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    if (auto r = put_field(host, object.raw(), "title", kiv_core::element::value::to_js(title, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

KIV_PROPS_DEFINE(SelectProps, KIV_SELECT_PROPS)

KIV_EVENTS_DEFINE(SelectEvent, KIV_SELECT_EVENTS)

}  // namespace kiv_base::select
