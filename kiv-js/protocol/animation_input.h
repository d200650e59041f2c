#pragma once
// A script value in the shape the core's animation decoders read: lists and entries are absent for
// values that are not lists or objects, and entry names live in the decode's `Reads`.

#include "kiv-core/js/animation/decode.h"
#include "kiv-js/protocol/read.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::protocol {

class AnimationInput {
public:
    explicit AnimationInput(Js in) : m_in(std::move(in)) {}

    bool is_object() const { return m_in.is_object(); }
    std::optional<AnimationInput> field(std::string_view name) const {
        auto f = m_in.field(name);
        if (!f) return std::nullopt;
        return AnimationInput(std::move(*f));
    }
    std::optional<double> number() const { return m_in.as_number(); }
    std::optional<std::string_view> text() const { return m_in.as_string(); }
    std::optional<std::vector<AnimationInput>> items() const {
        if (!m_in.is_list()) return std::nullopt;
        std::vector<AnimationInput> out;
        for (Js& item : m_in.items()) out.emplace_back(std::move(item));
        return out;
    }
    std::optional<std::vector<std::pair<std::string_view, AnimationInput>>> entries() const {
        if (!m_in.is_object()) return std::nullopt;
        std::vector<std::pair<std::string_view, AnimationInput>> out;
        for (auto& [name, item] : m_in.entries()) out.emplace_back(m_in.reads().keep(std::move(name)), AnimationInput(std::move(item)));
        return out;
    }

private:
    Js m_in;
};

static_assert(kiv_core::js::animation::decode::Input<AnimationInput>);


}  // namespace kiv_js::protocol
