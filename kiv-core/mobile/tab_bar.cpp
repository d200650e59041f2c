#include "kiv-core/mobile/tab_bar.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/on_events.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/ops/prop_types.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/style/keys.h"

#include <cmath>
#include <memory>
#include <utility>

namespace kiv_core::mobile {

namespace {

using element::Json;
using element::component::EventSpec;
using element::component::PropSpec;
using element::prop::Prop;
using element::prop::set_held;

// A value prop of native type T, decoded by T's own decoder.
template <class T>
PropSpec tab_bar_row(std::string ts, std::string name) {
    PropSpec row;
    row.ts = std::move(ts);
    row.name = std::move(name);
    row.decode = [](element::JsIn in) -> tl::expected<element::call::AnyValue, element::PropError> {
        auto decoded = element::value::from_js<T>(in);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
        return element::call::AnyValue::of<T>(std::move(*decoded));
    };
    return row;
}

// The theme's "primary" colour for the appearance shown now, as hex text; null without one.
Json tint_json() {
    const std::shared_ptr<const element::tokens::Tokens> tokens = element::ambient::tokens();
    const bool dark = element::ambient::dark();
    std::optional<element::style::AdaptiveColor> primary = tokens ? tokens->color("primary") : std::nullopt;
    if (!primary) return Json(nullptr);
    return Json(dark ? primary->dark.to_hex() : primary->light.to_hex());
}

}  // namespace

element::Decoded<TabBarItem> TabBarItem::from_js(element::JsIn value) {
    if (value.kind() != element::js::JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    auto title = element::value::object_field<SharedString>(value, "title", false);
    if (!title) return tl::make_unexpected(std::move(title.error()));
    if (!*title) return tl::make_unexpected(element::value::missing_field("title"));
    auto icon = element::value::object_field<SharedString>(value, "icon", false);
    if (!icon) return tl::make_unexpected(std::move(icon.error()));
    return TabBarItem{std::move(**title), std::move(*icon)};
}

Json tabs_json(const std::vector<TabBarItem>& items) {
    Json out = Json::array();
    for (const TabBarItem& item : items) {
        Json entry = Json::object();
        entry["title"] = std::string(item.title.view());
        if (item.icon) entry["icon"] = std::string(item.icon->view());
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<PropSpec> TabBarProps::spec(element::component::TsTypes&) {
    return {
        tab_bar_row<std::vector<TabBarItem>>("{ title: string; icon?: string }[]", "items"),
        tab_bar_row<uint32_t>("number", "selectedIndex"),
        tab_bar_row<bool>("boolean", "hidden"),
    };
}

TabBarProps TabBarProps::initial() {
    return TabBarProps{Prop<std::vector<TabBarItem>>(std::vector<TabBarItem>{}), Prop<uint32_t>(0u), Prop<bool>(false)};
}

tl::expected<bool, element::PropError> TabBarProps::set(std::string_view name,
                                                        std::optional<element::call::AnyValue> value) {
    if (name == "items") return set_held(items, std::move(value), name, [] { return std::vector<TabBarItem>{}; });
    if (name == "selectedIndex") return set_held(selected_index, std::move(value), name, [] { return 0u; });
    if (name == "hidden") return set_held(hidden, std::move(value), name, [] { return false; });
    return tl::make_unexpected(element::component::unknown_prop(name));
}

TabBarProps TabBarProps::held() const { return TabBarProps{items.hold(), selected_index.hold(), hidden.hold()}; }

void TabBarProps::update_from(const TabBarProps& newer) {
    items.update_from(newer.items);
    selected_index.update_from(newer.selected_index);
    hidden.update_from(newer.hidden);
}

std::vector<EventSpec> TabBarEvent::spec(element::component::TsTypes&) {
    return {EventSpec{"{ index: number }", "change", "event", ""}};
}

tl::expected<element::js::JsOwned, std::string> TabBarEvent::data_js(const element::js::JsHost& host) const {
    auto made = host.json(Json{{"index", index}});
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

std::optional<uint32_t> picked_index(const Json& data) {
    if (!data.is_number()) return std::nullopt;
    auto whole = element::value::whole_in_range(data.get<double>(), 0.0, 4294967296.0);
    if (!whole) return std::nullopt;
    return uint32_t(*whole);
}

element::builder::ElNode TabBar::view(Props& props, uint32_t emitter) {
    using platform::OsKind;
    const OsKind os = element::ambient::os();
    if (os != OsKind::Ios && os != OsKind::Android) {
        // Desktops and the web have no tab bar: the place it would take stays empty.
        return element::builder::View()
            .style_with([](element::style::StyleRefinement& r) {
                element::style::setters::keyword(r, style::StyleKey::Display, "none");
            })
            .into_element();
    }
    const auto items = props.items;
    const auto selected = props.selected_index;
    const auto hidden = props.hidden;
    element::builder::ElNode bar =
        element::host::NativeView(SharedString("kiv/tab-bar"))
            .prop(SharedString("items"), [items] { return ops::JsonValue{tabs_json(items.get())}; })
            .prop(SharedString("selectedIndex"), [selected] { return ops::JsonValue{Json(selected.get())}; })
            .prop(SharedString("hidden"), [hidden] { return ops::JsonValue{Json(hidden.get())}; })
            .prop(SharedString("tint"), [] { return ops::JsonValue{tint_json()}; })
            .into_element();
    element::builder::listen<element::events::NativeEvent>(
        bar, ops::EventKind::NativeEvent,
        [emitter](const element::events::NativeEvent& event) {
            if (event.name.view() != "change" || !event.value) return;
            if (auto index = picked_index(*event.value))
                element::reactive::emit(emitter, std::make_unique<TabBarEvent>(*index));
        },
        element::events::native);
    return bar;
}

}  // namespace kiv_core::mobile
