#include "kiv-base/emoji_picker/values.h"

namespace kiv_base::emoji_picker {

namespace {

namespace js = kiv_core::element::js;
using kiv_core::element::JsIn;
using kiv_core::element::PropError;
using kiv_core::element::value::object_field;

using EmojiBuilt = tl::expected<js::JsOwned, std::string>;

constexpr std::string_view TONE_NAMES[] = {"none", "light", "mediumLight", "medium", "mediumDark", "dark"};
constexpr std::string_view GROUP_EXPECTED =
    R"(one of "recent" | "smileysEmotion" | "peopleBody" | "animalsNature" | "foodDrink" | "travelPlaces" | "activities" | "objects" | "symbols" | "flags")";
constexpr std::string_view TONE_EXPECTED = R"(one of "none" | "light" | "mediumLight" | "medium" | "mediumDark" | "dark")";

tl::expected<void, std::string> set_emoji_field(const js::JsHost& host, const js::JsOwned& object, std::string_view name,
                                                tl::expected<js::JsRaw, std::string> value) {
    if (!value) return tl::make_unexpected(std::move(value.error()));
    return host.set_field(object.raw(), name, *value);
}

// Replaces every U+1F3FB (F0 9F 8F BB) by the modifier of `tone`, whose last byte is BB to BF.
std::string retoned(std::string_view light, EmojiSkinTone tone) {
    std::string out(light);
    const char last = char(0xBA + uint8_t(tone));
    for (size_t at = out.find("\xF0\x9F\x8F\xBB"); at != std::string::npos; at = out.find("\xF0\x9F\x8F\xBB", at + 4))
        out[at + 3] = last;
    return out;
}

// A required string field of an annotation: missing, undefined and null are "`{}` is missing".
tl::expected<SharedString, PropError> required_text(JsIn value, std::string_view name) {
    auto field = object_field<SharedString>(value, name, false);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (!*field) return tl::make_unexpected(PropError(fmt::format("`{}` is missing", name)));
    return std::move(**field);
}

}  // namespace

std::string_view script_name(EmojiSkinTone tone) { return TONE_NAMES[size_t(tone) % 6]; }

SharedString toned(const data::Emoji& row, EmojiSkinTone tone) {
    if (tone == EmojiSkinTone::None || row.light_tone.empty()) return row.emoji;
    return SharedString(retoned(row.light_tone, tone));
}

EmojiEntry entry_of(const data::Emoji& row, EmojiSkinTone tone, const SharedString* label,
                    const std::vector<SharedString>* extra_keywords) {
    EmojiEntry e;
    e.emoji = toned(row, tone);
    e.base = row.emoji;
    e.label = label ? *label : row.name;
    e.keywords.reserve(row.keywords.size() + (extra_keywords ? extra_keywords->size() : 0));
    e.keywords = row.keywords;
    if (extra_keywords) e.keywords.insert(e.keywords.end(), extra_keywords->begin(), extra_keywords->end());
    e.group = row.group;
    e.version = SharedString(row.version.text());
    e.has_skin_tones = !row.light_tone.empty();
    return e;
}

bool EmojiEntry::operator==(const EmojiEntry& o) const {
    return group == o.group && has_skin_tones == o.has_skin_tones && emoji == o.emoji && base == o.base &&
           label == o.label && keywords == o.keywords && version == o.version;
}

bool EmojiEntry::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const EmojiEntry*>(&other);
    return o && *this == *o;
}

EmojiBuilt EmojiEntry::to_js(const js::JsHost& host) const {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    js::JsOwned owned = host.own(*object);
    const std::pair<std::string_view, const SharedString*> leading[] = {{"emoji", &emoji}, {"base", &base}, {"label", &label}};
    for (const auto& [name, text] : leading)
        if (auto done = set_emoji_field(host, owned, name, host.new_string(text->view())); !done)
            return tl::make_unexpected(done.error());
    std::vector<js::JsOwned> made;
    made.reserve(keywords.size());
    for (const SharedString& k : keywords) {
        auto word = host.new_string(k.view());
        if (!word) return tl::make_unexpected(std::move(word.error()));
        made.push_back(host.own(*word));
    }
    std::vector<js::JsRaw> words;
    words.reserve(made.size());
    for (js::JsOwned& m : made) words.push_back(std::move(m).into_raw());
    if (auto done = set_emoji_field(host, owned, "keywords", host.new_array(std::move(words))); !done)
        return tl::make_unexpected(done.error());
    if (auto done = set_emoji_field(host, owned, "group", host.new_string(script_name(group))); !done)
        return tl::make_unexpected(done.error());
    if (auto done = set_emoji_field(host, owned, "version", host.new_string(version.view())); !done)
        return tl::make_unexpected(done.error());
    if (auto done = host.set_field(owned.raw(), "hasSkinTones", host.new_bool(has_skin_tones)); !done)
        return tl::make_unexpected(done.error());
    return owned;
}

