#pragma once
// The script module that lets a script put the on-screen keyboard away: it takes focus from
// whatever holds it, which the platform answers by hiding the keyboard.

#include <span>
#include <string_view>

#include "kiv-core/element/module.h"

namespace kiv_core::element::keyboard {

struct Keyboard {
    static constexpr std::string_view NAME = "Keyboard";
    static constexpr std::string_view DOC = "The on-screen keyboard.";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static const module::Function FUNCTIONS[1];
    static constexpr std::span<const module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::element::keyboard
