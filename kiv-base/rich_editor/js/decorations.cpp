#include "kiv-base/rich_editor/js/decorations.h"

#include "kiv-core/element/field_reader.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>

namespace kiv_base::rich_editor::js {

std::string_view decoration_kind_name(RichDecoration::Kind kind) {
    switch (kind) {
    case RichDecoration::Kind::Inline: return "inline";
    case RichDecoration::Kind::Widget: return "widget";
    case RichDecoration::Kind::Node: return "node";
    }
    return "inline";
}

std::optional<kiv_core::element::PropError> decorations_failure(const std::vector<RichDecoration>& decorations) {
    for (const RichDecoration& d : decorations)
        if (d.attrs && !d.attrs->is_object())
            return kiv_core::element::PropError(
                fmt::format("attributes are an object, got {}", kiv_core::element::json_text(*d.attrs)));
    return std::nullopt;
}


namespace {

// A record's attributes or spec: an object's members, nothing for anything else.
model::Attrs decoration_attrs(const Json* found) {
    if (!found || !found->is_object()) return model::Attrs();
    return model::object_attrs(*found);
}

}  // namespace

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
    const auto attrs = [](const Json* found) { return decoration_attrs(found); };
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

namespace {

// Two JSON values alike, kind for kind, keys in the same order; values nested deeper than a
// script's JSON can be are taken as unlike.
bool drawn_json_same(const Json& a, const Json& b, size_t depth = 0) {
    if (a.type() != b.type() || depth > 64) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !drawn_json_same(*x, *y, depth + 1)) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!drawn_json_same(a[i], b[i], depth + 1)) return false;
        return true;
    }
    return a == b;
}

}  // namespace

std::vector<state::Decoration> drawn_decorations(const std::vector<RichDecoration>& decorations) {
    const auto attrs_of = [](const std::optional<Json>& given) { return decoration_attrs(given ? &*given : nullptr); };
    const auto shared_attrs_of = [](const std::shared_ptr<const Json>& given) { return decoration_attrs(given.get()); };
    // Whether two records look the same: all but their places alike, their JSON values of the same
    // kinds too (1 and 1.0 are drawn apart).
    const auto same_look = [](const RichDecoration& a, const RichDecoration& b) {
        const auto same = [](const std::optional<Json>& x, const std::optional<Json>& y) {
            return x.has_value() == y.has_value() && (!x || drawn_json_same(*x, *y));
        };
        const bool same_attrs = a.attrs == b.attrs || (a.attrs && b.attrs && drawn_json_same(*a.attrs, *b.attrs));
        return a.kind == b.kind && same_attrs && same(a.spec, b.spec) && a.widget == b.widget && a.side == b.side &&
               a.inclusive_start == b.inclusive_start && a.inclusive_end == b.inclusive_end;
    };
    std::vector<state::Decoration> out;
    out.reserve(decorations.size());
    const RichDecoration* last = nullptr;
    for (const RichDecoration& d : decorations) {
        const size_t to = d.to.value_or(d.from);
        // A run of records of one look (a highlight set over many places) shares one decoration's.
        if (last && same_look(*last, d)) {
            out.push_back(state::Decoration::over(out.back(), d.from, to));
            continue;
        }
        last = &d;
        switch (d.kind) {
        case RichDecoration::Kind::Inline:
            out.push_back(state::Decoration::inline_(d.from, to, shared_attrs_of(d.attrs), d.inclusive_start.value_or(false),
                                                     d.inclusive_end.value_or(false), attrs_of(d.spec)));
            break;
        case RichDecoration::Kind::Node:
            out.push_back(state::Decoration::node(d.from, to, shared_attrs_of(d.attrs), attrs_of(d.spec)));
            break;
        case RichDecoration::Kind::Widget:
            out.push_back(state::Decoration::widget(d.from, d.widget.value_or(std::string()), d.side.value_or(0), attrs_of(d.spec)));
            break;
        }
    }
    return out;
}

void write_decorations(kiv_core::element::js::ValueWriter& out, const std::vector<RichDecoration>& decorations) {
    out.begin_object();
    out.key("decorations");
    out.begin_array();
    for (const RichDecoration& d : decorations) {
        out.begin_object();
        out.key("from");
        out.unsigned_integer(d.from);
        out.key("to");
        out.unsigned_integer(d.to.value_or(d.from));
        out.key("kind");
        out.string(decoration_kind_name(d.kind));
        if (d.attrs) {
            out.key("attrs");
            out.json(*d.attrs);
        }
        if (d.spec) {
            out.key("spec");
            out.json(*d.spec);
        }
        if (d.widget) {
            out.key("widget");
            out.string(*d.widget);
        }
        if (d.side) {
            out.key("side");
            out.integer(*d.side);
        }
        if (d.inclusive_start) {
            out.key("inclusiveStart");
            out.boolean(*d.inclusive_start);
        }
        if (d.inclusive_end) {
            out.key("inclusiveEnd");
            out.boolean(*d.inclusive_end);
        }
        out.end();
    }
    out.end();
    out.end();
}

