#include "kiv-base/rich_editor/js/options.h"

#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace kiv_base::rich_editor::js::options {

namespace {

using kiv_core::element::Decoded;
using kiv_core::element::JsIn;
using kiv_core::element::JsKind;
using kiv_core::element::PropError;
using kiv_core::element::value::object_field;
using kiv_core::element::value::Usize;

template <class T>
Json opt_json(const std::optional<T>& value) {
    if (!value) return Json(nullptr);
    return Json(*value);
}

// The record check: an object whose own keys are all the record's.
Decoded<bool> record_keys(JsIn value, std::initializer_list<std::string_view> allowed) {
    if (value.kind() != JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    auto keys = value.keys();
    if (!keys) return tl::make_unexpected(PropError(std::move(keys.error())));
    for (const std::string& key : *keys)
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return tl::make_unexpected(PropError("unknown field `" + key + "`"));
    return true;
}

}  // namespace

#define KIV_FIELD(target, type, key)                                            \
    do {                                                                        \
        auto read = object_field<type>(v, key, false);                          \
        if (!read) return tl::make_unexpected(std::move(read.error()));         \
        target = std::move(*read);                                              \
    } while (false)
#define KIV_SIZE_FIELD(target, key)                                             \
    do {                                                                        \
        auto read = object_field<Usize>(v, key, false);                         \
        if (!read) return tl::make_unexpected(std::move(read.error()));         \
        if (*read) target = (*read)->value;                                     \
    } while (false)

Json RichLinkOptions::to_json() const {
    Json out = Json::object();
    out["mark"] = opt_json(mark);
    out["autolink"] = opt_json(autolink);
    out["linkOnPaste"] = opt_json(link_on_paste);
    out["openOnClick"] = opt_json(open_on_click);
    out["enableClickSelection"] = opt_json(enable_click_selection);
    out["protocols"] = opt_json(protocols);
    out["defaultProtocol"] = opt_json(default_protocol);
    return out;
}

Json RichCharacterCountOptions::to_json() const {
    Json out = Json::object();
    out["limit"] = opt_json(limit);
    out["mode"] = opt_json(mode);
    out["autoTrim"] = opt_json(auto_trim);
    return out;
}

Json RichSuggestionOptions::to_json() const {
    Json out = Json::object();
    out["key"] = opt_json(key);
    out["char"] = opt_json(char_);
    out["allowSpaces"] = opt_json(allow_spaces);
    out["allowToIncludeChar"] = opt_json(allow_to_include_char);
    out["allowedPrefixes"] = opt_json(allowed_prefixes);
    out["anyPrefix"] = opt_json(any_prefix);
    out["startOfLine"] = opt_json(start_of_line);
    out["decorationClass"] = opt_json(decoration_class);
    out["decorationEmptyClass"] = opt_json(decoration_empty_class);
    out["captureKeys"] = opt_json(capture_keys);
    return out;
}

Json RichRange::to_json() const {
    Json out = Json::object();
    out["from"] = from;
    out["to"] = to;
    return out;
}

Decoded<RichLinkOptions> link_from_json(const Json& value) {
    return kiv_core::element::json_host::from_json<RichLinkOptions>(value);
}
Decoded<RichCharacterCountOptions> character_count_from_json(const Json& value) {
    return kiv_core::element::json_host::from_json<RichCharacterCountOptions>(value);
}
Decoded<RichSuggestionOptions> suggestion_from_json(const Json& value) {
    return kiv_core::element::json_host::from_json<RichSuggestionOptions>(value);
}

}  // namespace kiv_base::rich_editor::js::options

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::options::RichCharacterCountOptions;
using kiv_base::rich_editor::js::options::RichHistoryOptions;
using kiv_base::rich_editor::js::options::RichLinkOptions;
using kiv_base::rich_editor::js::options::RichMarkdownOptions;
using kiv_base::rich_editor::js::options::RichMentionOptions;
using kiv_base::rich_editor::js::options::RichRange;
using kiv_base::rich_editor::js::options::RichSuggestionOptions;
using kiv_base::rich_editor::js::options::record_keys;

Decoded<RichLinkOptions> JsValue<RichLinkOptions>::from_js(JsIn v) {
    auto keys = record_keys(v, {"mark", "autolink", "linkOnPaste", "openOnClick", "enableClickSelection", "protocols",
                                "defaultProtocol"});
    if (!keys) return tl::make_unexpected(std::move(keys.error()));
    RichLinkOptions o;
    KIV_FIELD(o.mark, std::string, "mark");
    KIV_FIELD(o.autolink, bool, "autolink");
    KIV_FIELD(o.link_on_paste, bool, "linkOnPaste");
    KIV_FIELD(o.open_on_click, bool, "openOnClick");
    KIV_FIELD(o.enable_click_selection, bool, "enableClickSelection");
    KIV_FIELD(o.protocols, std::vector<std::string>, "protocols");
    KIV_FIELD(o.default_protocol, std::string, "defaultProtocol");
    return o;
}
Result<JsOwned> JsValue<RichLinkOptions>::to_js(const RichLinkOptions& v, const JsHost& host) {
    return JsValue<Json>::to_js(v.to_json(), host);
}