bool EmojiGroup::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const EmojiGroup*>(&other);
    return o && *this == *o;
}

EmojiBuilt EmojiGroup::to_js(const js::JsHost& host) const {
    auto object = host.new_object();
    if (!object) return tl::make_unexpected(std::move(object.error()));
    js::JsOwned owned = host.own(*object);
    if (auto done = set_emoji_field(host, owned, "id", host.new_string(script_name(id))); !done)
        return tl::make_unexpected(done.error());
    if (auto done = set_emoji_field(host, owned, "label", host.new_string(label.view())); !done)
        return tl::make_unexpected(done.error());
    if (auto done = set_emoji_field(host, owned, "first", host.new_string(first.view())); !done)
        return tl::make_unexpected(done.error());
    return owned;
}

}  // namespace kiv_base::emoji_picker

namespace kiv_core::element::value {

using kiv_base::emoji_picker::EmojiAnnotation;
using kiv_base::emoji_picker::EmojiGroupId;
using kiv_base::emoji_picker::EmojiGroupLabels;
using kiv_base::emoji_picker::EmojiSkinTone;

Decoded<EmojiGroupId> JsValue<EmojiGroupId>::from_js(JsIn v) {
    if (const auto text = v.as_string())
        for (size_t i = 0; i < kiv_base::emoji_picker::GROUP_COUNT; ++i)
            if (*text == kiv_base::emoji_picker::script_name(EmojiGroupId(i))) return EmojiGroupId(i);
    return tl::make_unexpected(v.expected(kiv_base::emoji_picker::GROUP_EXPECTED));
}

Result<JsOwned> JsValue<EmojiGroupId>::to_js(EmojiGroupId v, const JsHost& host) {
    auto text = host.new_string(kiv_base::emoji_picker::script_name(v));
    if (!text) return tl::make_unexpected(std::move(text.error()));
    return host.own(*text);
}

Decoded<EmojiSkinTone> JsValue<EmojiSkinTone>::from_js(JsIn v) {
    if (const auto text = v.as_string())
        for (size_t i = 0; i < 6; ++i)
            if (*text == kiv_base::emoji_picker::script_name(EmojiSkinTone(i))) return EmojiSkinTone(i);
    return tl::make_unexpected(v.expected(kiv_base::emoji_picker::TONE_EXPECTED));
}

Result<JsOwned> JsValue<EmojiSkinTone>::to_js(EmojiSkinTone v, const JsHost& host) {
    auto text = host.new_string(kiv_base::emoji_picker::script_name(v));
    if (!text) return tl::make_unexpected(std::move(text.error()));
    return host.own(*text);
}

Decoded<EmojiGroupLabels> JsValue<EmojiGroupLabels>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    EmojiGroupLabels out;
    for (size_t i = 0; i < kiv_base::emoji_picker::GROUP_COUNT; ++i) {
        auto field = object_field<SharedString>(v, kiv_base::emoji_picker::script_name(EmojiGroupId(i)), false);
        if (!field) return tl::make_unexpected(std::move(field.error()));
        out.labels[i] = std::move(*field);
    }
    return out;
}

Decoded<EmojiAnnotation> JsValue<EmojiAnnotation>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    EmojiAnnotation out;
    auto emoji = kiv_base::emoji_picker::required_text(v, "emoji");
    if (!emoji) return tl::make_unexpected(std::move(emoji.error()));
    out.emoji = std::move(*emoji);
    auto label = kiv_base::emoji_picker::required_text(v, "label");
    if (!label) return tl::make_unexpected(std::move(label.error()));
    out.label = std::move(*label);
    auto keywords = object_field<std::vector<SharedString>>(v, "keywords", false);
    if (!keywords) return tl::make_unexpected(std::move(keywords.error()));
    if (*keywords) out.keywords = std::move(**keywords);
    return out;
}

}  // namespace kiv_core::element::value
