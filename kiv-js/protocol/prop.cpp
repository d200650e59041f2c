#include "kiv-js/protocol/prop.h"

#include "kiv-core/element/instance_carrier.h"
#include "kiv-core/ops/decode.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-js/classes/call_host.h"
#include "kiv-js/protocol/style.h"
#include "kiv-js/web/blob.h"

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_js::protocol {

using web::js::thrown;

namespace {

using web::js::thrown;
using kiv_core::ops::EventKind;
using kiv_core::ops::Op;
using kiv_core::ops::Prop;
namespace prop = kiv_core::ops::prop;

// One entry of a style value in a form that outlives its script VM: the key and a plain value
// (undefined, null, a boolean, a number by its bits, or a text).
struct PlainStyleEntry {
    std::string key;
    int32_t tag = JS_TAG_UNDEFINED;
    uint64_t bits = 0;
    std::string text;

    bool operator==(const PlainStyleEntry&) const = default;
};

// The entries of a style value when every value is plain; none when one is an object (an array, an
// animated value) or anything else whose decoding reads more than the value itself.
std::optional<std::vector<PlainStyleEntry>> plain_style_entries(JSContext* ctx, const StyleEntries& entries) {
    std::vector<PlainStyleEntry> out;
    out.reserve(entries.entries.size());
    for (const auto& [key, value] : entries.entries) {
        PlainStyleEntry entry{key, JS_VALUE_GET_NORM_TAG(value.get())};
        switch (entry.tag) {
            case JS_TAG_UNDEFINED:
            case JS_TAG_NULL:
                break;
            case JS_TAG_BOOL:
                entry.bits = JS_VALUE_GET_BOOL(value.get()) ? 1 : 0;
                break;
            case JS_TAG_INT:
            case JS_TAG_FLOAT64: {
                double number = 0;
                if (JS_ToFloat64(ctx, &number, value.get()) != 0) return std::nullopt;
                entry.tag = JS_TAG_FLOAT64;
                std::memcpy(&entry.bits, &number, sizeof number);
                break;
            }
            case JS_TAG_STRING: {
                auto text = web::js::to_string(ctx, value.get());
                if (!text) {
                    JS_FreeValue(ctx, JS_GetException(ctx));
                    return std::nullopt;
                }
                entry.text = std::move(*text);
                break;
            }
            default:
                return std::nullopt;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The declarations and the style of the last style prop decoded on this thread, and the plain
// entries that decoded to them without a warning (none when they were not plain or warned).
struct SharedStyle {
    std::shared_ptr<const kiv_core::style::StylePatch> patch;
    std::shared_ptr<const kiv_core::style::Style> style;
    std::optional<std::vector<PlainStyleEntry>> input;
};

// What goes over beside a "$" prop's JSON. An array goes as the script host's handle on it: a table
// of rows hands its rows back to script functions as the very objects the script passed. An object
// of a native class goes as the instance itself, so that the component's decoder takes that very
// object (an editor's session, say).
std::shared_ptr<kiv_core::element::callback::CallbackHandle> source_beside_json(JSContext* ctx, JSValueConst value) {
    if (JS_IsArray(ctx, value) > 0) return classes::CallHost(ctx).retain(classes::raw_of(value));
    if (JS_IsObject(value))
        if (auto instance = classes::CallHost(ctx).instance(classes::raw_of(value)))
            return std::make_shared<kiv_core::element::callback::InstanceCarrier>(std::move(instance));
    return nullptr;
}

Result<std::optional<Op>> component_prop(JSContext* ctx, uint32_t node, std::string_view name, JSValueConst value) {
    kiv_core::element::SharedString stored{std::string(name)};
    if (JS_IsObject(value)) {
        if (auto id = animated_value(ctx, value)) {
            return Op{kiv_core::ops::op::SetProp{
                node, std::make_shared<const Prop>(prop::ComponentNumber{
                          kiv_core::ops::NamedAnimated{std::move(stored), kiv_core::ops::AnimatedRef{*id, 0}}})}};
        }
    }
    // A function goes over as the script host's handle on it: the component keeps it and calls it
    // later (a matcher, a formatter), which its JSON form (null) could never do.
    if (JS_IsFunction(ctx, value)) {
        const classes::CallHost host(ctx);
        kiv_core::ops::NamedValue named{std::move(stored), std::nullopt, host.callback(classes::raw_of(value))};
        return Op{kiv_core::ops::op::SetProp{node, std::make_shared<const Prop>(prop::ComponentProp{std::move(named)})}};
    }
    std::optional<kiv_core::ops::JsonValue> json_value;
    if (!JS_IsUndefined(value)) {
        auto converted = json(ctx, value);
        if (!converted) return thrown();
        json_value = kiv_core::ops::JsonValue{std::move(*converted)};
    }
    return Op{kiv_core::ops::op::SetProp{
        node, std::make_shared<const Prop>(prop::ComponentProp{kiv_core::ops::NamedValue{
                  std::move(stored), std::move(json_value), source_beside_json(ctx, value)}})}};
}

}  // namespace

Op decoded_component_prop(JSContext* ctx, uint32_t node, std::string_view name, JSValueConst value,
                          kiv_core::element::Json made) {
    return Op{kiv_core::ops::op::SetProp{
        node, std::make_shared<const Prop>(prop::ComponentProp{kiv_core::ops::NamedValue{
                  kiv_core::element::SharedString{std::string(name)}, kiv_core::ops::JsonValue{std::move(made)},
                  source_beside_json(ctx, value)}})}};
}

Result<std::optional<Op>> decode_prop(JSContext* ctx, uint32_t node, uint8_t tag, std::string_view name,
                                      JSValueConst value, Warnings& warnings) {
    if (!name.empty() && name.front() == '$') return component_prop(ctx, node, name.substr(1), value);
    if (name == "style") {
        uint32_t budget = item_budget;
        StyleEntries entries;
        if (auto read = style_entries(ctx, value, entries, 0, budget); !read) return thrown();
        // The engine takes the declarations and the style they make, both immutable: the rows of a
        // list usually restate one style, and those share the records made for the first. Plain
        // entries equal to those last decoded without a warning decode to the same records again.
        thread_local SharedStyle last;
        auto input = plain_style_entries(ctx, entries);
        if (input && last.patch && last.input == input) return Op{kiv_core::ops::op::SetStyle{node, last.patch, last.style}};
        Warnings decoding;
        auto patch = decode_style(ctx, entries, decoding, budget);
        const bool warned = !decoding.texts().empty();
        warnings.merge(std::move(decoding));
        if (!patch) return thrown();
        if (!last.patch || *last.patch != *patch) {
            auto style = std::make_shared<kiv_core::style::Style>();
            patch->apply(*style);
            last.patch = std::make_shared<const kiv_core::style::StylePatch>(std::move(*patch));
            last.style = std::move(style);
        }
        last.input = warned ? std::nullopt : std::move(input);
        return Op{kiv_core::ops::op::SetStyle{node, last.patch, last.style}};
    }

    kiv_core::ops::HostCx cx =
        tag != kiv_core::ops::NO_TAG ? kiv_core::ops::HostCx::for_element(kiv_core::ops::Tag(tag)) : kiv_core::ops::HostCx::any();
    const classes::CallHost host(ctx);
    auto decoded = kiv_core::ops::decode_prop(name, host.in(classes::raw_of(value)), cx);
    for (std::string& text : cx.warnings) warnings.warn(std::move(text));
    // A read that threw while decoding is the call's failure, whatever the decoder made of it.
    if (host.thrown()) return thrown();
    if (auto* made = std::get_if<Prop>(&decoded)) {
        // An image prop naming a blob URL takes the blob's bytes along, so the loader needs no lookup.
        web::blob::resolve_image_source(ctx, *made);
        return Op{kiv_core::ops::op::SetProp{node, std::make_shared<const Prop>(std::move(*made))}};
    }
    if (std::holds_alternative<kiv_core::ops::InvalidValue>(decoded)) return std::optional<Op>();
    if (auto kind = kiv_core::ops::event_kind_from_listener(name)) {
        const bool on = JS_IsBool(value) && JS_ToBool(ctx, value);
        return Op{kiv_core::ops::op::Listen{node, *kind, on}};
    }
    warnings.warn(fmt::format("unsupported prop `{}`", name));
    return std::optional<Op>();
}

}  // namespace kiv_js::protocol