kiv_core::element::value::Decoded<Json> decorations_json(const std::vector<RichDecoration>& decorations) {
    if (auto failed = decorations_failure(decorations)) return tl::make_unexpected(std::move(*failed));
    return kiv_core::element::js::written_json(
        [&](kiv_core::element::js::ValueWriter& out) { write_decorations(out, decorations); });
}

Json DecorationMeta::json() const {
    return kiv_core::element::js::written_json(
        [this](kiv_core::element::js::ValueWriter& out) { write_decorations(out, m_records); });
}

void DecorationMeta::write(kiv_core::element::js::ValueWriter& out) const { write_decorations(out, m_records); }

}  // namespace kiv_base::rich_editor::js

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::RichDecoration;

namespace {

// A record's fields in the order they are read and decoded.
constexpr std::string_view DECORATION_FIELDS[] = {"from", "to", "kind", "attrs", "widget", "side", "inclusiveStart", "inclusiveEnd", "spec"};
enum class DecorationField : size_t { From, To, Kind, Attrs, Widget, Side, InclusiveStart, InclusiveEnd, Spec };
constexpr size_t DECORATION_FIELD_COUNT = std::size(DECORATION_FIELDS);

// A field's value decoded as T: absent when undefined or null; a decoding error reads "`name`: inner".
template <class T>
Decoded<std::optional<T>> decoration_field_value(JsIn field, std::string_view name) {
    const JsKind kind = field.kind();
    if (kind == JsKind::Undefined || kind == JsKind::Null) return std::optional<T>();
    auto decoded = JsValue<T>::from_js(field);
    if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_field(name));
    return std::optional<T>(std::move(*decoded));
}

// A record's fields, read together when its host can read them so (each as reading it alone
// would: nothing the record does runs), else one by one as they are decoded.
class DecorationFields {
public:
    DecorationFields(JsIn record, const kiv_core::element::js::ReadsFields* reader) : m_record(record), m_reader(reader) {}
    DecorationFields(const DecorationFields&) = delete;
    DecorationFields& operator=(const DecorationFields&) = delete;
    ~DecorationFields() {
        if (m_ahead)
            for (JsRaw raw : m_values) m_record.host.free(raw);
    }

    // Reads every field at once when the host can; a failure is the host's.
    Decoded<std::monostate> read_ahead() {
        if (!m_reader) return std::monostate{};
        auto read = m_reader->fields(m_record.raw, DECORATION_FIELDS, m_values);
        if (!read) return tl::make_unexpected(PropError(std::move(read.error())));
        m_ahead = *read;
        return std::monostate{};
    }

    // The field decoded as T: absent when undefined or null; a decoding error reads "`name`: inner".
    template <class T>
    Decoded<std::optional<T>> get(DecorationField which) const {
        const std::string_view name = DECORATION_FIELDS[size_t(which)];
        if (!m_ahead) return object_field<T>(m_record, name, false);
        return decoration_field_value<T>(JsIn{m_record.host, m_values[size_t(which)]}, name);
    }

    // The field's own value, taken from the record when it was read ahead (none otherwise).
    std::optional<JsOwned> take(DecorationField which) {
        if (!m_ahead) return std::nullopt;
        const JsRaw raw = std::exchange(m_values[size_t(which)], m_record.host.undefined());
        return m_record.host.own(raw);
    }

    // The error of a field's value that is none of `what`.
    PropError expected_at(DecorationField which, std::string_view what) const {
        const std::string_view name = DECORATION_FIELDS[size_t(which)];
        if (m_ahead) return JsIn{m_record.host, m_values[size_t(which)]}.expected(what).at_field(name);
        auto field = m_record.field(name);
        if (!field) return PropError(std::move(field.error()));
        return field->in().expected(what).at_field(name);
    }

private:
    JsIn m_record;
    const kiv_core::element::js::ReadsFields* m_reader;
    bool m_ahead = false;
    JsRaw m_values[DECORATION_FIELD_COUNT] = {};
};

const kiv_core::element::js::ReadsFields* decoration_reader(const JsHost& host) {
    return dynamic_cast<const kiv_core::element::js::ReadsFields*>(&host);
}

// What the last "attrs" object read of a list read as, and an object made from that reading: a run
// of records of one look reads its attributes once. A record's object is compared with the one made
// here, which no script can reach, rather than with the object that was read: a getter the list's
// decoding runs later (in a record's spec, a record read field by field, an element of the list)
// may change that one in place, and a record holding it then reads otherwise.
struct DecorationAttrsRun {
    std::optional<JsOwned> value;
    std::shared_ptr<const Json> attrs;
};

