#include "kiv-base/rich_editor/model/to_dom.h"

namespace kiv_base::rich_editor::model {

namespace {

constexpr const char* kToDomAnyKind = "expected a string, 0, an array or {\"attr\": name}";
constexpr const char* kToDomObject = "objects must be {\"attr\": name}";
constexpr const char* kToDomTag = "an element starts with its tag name";
constexpr const char* kToDomAttrValue = "attribute values are scalars or {\"attr\": name}";

// {"attr": name} with nothing else: the attribute's name.
const std::string* to_dom_attr_reference(const Json& value) {
    if (!value.is_object() || value.size() != 1) return nullptr;
    auto found = value.find("attr");
    if (found == value.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

// Reads one spec; the message of a failure comes back without its prefix.
Result<DomOutputSpec, std::string> to_dom_read(const Json& value, size_t depth) {
    if (depth >= kDomSpecMaxDepth)
        return std::string("nested deeper than " + std::to_string(kDomSpecMaxDepth) + " levels");
    if (value.is_number_unsigned() || value.is_number_integer()) {
        if (value.is_number_unsigned() ? value.get<uint64_t>() == 0 : value.get<int64_t>() == 0)
            return DomOutputSpec::hole();
        return std::string(kToDomAnyKind);
    }
    if (value.is_string()) return DomOutputSpec::text(value.get<std::string>());
    if (value.is_object()) {
        if (const std::string* name = to_dom_attr_reference(value)) return DomOutputSpec::attr_text(*name);
        return std::string(kToDomObject);
    }
    if (!value.is_array()) return std::string(kToDomAnyKind);
    if (value.empty() || !value[0].is_string()) return std::string(kToDomTag);
    DomOutputSpec spec = DomOutputSpec::element(value[0].get<std::string>());
    size_t first_child = 1;
    if (value.size() > 1 && value[1].is_object()) {
        for (const auto& [name, attr] : value[1].items()) {
            if (attr.is_null() || attr.is_boolean() || attr.is_number() || attr.is_string()) {
                spec = std::move(spec).attr(name, attr);
            } else if (const std::string* source = to_dom_attr_reference(attr)) {
                spec = std::move(spec).attr_of(name, *source);
            } else {
                return std::string(kToDomAttrValue);
            }
        }
        first_child = 2;
    }
    for (size_t i = first_child; i < value.size(); ++i) {
        auto child = to_dom_read(value[i], depth + 1);
        if (!child) return std::move(child.error());
        spec = std::move(spec).child(std::move(child.value()));
    }
    return spec;
}

}  // namespace

bool DomAttrValue::operator==(const DomAttrValue& other) const {
    if (kind != other.kind) return false;
    return kind == Kind::Value ? kiv_core::element::json_equal(value, other.value) : reference == other.reference;
}

DomOutputSpec DomOutputSpec::element(std::string tag) { return DomOutputSpec(Kind::Element, std::move(tag)); }
DomOutputSpec DomOutputSpec::text(std::string text) { return DomOutputSpec(Kind::Text, std::move(text)); }
DomOutputSpec DomOutputSpec::attr_text(std::string name) { return DomOutputSpec(Kind::AttrText, std::move(name)); }
DomOutputSpec DomOutputSpec::hole() { return DomOutputSpec(Kind::Hole, {}); }

DomOutputSpec DomOutputSpec::callback(ToDomFunction make) {
    DomOutputSpec out(Kind::Callback, {});
    out.m_callback = std::make_shared<const ToDomFunction>(std::move(make));
    return out;
}

std::optional<DomOutputSpec> DomOutputSpec::call(const DomSource& source) const {
    if (m_kind != Kind::Callback || !m_callback || !*m_callback) return std::nullopt;
    return (*m_callback)(source);
}

Result<DomOutputSpec, std::string> DomOutputSpec::from_json(const Json& value) {
    auto read = to_dom_read(value, 0);
    if (!read) return "toDOM: " + read.error();
    return read;
}

DomOutputSpec DomOutputSpec::child(DomOutputSpec spec) && {
    if (m_kind == Kind::Element) m_children.push_back(std::move(spec));
    return std::move(*this);
}

DomOutputSpec DomOutputSpec::with_attr(std::string_view name, DomAttrValue value) && {
    if (m_kind == Kind::Element) m_attrs.emplace_back(std::string(name), std::move(value));
    return std::move(*this);
}

DomOutputSpec DomOutputSpec::attr(std::string_view name, Json value) && {
    return std::move(*this).with_attr(name, DomAttrValue::of(std::move(value)));
}
DomOutputSpec DomOutputSpec::attr(std::string_view name, std::string_view value) && {
    return std::move(*this).attr(name, Json(std::string(value)));
}
DomOutputSpec DomOutputSpec::attr(std::string_view name, const std::string& value) && {
    return std::move(*this).attr(name, Json(value));
}
DomOutputSpec DomOutputSpec::attr(std::string_view name, const char* value) && {
    return std::move(*this).attr(name, Json(std::string(value)));
}
DomOutputSpec DomOutputSpec::attr(std::string_view name, const std::optional<std::string>& value) && {
    return std::move(*this).attr(name, value ? Json(*value) : Json(nullptr));
}
DomOutputSpec DomOutputSpec::attr(std::string_view name, std::optional<int64_t> value) && {
    return std::move(*this).attr(name, value ? Json(*value) : Json(nullptr));
}
DomOutputSpec DomOutputSpec::attr(std::string_view name, std::optional<uint64_t> value) && {
    return std::move(*this).attr(name, value ? Json(*value) : Json(nullptr));
}
DomOutputSpec DomOutputSpec::attr(std::string_view name, bool value) && {
    return std::move(*this).attr(name, Json(value));
}
DomOutputSpec DomOutputSpec::attr_of(std::string_view name, std::string_view source) && {
    return std::move(*this).with_attr(name, DomAttrValue::ref(std::string(source)));
}

bool DomOutputSpec::operator==(const DomOutputSpec& other) const {
    return m_kind == other.m_kind && m_text == other.m_text && m_attrs == other.m_attrs &&
           m_children == other.m_children && m_callback == other.m_callback;
}

const Attrs& DomSource::attrs() const {
    if (const Node* n = node()) return n->attrs();
    return std::get<Mark>(m_value).attrs();
}

SchemaResult<AttrRender> parse_attr_place(std::string_view key, const Json& value) {
    auto failure = [&](std::string message) {
        return SchemaError{SchemaError::Kind::JsonInput, {}, std::move(message)};
    };
    if (value.is_string()) return AttrRender::attribute(value.get<std::string>());
    if (value.is_object()) {
        auto attribute = value.find("attribute");
        auto style = value.find("style");
        if (attribute != value.end() && style == value.end() && attribute->is_string())
            return AttrRender::attribute(attribute->get<std::string>());
        if (style != value.end() && attribute == value.end() && style->is_string())
            return AttrRender::style(style->get<std::string>());
        return failure(std::string(key) + " must be {\"attribute\": name} or {\"style\": property}");
    }
    return failure(std::string(key) + " must be a string or an object");
}

std::optional<std::string> attr_value_text(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return kiv_core::element::json_text(value);
}

std::string TextRender::fill(std::string_view text, const Attrs& attrs) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            out.push_back('{');
            i += 2;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            out.push_back('}');
            i += 2;
        } else if (c == '{') {
            size_t close = text.find('}', i + 1);
            if (close == std::string_view::npos) {
                out.append(text.substr(i));
                break;
            }
            if (const Json* value = attrs.get(text.substr(i + 1, close - i - 1)))
                if (auto written = attr_value_text(*value)) out += *written;
            i = close + 1;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

std::string TextRender::text(const Node& node) const {
    if (const std::string* tmpl = template_text()) return fill(*tmpl, node.attrs());
    return (*std::get<1>(m_value))(node);
}

}  // namespace kiv_base::rich_editor::model
