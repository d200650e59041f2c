#pragma once
// The built-in extension classes of the script surface: one class per built-in extension or kit
// (34 in all), each a handle on one extension name with two static functions, `configure(options?)`
// and `extend(config)`, both returning a new `RichExtension`.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kiv_core::element::component {
class Registry;
}
namespace kiv_core::element::class_ {
struct ClassDef;
}

namespace kiv_base::rich_editor::js::extensions {

struct BuiltinClass {
    std::string_view class_name;
    std::string_view extension_name;
};
inline constexpr size_t kBuiltinClassCount = 34;

// The classes in their registration order, with the extension name each resolves.
const std::array<BuiltinClass, kBuiltinClassCount>& builtin_classes();
// The extension name of a class name ("Heading" → "heading"); none for another name.
std::optional<std::string_view> extension_name_of_class(std::string_view class_name);

// The classes' descriptions, in the same order.
const std::array<const kiv_core::element::class_::ClassDef*, kBuiltinClassCount>& class_defs();

// Registers the 34 classes in order (and with them `RichExtension`, which their functions return).
void register_classes(kiv_core::element::component::Registry& registry);

}  // namespace kiv_base::rich_editor::js::extensions
