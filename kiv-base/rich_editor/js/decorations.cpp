#include "kiv-base/rich_editor/js/decorations.h"

#include <fmt/core.h>

namespace kiv_base::rich_editor::js {

std::string_view decoration_kind_name(RichDecoration::Kind kind) {
    switch (kind) {
    case RichDecoration::Kind::Inline: return "inline";
    case RichDecoration::Kind::Widget: return "widget";
    case RichDecoration::Kind::Node: return "node";
    }
    return "inline";
}

kiv_core::element::value::Decoded<Json> decorations_json(std::vector<RichDecoration>&& decorations) {
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(decorations.size());
    for (RichDecoration& d : decorations) {
        if (d.attrs && !d.attrs->is_object())
            return tl::make_unexpected(kiv_core::element::PropError(
                fmt::format("attributes are an object, got {}", kiv_core::element::json_text(*d.attrs))));
        // The records' own values move into the list, each object made in place at its final size:
        // a long list is written once, with one allocation per record rather than one per growth.
        Json record = Json::object();
        Json::object_t& one = record.get_ref<Json::object_t&>();
        one.reserve(3 + size_t(d.attrs.has_value()) + size_t(d.spec.has_value()) + size_t(d.widget.has_value()) +
                    size_t(d.side.has_value()) + size_t(d.inclusive_start.has_value()) + size_t(d.inclusive_end.has_value()));
        one.emplace("from", Json(d.from));
        one.emplace("to", Json(d.to.value_or(d.from)));
        one.emplace("kind", Json(decoration_kind_name(d.kind)));
        if (d.attrs) one.emplace("attrs", Json(std::move(*d.attrs)));
        if (d.spec) one.emplace("spec", Json(std::move(*d.spec)));
        if (d.widget) one.emplace("widget", Json(std::move(*d.widget)));
        if (d.side) one.emplace("side", Json(*d.side));
        if (d.inclusive_start) one.emplace("inclusiveStart", Json(*d.inclusive_start));
        if (d.inclusive_end) one.emplace("inclusiveEnd", Json(*d.inclusive_end));
        list.push_back(std::move(record));
    }
    Json meta = Json::object();
    meta["decorations"] = std::move(list);
    return meta;
}

// A decoration of the script form: {"from", "to", "kind", "attrs", "widget", "side",
// "inclusiveStart", "inclusiveEnd", "spec"}; none for one that does not read. The record's members
// are looked at in one pass: a set of ten thousand is read with a few comparisons per member.
std::optional<state::Decoration> decoration_from_json(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const Json* from_json = nullptr;
    const Json* to_json = nullptr;
    const Json* kind = nullptr;
    const Json* attrs_json = nullptr;
    const Json* spec_json = nullptr;
    const Json* widget = nullptr;
    const Json* side = nullptr;
    const Json* start = nullptr;
    const Json* end = nullptr;
    for (const auto& [name, value] : json.items()) {
        const std::string_view key = name;
        const Json** slot = key == "from"             ? &from_json
                            : key == "to"             ? &to_json
                            : key == "kind"           ? &kind
                            : key == "attrs"          ? &attrs_json
                            : key == "spec"           ? &spec_json
                            : key == "widget"         ? &widget
                            : key == "side"           ? &side
                            : key == "inclusiveStart" ? &start
                            : key == "inclusiveEnd"   ? &end
                                                      : nullptr;
        if (slot && !*slot) *slot = &value;
    }
    const auto position = [](const Json* found) -> std::optional<size_t> {
        if (!found || !found->is_number_unsigned()) return std::nullopt;
        return found->get<size_t>();
    };
    const auto attrs = [](const Json* found) {
        if (!found || !found->is_object()) return model::Attrs();
        return model::object_attrs(*found);
    };
    const auto flag = [](const Json* found) { return found && found->is_boolean() && found->get<bool>(); };
    const std::optional<size_t> from = position(from_json);
    if (!from) return std::nullopt;
    const size_t to = position(to_json).value_or(*from);
    if (!kind || !kind->is_string()) return std::nullopt;
    const std::string& name = kind->get_ref<const std::string&>();
    if (name == "inline") return state::Decoration::inline_(*from, to, attrs(attrs_json), flag(start), flag(end), attrs(spec_json));
    if (name == "node") return state::Decoration::node(*from, to, attrs(attrs_json), attrs(spec_json));
    if (name == "widget") {
        return state::Decoration::widget(*from, widget && widget->is_string() ? widget->get<std::string>() : std::string(),
                                         side && side->is_number_integer() ? side->get<int32_t>() : 0, attrs(spec_json));
    }
    return std::nullopt;
}

std::vector<state::Decoration> drawn_decorations(const std::vector<RichDecoration>& decorations) {
    const auto attrs_of = [](const std::optional<Json>& given) {
        if (!given || !given->is_object()) return model::Attrs();
        return model::object_attrs(*given);
    };
    std::vector<state::Decoration> out;
    out.reserve(decorations.size());
    for (const RichDecoration& d : decorations) {
        const size_t to = d.to.value_or(d.from);
        switch (d.kind) {
        case RichDecoration::Kind::Inline:
            out.push_back(state::Decoration::inline_(d.from, to, attrs_of(d.attrs), d.inclusive_start.value_or(false),
                                                     d.inclusive_end.value_or(false), attrs_of(d.spec)));
            break;
        case RichDecoration::Kind::Node: out.push_back(state::Decoration::node(d.from, to, attrs_of(d.attrs), attrs_of(d.spec))); break;
        case RichDecoration::Kind::Widget:
            out.push_back(state::Decoration::widget(d.from, d.widget.value_or(std::string()), d.side.value_or(0), attrs_of(d.spec)));
            break;
        }
    }
    return out;
}

kiv_core::element::value::Decoded<Json> decorations_json(const std::vector<RichDecoration>& decorations) {
    return decorations_json(std::vector<RichDecoration>(decorations));
}

}  // namespace kiv_base::rich_editor::js

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::RichDecoration;

