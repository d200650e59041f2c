#pragma once
// The CSS named colours ("aliceblue" … "yellowgreen", both spellings of the greys), sorted by name
// in byte order so that lookups bisect. "transparent" is not here: the colour reader knows it.

#include "kiv-core/style/color.h"

#include <array>
#include <optional>
#include <string_view>

namespace kiv_core::css_named {

struct NamedColor {
    std::string_view name;
    style::Color color;
};

extern const std::array<NamedColor, 148> NAMED;

// Exact, case-sensitive lookup of a lower-case name.
std::optional<style::Color> lookup(std::string_view lower_name);

}  // namespace kiv_core::css_named
