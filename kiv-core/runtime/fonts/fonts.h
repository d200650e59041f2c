#pragma once
// The script function `registerFont` of "kiv": registers a font file, given as bytes or as a URL
// to fetch, with the text engine, and answers the family name it was registered under.

#include "kiv-core/element/module.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_core::runtime::fonts {

// Where a font comes from: the bytes of a font file, or a URL to fetch them from.
struct FontSource {
    std::variant<std::vector<uint8_t>, std::string> form;
};

struct Fonts {
    static constexpr std::string_view NAME = "Fonts";
    static constexpr std::string_view TYPE_PATH = "kiv_core::runtime::fonts::Fonts";
    static constexpr std::string_view DOC = "Fonts the application brings along.";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = false;
    static const element::module::Function FUNCTIONS[1];
    static constexpr std::span<const element::module::Constant> CONSTANTS{};
};

}  // namespace kiv_core::runtime::fonts
