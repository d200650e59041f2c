#pragma once
// The small option records script functions take: link, character count, history, Markdown,
// suggestion and mention options, and a document range. The records keep only what the script gave
// (a field not given is a state of its own, written back as null); the defaults apply when a plugin
// spec becomes plugins. Decoding is strict: an object is required, every own key is examined first
// ("unknown field `{}`"), then the fields in order ("`{}`: {}").

#include "kiv-core/element/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::rich_editor::js::options {

using kiv_core::element::Json;

struct RichLinkOptions {
    std::optional<std::string> mark;
    std::optional<bool> autolink;
    std::optional<bool> link_on_paste;
    std::optional<bool> open_on_click;
    std::optional<bool> enable_click_selection;
    std::optional<std::vector<std::string>> protocols;
    std::optional<std::string> default_protocol;
    bool operator==(const RichLinkOptions&) const = default;
    // Every key, null for a field not given.
    Json to_json() const;
};

struct RichCharacterCountOptions {
    std::optional<size_t> limit;
    std::optional<std::string> mode;
    std::optional<bool> auto_trim;
    bool operator==(const RichCharacterCountOptions&) const = default;
    Json to_json() const;
};

struct RichHistoryOptions {
    std::optional<size_t> depth;
    std::optional<double> new_group_delay;
    bool operator==(const RichHistoryOptions&) const = default;
};

struct RichMarkdownOptions {
    std::optional<bool> block_rules;
    std::optional<bool> inline_rules;
    std::optional<bool> paste;
    std::optional<bool> copy_as_markdown;
    bool operator==(const RichMarkdownOptions&) const = default;
};

struct RichSuggestionOptions {
    std::optional<std::string> key;
    std::optional<std::string> char_;
    std::optional<bool> allow_spaces;
    std::optional<bool> allow_to_include_char;
    std::optional<std::vector<std::string>> allowed_prefixes;
    std::optional<bool> any_prefix;
    std::optional<bool> start_of_line;
    std::optional<std::string> decoration_class;
    std::optional<std::string> decoration_empty_class;
    std::optional<std::vector<std::string>> capture_keys;
    bool operator==(const RichSuggestionOptions&) const = default;
    Json to_json() const;
};

struct RichMentionOptions {
    std::optional<std::string> name;
    std::optional<std::string> char_;
    bool operator==(const RichMentionOptions&) const = default;
};

struct RichRange {
    size_t from = 0;
    size_t to = 0;
    bool operator==(const RichRange&) const = default;
    Json to_json() const;
};

// The records read back from JSON through the same decoders (a plugin spec's fields, fuzzing).
kiv_core::element::Decoded<RichLinkOptions> link_from_json(const Json& value);
kiv_core::element::Decoded<RichCharacterCountOptions> character_count_from_json(const Json& value);
kiv_core::element::Decoded<RichSuggestionOptions> suggestion_from_json(const Json& value);

}  // namespace kiv_base::rich_editor::js::options

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::options::RichLinkOptions> {
    static Decoded<kiv_base::rich_editor::js::options::RichLinkOptions> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::options::RichLinkOptions& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::options::RichCharacterCountOptions> {
    static Decoded<kiv_base::rich_editor::js::options::RichCharacterCountOptions> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::options::RichCharacterCountOptions& v,
                                 const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::options::RichHistoryOptions> {
    static Decoded<kiv_base::rich_editor::js::options::RichHistoryOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::options::RichMarkdownOptions> {
    static Decoded<kiv_base::rich_editor::js::options::RichMarkdownOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::options::RichSuggestionOptions> {
    static Decoded<kiv_base::rich_editor::js::options::RichSuggestionOptions> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::options::RichSuggestionOptions& v,
                                 const JsHost& host);
};
template <>
struct JsValue<kiv_base::rich_editor::js::options::RichMentionOptions> {
    static Decoded<kiv_base::rich_editor::js::options::RichMentionOptions> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::js::options::RichRange> {
    static Decoded<kiv_base::rich_editor::js::options::RichRange> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::options::RichRange& v, const JsHost& host);
};

}  // namespace kiv_core::element::value
