#include "kiv-platform-macos/text/font_cache.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/font_families.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace kiv_platform_macos::text {

using kiv_host::text::Face;
using kiv_host::text::FaceRef;
using kiv_host::text::Feature;
using kiv_host::text::Font;
using kiv_host::text::FontRef;
using kiv_host::text::FontSystem;
using kiv_host::text::Generic;

namespace {

constexpr std::string_view TARGET = "kiv_platform_macos::text";

FaceRef system_face(uint16_t weight) {
    FaceRef face = FontSystem::shared().generic(Generic::System, weight, false);
    if (!face) kiv_core::fatal("No font is installed, not even one for the system font.");
    return face;
}

}  // namespace

WeightClass weight_class(uint16_t weight) {
    if (weight < 150) return WeightClass::UltraLight;
    if (weight < 250) return WeightClass::Thin;
    if (weight < 350) return WeightClass::Light;
    if (weight < 450) return WeightClass::Regular;
    if (weight < 550) return WeightClass::Medium;
    if (weight < 650) return WeightClass::Semibold;
    if (weight < 750) return WeightClass::Bold;
    if (weight < 850) return WeightClass::Heavy;
    return WeightClass::Black;
}

uint16_t class_weight(WeightClass weight) { return uint16_t(100 * (uint16_t(weight) + 1)); }

std::vector<Feature> variant_features(uint8_t variant) {
    static constexpr uint32_t tags[] = {
        kiv_host::text::feature_tag("smcp"), kiv_host::text::feature_tag("onum"),
        kiv_host::text::feature_tag("lnum"), kiv_host::text::feature_tag("tnum"),
        kiv_host::text::feature_tag("pnum")};
    std::vector<Feature> features;
    for (int bit = 0; bit < 5; ++bit)
        if (variant & (1u << bit)) features.push_back({tags[bit], 1});
    return features;
}

std::optional<FontRef> listed_font(const kiv_core::style::FamilyName& name, double size, uint16_t weight) {
    using Kind = kiv_core::style::FamilyName::Kind;
    uint16_t w = class_weight(weight_class(weight));
    FontSystem& fonts = FontSystem::shared();
    FaceRef face;
    switch (name.kind) {
    case Kind::Named: face = fonts.match_family(name.name, w, false); break;
    case Kind::System: face = system_face(w); break;
    case Kind::Monospace: face = fonts.generic(Generic::Monospace, w, false); break;
    case Kind::Serif: face = fonts.generic(Generic::Serif, w, false); break;
    case Kind::Rounded: face = fonts.generic(Generic::Rounded, w, false); break;
    }
    // Generic classes always give a font: the plain system font when their own design is missing.
    if (!face && name.kind != Kind::Named) face = system_face(w);
    if (!face) return std::nullopt;
    return std::make_shared<const Font>(std::move(face), size);
}

float font_size(const kiv_core::text::ResolvedTextStyle& style) {
    static const float absent = kiv_core::text::ResolvedTextStyle{}.font_size;
    return std::isfinite(style.font_size) ? style.font_size : absent;
}

FontRef make_font(const kiv_core::text::ResolvedTextStyle& style) {
    double size = font_size(style);
    uint16_t weight = style.font_weight;
    FaceRef primary;
    std::vector<FaceRef> fallbacks;
    if (style.family) {
        std::shared_ptr<const std::string> text = style.family->name();
        for (const kiv_core::style::FamilyName& name : kiv_core::style::font_families(*text)) {
            std::optional<FontRef> font = listed_font(name, size, weight);
            if (!font) continue;
            if (!primary)
                primary = (*font)->face();
            else
                fallbacks.push_back((*font)->face());
        }
        if (!primary)
            kiv_core::log::warn(TARGET, "font family `{}` is not available; using the system font", *text);
    }
    if (!primary) {
        primary = system_face(class_weight(weight_class(weight)));
        fallbacks.clear();
    }
    if (style.italic) {
        // A family without an italic face keeps its upright one.
        if (FaceRef italic = FontSystem::shared().italic_of(primary)) primary = std::move(italic);
    }
    return std::make_shared<const Font>(std::move(primary), size, variant_features(style.variant),
                                        std::move(fallbacks));
}

std::optional<FontRef> line_font(const kiv_host::text::Line& line) {
    if (line.runs().empty()) return std::nullopt;
    const auto& attributes = line.runs().front().attributes;
    if (!attributes || !attributes->font) return std::nullopt;
    return attributes->font;
}

size_t FontCache::KeyHash::operator()(const Key& k) const {
    uint64_t h = k.size_bits;
    h = h * 0x9E3779B97F4A7C15ull ^ k.weight;
    h = h * 0x9E3779B97F4A7C15ull ^ (k.family ? uint64_t(k.family->id) + 1 : 0);
    h = h * 0x9E3779B97F4A7C15ull ^ (uint64_t(k.italic) << 8 | k.variant);
    return size_t(h ^ (h >> 29));
}

FontRef FontCache::get(const kiv_core::text::ResolvedTextStyle& style) {
    if (m_busy) kiv_core::fatal("The font cache was used again while it was in use.");
    m_busy = true;
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{m_busy};
    Key key{std::bit_cast<uint32_t>(font_size(style)), style.font_weight,
            style.family, style.italic,
            style.variant};
    if (auto it = m_fonts.find(key); it != m_fonts.end()) return it->second;
    if (m_fonts.size() >= CAPACITY) m_fonts.clear();
    FontRef font = make_font(style);
    m_fonts.emplace(key, font);
    return font;
}

}  // namespace kiv_platform_macos::text
