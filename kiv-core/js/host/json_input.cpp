#include "kiv-core/js/host/input.h"

#include <nlohmann/json.hpp>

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

}  // namespace kiv_core::js::host
