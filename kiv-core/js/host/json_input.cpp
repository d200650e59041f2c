// The inputs the value decoders read: JSON values and script values.

#include "kiv-core/js/host/input.h"
#include "kiv-core/js/host/script_input.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kiv_core::js::host {

std::optional<JsonInput> JsonInput::field(std::string_view name) const {
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find(name);
    if (it == value->end()) return std::nullopt;
    return JsonInput{&*it};
}

std::vector<JsonInput> JsonInput::items() const {
    std::vector<JsonInput> out;
    if (!value || !value->is_array()) return out;
    out.reserve(value->size());
    for (const auto& item : *value) out.push_back(JsonInput{&item});
    return out;
}

std::vector<std::pair<std::string, JsonInput>> JsonInput::entries() const {
    std::vector<std::pair<std::string, JsonInput>> out;
    if (!value || !value->is_object()) return out;
    for (const auto& [key, item] : value->items()) out.emplace_back(key, JsonInput{&item});
    return out;
}

std::optional<std::string_view> JsonInput::as_string() const {
    if (!value || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

std::optional<double> JsonInput::as_number() const {
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<bool> JsonInput::as_bool() const {
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<uint32_t> JsonInput::animated_node() const {
    if (!value || !value->is_object() || value->size() != 1) return std::nullopt;
    auto it = value->find("__av");
    if (it == value->end() || !it->is_number_unsigned()) return std::nullopt;
    const uint64_t id = it->get<uint64_t>();
    if (id > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(id);
}

bool JsonInput::is_list() const { return value && value->is_array(); }

bool JsonInput::is_object() const { return value && value->is_object(); }

size_t JsonInput::size() const { return is_list() ? value->size() : 0; }

std::optional<JsonInput> JsonInput::item(size_t i) const {
    if (i >= size()) return std::nullopt;
    return JsonInput{&(*value)[i]};
}

ScriptInput::ScriptInput(element::js::JsIn in) : m_host(&in.host), m_raw(in.raw) {
    if (auto text = in.as_string()) m_text = std::make_shared<const std::string>(std::move(*text));
}

ScriptInput::ScriptInput(element::js::JsOwned owned)
    : m_host(&owned.host()), m_raw(owned.raw()), m_owned(std::make_shared<const element::js::JsOwned>(std::move(owned))) {
    if (auto text = in().as_string()) m_text = std::make_shared<const std::string>(std::move(*text));
}

std::optional<ScriptInput> ScriptInput::field(std::string_view name) const {
    if (!is_object()) return std::nullopt;
    auto read = in().field(name);
    if (!read || read->in().kind() == element::js::JsKind::Undefined) return std::nullopt;
    return ScriptInput(std::move(*read));
}

std::vector<ScriptInput> ScriptInput::items() const {
    std::vector<ScriptInput> out;
    const size_t n = size();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (auto read = in().index(i)) out.push_back(ScriptInput(std::move(*read)));
    return out;
}

std::vector<std::pair<std::string, ScriptInput>> ScriptInput::entries() const {
    std::vector<std::pair<std::string, ScriptInput>> out;
    if (!is_object()) return out;
    auto keys = in().keys();
    if (!keys) return out;
    for (auto& key : *keys)
        if (auto read = in().field(key)) out.emplace_back(std::move(key), ScriptInput(std::move(*read)));
    return out;
}

std::optional<std::string_view> ScriptInput::as_string() const {
    if (!m_text) return std::nullopt;
    return std::string_view(*m_text);
}

std::optional<double> ScriptInput::as_number() const { return in().as_number(); }

std::optional<bool> ScriptInput::as_bool() const { return in().as_bool(); }

std::optional<uint32_t> ScriptInput::animated_node() const {
    auto id = field("__av");
    auto n = id ? id->as_number() : std::nullopt;
    if (!n) return std::nullopt;
    if (std::isnan(*n) || *n <= 0) return 0;
    return *n >= 4294967295.0 ? UINT32_MAX : uint32_t(*n);
}

bool ScriptInput::is_list() const { return in().kind() == element::js::JsKind::Array; }

bool ScriptInput::is_object() const { return in().kind() == element::js::JsKind::Object; }

size_t ScriptInput::size() const {
    if (!is_list()) return 0;
    auto n = in().array_len();
    return n && *n ? **n : 0;
}

std::optional<ScriptInput> ScriptInput::item(size_t i) const {
    if (i >= size()) return std::nullopt;
    auto read = in().index(i);
    if (!read) return std::nullopt;
    return ScriptInput(std::move(*read));
}

}  // namespace kiv_core::js::host