Decoded<RichDecoration> JsValue<RichDecoration>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    RichDecoration out;
    auto from = object_field<Usize>(v, "from", false);
    if (!from) return tl::make_unexpected(std::move(from.error()));
    if (!*from) return tl::make_unexpected(missing_field("from"));
    out.from = (*from)->value;
    auto to = object_field<Usize>(v, "to", false);
    if (!to) return tl::make_unexpected(std::move(to.error()));
    if (*to) out.to = (*to)->value;
    auto kind = object_field<std::string>(v, "kind", false);
    if (!kind) return tl::make_unexpected(std::move(kind.error()));
    if (!*kind) return tl::make_unexpected(missing_field("kind"));
    if (**kind == "inline")
        out.kind = RichDecoration::Kind::Inline;
    else if (**kind == "widget")
        out.kind = RichDecoration::Kind::Widget;
    else if (**kind == "node")
        out.kind = RichDecoration::Kind::Node;
    else {
        auto field = v.field("kind");
        if (!field) return tl::make_unexpected(PropError(std::move(field.error())));
        return tl::make_unexpected(field->in().expected(R"(one of "inline" | "widget" | "node")").at_field("kind"));
    }
    auto attrs = object_field<Json>(v, "attrs", false);
    if (!attrs) return tl::make_unexpected(std::move(attrs.error()));
    out.attrs = std::move(*attrs);
    auto widget = object_field<std::string>(v, "widget", false);
    if (!widget) return tl::make_unexpected(std::move(widget.error()));
    out.widget = std::move(*widget);
    auto side = object_field<int32_t>(v, "side", false);
    if (!side) return tl::make_unexpected(std::move(side.error()));
    out.side = *side;
    auto start = object_field<bool>(v, "inclusiveStart", false);
    if (!start) return tl::make_unexpected(std::move(start.error()));
    out.inclusive_start = *start;
    auto end = object_field<bool>(v, "inclusiveEnd", false);
    if (!end) return tl::make_unexpected(std::move(end.error()));
    out.inclusive_end = *end;
    auto spec = object_field<Json>(v, "spec", false);
    if (!spec) return tl::make_unexpected(std::move(spec.error()));
    out.spec = std::move(*spec);
    return out;
}

}  // namespace kiv_core::element::value
