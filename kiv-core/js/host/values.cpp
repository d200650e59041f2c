#include "kiv-core/js/host/values.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kiv_core::js::host_values {

namespace {

template <host::HostInput In>
nlohmann::ordered_json json_at(const In& in, size_t depth, size_t& budget) {
    if (auto b = in.as_bool()) return *b;
    if (auto n = in.as_number()) return std::isfinite(*n) ? nlohmann::ordered_json(*n) : nlohmann::ordered_json(nullptr);
    if (auto s = in.as_string()) return std::string(*s);
    if (!in.is_list() && !in.is_object()) return nullptr;
    if (depth >= JSON_DEPTH) return nullptr;
    if (in.is_list()) {
        auto out = nlohmann::ordered_json::array();
        for (const In& item : in.items()) {
            if (budget == 0) break;
            --budget;
            out.push_back(json_at(item, depth + 1, budget));
        }
        return out;
    }
    auto out = nlohmann::ordered_json::object();
    for (const auto& [name, item] : in.entries()) {
        if (budget == 0) break;
        --budget;
        out[name] = json_at(item, depth + 1, budget);
    }
    return out;
}

}  // namespace

nlohmann::ordered_json json_of(const host::JsonInput& in) {
    size_t budget = JSON_ENTRIES;
    return json_at(in, 0, budget);
}

}  // namespace kiv_core::js::host_values