// An object of primitives only: another object can hold the same data as the one made from it.
bool decoration_attrs_flat(const Json& attrs) {
    return std::none_of(attrs.begin(), attrs.end(), [](const Json& value) { return value.is_structured(); });
}

Decoded<RichDecoration> decoration_from_js(JsIn v, const kiv_core::element::js::ReadsFields* reader,
                                           DecorationAttrsRun* run = nullptr) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    DecorationFields fields(v, reader);
    if (auto ahead = fields.read_ahead(); !ahead) return tl::make_unexpected(std::move(ahead.error()));
    RichDecoration out;
    auto from = fields.get<Usize>(DecorationField::From);
    if (!from) return tl::make_unexpected(std::move(from.error()));
    if (!*from) return tl::make_unexpected(missing_field("from"));
    out.from = (*from)->value;
    auto to = fields.get<Usize>(DecorationField::To);
    if (!to) return tl::make_unexpected(std::move(to.error()));
    if (*to) out.to = (*to)->value;
    auto kind = fields.get<std::string>(DecorationField::Kind);
    if (!kind) return tl::make_unexpected(std::move(kind.error()));
    if (!*kind) return tl::make_unexpected(missing_field("kind"));
    if (**kind == "inline")
        out.kind = RichDecoration::Kind::Inline;
    else if (**kind == "widget")
        out.kind = RichDecoration::Kind::Widget;
    else if (**kind == "node")
        out.kind = RichDecoration::Kind::Node;
    else
        return tl::make_unexpected(fields.expected_at(DecorationField::Kind, R"(one of "inline" | "widget" | "node")"));
    std::optional<JsOwned> attrs_value = run ? fields.take(DecorationField::Attrs) : std::nullopt;
    if (attrs_value && run->value && reader->same_data(run->value->raw(), attrs_value->raw())) {
        out.attrs = run->attrs;
    } else {
        auto attrs = attrs_value ? decoration_field_value<Json>(attrs_value->in(), "attrs") : fields.get<Json>(DecorationField::Attrs);
        if (!attrs) return tl::make_unexpected(std::move(attrs.error()));
        if (*attrs) out.attrs = std::make_shared<const Json>(std::move(**attrs));
        if (attrs_value) {
            // Only a reading of primitives is kept for the records after it.
            run->value.reset();
            run->attrs.reset();
            if (out.attrs && out.attrs->is_object() && decoration_attrs_flat(*out.attrs)) {
                if (auto made = JsValue<Json>::to_js(*out.attrs, v.host)) {
                    run->value = std::move(*made);
                    run->attrs = out.attrs;
                }
            }
        }
    }
    auto widget = fields.get<std::string>(DecorationField::Widget);
    if (!widget) return tl::make_unexpected(std::move(widget.error()));
    out.widget = std::move(*widget);
    auto side = fields.get<int32_t>(DecorationField::Side);
    if (!side) return tl::make_unexpected(std::move(side.error()));
    out.side = *side;
    auto start = fields.get<bool>(DecorationField::InclusiveStart);
    if (!start) return tl::make_unexpected(std::move(start.error()));
    out.inclusive_start = *start;
    auto end = fields.get<bool>(DecorationField::InclusiveEnd);
    if (!end) return tl::make_unexpected(std::move(end.error()));
    out.inclusive_end = *end;
    auto spec = fields.get<Json>(DecorationField::Spec);
    if (!spec) return tl::make_unexpected(std::move(spec.error()));
    out.spec = std::move(*spec);
    return out;
}

}  // namespace

Decoded<RichDecoration> JsValue<RichDecoration>::from_js(JsIn v) { return decoration_from_js(v, decoration_reader(v.host)); }

Decoded<std::vector<RichDecoration>> JsValue<std::vector<RichDecoration>>::from_js(JsIn v) {
    auto count = v.array_len();
    if (!count) return tl::make_unexpected(PropError(std::move(count.error())));
    if (!*count) return tl::make_unexpected(v.expected("an array"));
    const kiv_core::element::js::ReadsFields* reader = decoration_reader(v.host);
    DecorationAttrsRun run;
    std::vector<RichDecoration> out;
    out.reserve(std::min<size_t>(**count, 1024));
    for (size_t i = 0; i < **count; ++i) {
        auto item = v.index(i);
        if (!item) return tl::make_unexpected(PropError(std::move(item.error())));
        auto decoded = decoration_from_js(item->in(), reader, reader ? &run : nullptr);
        if (!decoded) return tl::make_unexpected(std::move(decoded.error()).at_index(i));
        out.push_back(std::move(*decoded));
    }
    return out;
}

}  // namespace kiv_core::element::value
