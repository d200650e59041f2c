#pragma once
// CSS shadows (box and text), filter lists, object-position and the flex shorthand. Shadows and the
// drop-shadow filter come with a colour-given flag: without a written colour the layer is opaque
// black and the flag is false, so the style can later substitute the element's current colour.

#include "kiv-core/effects/effects.h"
#include "kiv-core/style/font.h"
#include "kiv-core/style/object_position.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::css {

using ShadowLayer = std::pair<effects::BoxShadow, bool>;
std::optional<ShadowLayer> shadow_layer(std::string_view text);
std::optional<std::vector<ShadowLayer>> shadow_layers(std::string_view text);
std::optional<std::vector<effects::BoxShadow>> box_shadows(std::string_view text);
// Only layers without inset and spread make text shadows.
std::optional<std::vector<style::TextShadow>> text_shadows(std::string_view text);

using FilterItem = std::pair<effects::Filter, bool>;
std::optional<FilterItem> filter(std::string_view text);
std::optional<std::vector<FilterItem>> filter_list(std::string_view text);
std::optional<std::vector<effects::Filter>> filters(std::string_view text);

std::optional<style::ObjectPosition> object_position(std::string_view text);

struct Flex {
    float grow = 0.0f;
    float shrink = 1.0f;
    std::optional<std::string> basis;  // left for the caller to read as a dimension
    bool operator==(const Flex&) const = default;
};
std::optional<Flex> flex(std::string_view text);

}  // namespace kiv_core::css
