#include "kiv-platform-macos/text/attributes.h"

namespace kiv_platform_macos::text {

std::string_view ellipsis_key() { return "KivEllipsis"; }
std::string_view underline_key() { return "KivUnderlineColor"; }
std::string_view background_key() { return "KivBackground"; }
std::string_view decoration_key() { return "KivDecorationStyle"; }
std::string_view strikethrough_key() { return "KivStrikethroughColor"; }

const KivAttributes* kiv_attributes(const kiv_host::text::Attributes* attributes) {
    if (!attributes || !attributes->extra) return nullptr;
    return static_cast<const KivAttributes*>(attributes->extra.get());
}

}  // namespace kiv_platform_macos::text
