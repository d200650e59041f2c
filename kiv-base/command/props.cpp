#include "kiv-base/command/props.h"

#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/log/log.h"

namespace kiv_base::command {

namespace {

using kiv_core::element::value::object_with;

namespace js = kiv_core::element::js;
using kiv_core::element::JsIn;
using kiv_core::element::PropError;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropKind;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;

// A renderer row: a function becomes a script renderer of the component whose props are being
// decoded; null and undefined are none.
template <typename V>
PropSpec renderer_row(std::string_view name) {
    PropSpec row;
    row.ts = "(value: ) => JSX.Element";
    row.name = std::string(name);
    row.kind = PropKind::Render;
    row.decode = [name](JsIn in) -> tl::expected<AnyValue, PropError> {
        if (in.is_nullish()) return AnyValue::of<std::optional<Renderer<V>>>(std::nullopt);
        if (in.kind() != js::JsKind::Function) return tl::make_unexpected(in.expected("a function"));
        return AnyValue::of<std::optional<Renderer<V>>>(
            Renderer<V>::script(kiv_core::element::renderer::decoding(), name));
    };
    return row;
}

std::string no_type(TsTypes&) { return ""; }

void command_api_focus(const CommandApi& api) {
    if (api.focus) api.focus();
}
void command_api_highlight(const CommandApi& api, std::string id) { api.highlight(std::move(id)); }
uint32_t command_api_matched_count(const CommandApi& api) {
    return api.matched_count ? api.matched_count() : uint32_t(0);
}

}  // namespace

template <typename V>
ElNode Renderer<V>::render(const V& value, SharedString key) const {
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

template struct Renderer<CommandEntry>;
template struct Renderer<CommandGroup>;

KIV_PROPS_DEFINE(CommandProps, KIV_COMMAND_PROPS)

KIV_EVENTS_DEFINE(CommandEvent, KIV_COMMAND_EVENTS)

void CommandApi::highlight(std::string id) const {
    if (highlight_id && highlight_id(id)) return;
    kiv_core::log::warn("kiv_base::command", "Command.highlight: no item `{}` shown and enabled", id);
}

// X("scriptName", body, result, ("argument", type text)...), as in lib/methods_list.h.
#define KIV_COMMAND_METHODS(X)                                       \
    X("focus", command_api_focus, nullptr)                           \
    X("highlight", command_api_highlight, nullptr, ("id", &no_type)) \
    X("matchedCount", command_api_matched_count, &no_type)

KIV_METHODS_DEFINE(CommandApi, KIV_COMMAND_METHODS)

}  // namespace kiv_base::command
