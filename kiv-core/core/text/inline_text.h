#pragma once
// Text blocks: the text settings the core resolves every text block's styles against, and the
// span-style derivation shared by text blocks and inputs.

#include "kiv-core/style/style.h"
#include "kiv-core/text/attributed.h"

#include <optional>

namespace kiv_core::core {

// The core's text settings: the family texts fall back to and the environment's text-size
// multiplier.
struct TextSettings {
    std::optional<style::FontFamily> default_font_family;
    float font_scale = 1.0f;
};

// The style a span or a text block's ancestor gives its text, laid over its parent's: own values
// win; font-relative line heights and letter spacings resolve against the font size reached.
text::ResolvedTextStyle derive_text_style(const style::TextStyle& own, const text::ResolvedTextStyle& parent);

// The style every text starts from: opaque black, the given family, weight 400, size 14.
text::ResolvedTextStyle base_text_style(const std::optional<style::FontFamily>& family);

}  // namespace kiv_core::core
