#pragma once
// The small values the emoji picker exchanges with scripts and with its own parts: the skin tone,
// the per-group labels, a script's annotation of an emoji, and the two values handed out for
// rendering and in events, the entry of one emoji and the header of one group. Each decodes from
// (or encodes to) its script form with the library's nested error texts.

#include "kiv-base/emoji_picker/data.h"

#include "kiv-core/element/js.h"
#include "kiv-core/element/prop_error.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/element/value.h"

#include <tl/expected.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::emoji_picker {

enum class EmojiSkinTone : uint8_t { None = 0, Light, MediumLight, Medium, MediumDark, Dark };

// "none", "light", ... as scripts write them.
std::string_view script_name(EmojiSkinTone tone);
// The emoji as shown in the tone: the light form with every U+1F3FB replaced by the tone's modifier
// when the tone is not "none" and the emoji takes tones (its light form is not empty), else `emoji`.
SharedString toned(const data::Emoji& row, EmojiSkinTone tone);

// One optional label per group, by the group's number.
struct EmojiGroupLabels {
    std::array<std::optional<SharedString>, GROUP_COUNT> labels{};

    // The label of the group, the empty text when it has none.
    SharedString of(EmojiGroupId group) const { return labels[size_t(group)].value_or(SharedString()); }
    bool operator==(const EmojiGroupLabels&) const = default;
};

// A script's own label and extra keywords for one emoji (matched by `Catalog::find`).
struct EmojiAnnotation {
    SharedString emoji;
    SharedString label;
    std::vector<SharedString> keywords;
    bool operator==(const EmojiAnnotation&) const = default;
};

// One emoji as handed to renderers, events and method results.
struct EmojiEntry final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    SharedString emoji;
    SharedString base;
    SharedString label;
    std::vector<SharedString> keywords;
    EmojiGroupId group = EmojiGroupId::SmileysEmotion;
    SharedString version;
    bool has_skin_tones = false;

    bool operator==(const EmojiEntry& o) const;
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    // { emoji, base, label, keywords, group, version, hasSkinTones }.
    tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const kiv_core::element::js::JsHost& host) const;
    tl::expected<kiv_core::element::js::JsOwned, std::string> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return to_js(host);
    }
};

// One group header as handed to the group renderer.
struct EmojiGroup final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    EmojiGroupId id = EmojiGroupId::Recent;
    SharedString label;
    // The first emoji shown in the section, toned; empty when it shows none.
    SharedString first;

    bool operator==(const EmojiGroup& o) const { return id == o.id && label == o.label && first == o.first; }
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    // { id, label, first }.
    tl::expected<kiv_core::element::js::JsOwned, std::string> to_js(const kiv_core::element::js::JsHost& host) const;
    tl::expected<kiv_core::element::js::JsOwned, std::string> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return to_js(host);
    }
};

// The entry of catalogue row `row` in `tone`, with the annotation's label and keywords when there
// is one.
EmojiEntry entry_of(const data::Emoji& row, EmojiSkinTone tone, const SharedString* label,
                    const std::vector<SharedString>* extra_keywords);

}  // namespace kiv_base::emoji_picker

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::emoji_picker::EmojiGroupId> {
    static Decoded<kiv_base::emoji_picker::EmojiGroupId> from_js(JsIn v);
    static Result<JsOwned> to_js(kiv_base::emoji_picker::EmojiGroupId v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::emoji_picker::EmojiSkinTone> {
    static Decoded<kiv_base::emoji_picker::EmojiSkinTone> from_js(JsIn v);
    static Result<JsOwned> to_js(kiv_base::emoji_picker::EmojiSkinTone v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::emoji_picker::EmojiGroupLabels> {
    static Decoded<kiv_base::emoji_picker::EmojiGroupLabels> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::emoji_picker::EmojiAnnotation> {
    static Decoded<kiv_base::emoji_picker::EmojiAnnotation> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::emoji_picker::EmojiEntry> {
    static Result<JsOwned> to_js(const kiv_base::emoji_picker::EmojiEntry& v, const JsHost& host) { return v.to_js(host); }
};
template <>
struct JsValue<kiv_base::emoji_picker::EmojiGroup> {
    static Result<JsOwned> to_js(const kiv_base::emoji_picker::EmojiGroup& v, const JsHost& host) { return v.to_js(host); }
};
}  // namespace kiv_core::element::value
