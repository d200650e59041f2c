#pragma once
// Reading a font-family list ("Inter, 'Helvetica Neue', sans-serif") into the names a text engine walks
// in order: generic classes, which always give a font, and named families, which may not exist.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::style {

struct FamilyName {
    enum class Kind : uint8_t { System, Serif, Monospace, Rounded, Named };
    Kind kind = Kind::Named;
    std::string name;  // the family's own text for a named family; empty for a generic class
    bool operator==(const FamilyName&) const = default;
};

// Names are separated by commas and trimmed of white space; a quoted name (double or single quotes) is
// taken literally and always names a family; an unquoted generic keyword is its class; empty names are
// skipped.
std::vector<FamilyName> font_families(std::string_view list);

}  // namespace kiv_core::style