Decoded<RichCharacterCountOptions> JsValue<RichCharacterCountOptions>::from_js(JsIn v) {
    auto keys = record_keys(v, {"limit", "mode", "autoTrim"});
    if (!keys) return tl::make_unexpected(std::move(keys.error()));
    RichCharacterCountOptions o;
    KIV_SIZE_FIELD(o.limit, "limit");
    KIV_FIELD(o.mode, std::string, "mode");
    KIV_FIELD(o.auto_trim, bool, "autoTrim");
    return o;
}
Result<JsOwned> JsValue<RichCharacterCountOptions>::to_js(const RichCharacterCountOptions& v, const JsHost& host) {
    return JsValue<Json>::to_js(v.to_json(), host);
}

Decoded<RichHistoryOptions> JsValue<RichHistoryOptions>::from_js(JsIn v) {
    auto keys = record_keys(v, {"depth", "newGroupDelay"});
    if (!keys) return tl::make_unexpected(std::move(keys.error()));
    RichHistoryOptions o;
    KIV_SIZE_FIELD(o.depth, "depth");
    KIV_FIELD(o.new_group_delay, double, "newGroupDelay");
    return o;
}

Decoded<RichMarkdownOptions> JsValue<RichMarkdownOptions>::from_js(JsIn v) {
    auto keys = record_keys(v, {"blockRules", "inlineRules", "paste", "copyAsMarkdown"});
    if (!keys) return tl::make_unexpected(std::move(keys.error()));
    RichMarkdownOptions o;
    KIV_FIELD(o.block_rules, bool, "blockRules");
    KIV_FIELD(o.inline_rules, bool, "inlineRules");
    KIV_FIELD(o.paste, bool, "paste");
    KIV_FIELD(o.copy_as_markdown, bool, "copyAsMarkdown");
    return o;
}

Decoded<RichSuggestionOptions> JsValue<RichSuggestionOptions>::from_js(JsIn v) {
    auto keys = record_keys(v, {"key", "char", "allowSpaces", "allowToIncludeChar", "allowedPrefixes", "anyPrefix",
                                "startOfLine", "decorationClass", "decorationEmptyClass", "captureKeys"});
    if (!keys) return tl::make_unexpected(std::move(keys.error()));
    RichSuggestionOptions o;
    KIV_FIELD(o.key, std::string, "key");
    KIV_FIELD(o.char_, std::string, "char");
    KIV_FIELD(o.allow_spaces, bool, "allowSpaces");
    KIV_FIELD(o.allow_to_include_char, bool, "allowToIncludeChar");
    KIV_FIELD(o.allowed_prefixes, std::vector<std::string>, "allowedPrefixes");
    KIV_FIELD(o.any_prefix, bool, "anyPrefix");
    KIV_FIELD(o.start_of_line, bool, "startOfLine");
    KIV_FIELD(o.decoration_class, std::string, "decorationClass");
    KIV_FIELD(o.decoration_empty_class, std::string, "decorationEmptyClass");
    KIV_FIELD(o.capture_keys, std::vector<std::string>, "captureKeys");
    return o;
}
Result<JsOwned> JsValue<RichSuggestionOptions>::to_js(const RichSuggestionOptions& v, const JsHost& host) {
    return JsValue<Json>::to_js(v.to_json(), host);
}

Decoded<RichMentionOptions> JsValue<RichMentionOptions>::from_js(JsIn v) {
    auto keys = record_keys(v, {"name", "char"});
    if (!keys) return tl::make_unexpected(std::move(keys.error()));
    RichMentionOptions o;
    KIV_FIELD(o.name, std::string, "name");
    KIV_FIELD(o.char_, std::string, "char");
    return o;
}

Decoded<RichRange> JsValue<RichRange>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    RichRange range;
    for (auto [key, target] : {std::pair<std::string_view, size_t*>{"from", &range.from}, {"to", &range.to}}) {
        auto read = object_field<Usize>(v, key, false);
        if (!read) return tl::make_unexpected(std::move(read.error()));
        if (!*read) return tl::make_unexpected(missing_field(key));
        *target = (*read)->value;
    }
    return range;
}
Result<JsOwned> JsValue<RichRange>::to_js(const RichRange& v, const JsHost& host) { return JsValue<Json>::to_js(v.to_json(), host); }

#undef KIV_FIELD
#undef KIV_SIZE_FIELD

}  // namespace kiv_core::element::value
