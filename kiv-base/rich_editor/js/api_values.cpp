#include "kiv-base/rich_editor/js/api_values.h"

#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/options.h"
#include "kiv-base/rich_editor/js/plugins.h"
#include "kiv-base/rich_editor/js/suggestions.h"
#include "kiv-core/element/json.h"

namespace kiv_base::rich_editor::js::api_values {

// A content argument (a string, or a document's JSON) and the members of a "chain" or "first".
struct ContentArg {
    Json value;
};
struct MemberArg {
    std::vector<commands::RichCommand> list;
};

}  // namespace kiv_base::rich_editor::js::api_values

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::rich_editor::js::api_values::ContentArg> {
    static Decoded<kiv_base::rich_editor::js::api_values::ContentArg> from_js(JsIn v) {
        auto content = kiv_base::rich_editor::js::commands::decode_content(v);
        if (!content) return tl::make_unexpected(std::move(content.error()));
        return kiv_base::rich_editor::js::api_values::ContentArg{std::move(*content)};
    }
};
template <>
struct JsValue<kiv_base::rich_editor::js::api_values::MemberArg> {
    static Decoded<kiv_base::rich_editor::js::api_values::MemberArg> from_js(JsIn v) {
        auto list = kiv_base::rich_editor::js::commands::decode_members(v);
        if (!list) return tl::make_unexpected(std::move(list.error()));
        return kiv_base::rich_editor::js::api_values::MemberArg{std::move(*list)};
    }
};

}  // namespace kiv_core::element::value

namespace kiv_base::rich_editor::js::api_values {

namespace {

using commands::RichCommand;
using commands::RichCommandName;
using commands::RichFormat;
using kiv_core::element::value::Usize;
using plugins::RichInputRule;
using plugins::RichInputRuleKind;
using plugins::RichPluginKind;
using plugins::RichPluginSpec;
using module::ArgDecl;
using module::no_type;
using OptJson = std::optional<Json>;
using OptString = std::optional<std::string>;

constexpr ArgDecl req(std::string_view name) { return ArgDecl{name, no_type, false}; }
constexpr ArgDecl opt(std::string_view name) { return ArgDecl{name, no_type, true}; }

constexpr ArgDecl NAME_ATTRS[] = {req("name"), opt("attrs")};
constexpr ArgDecl NAME_ATTRS_OPTIONS[] = {req("name"), opt("attrs"), opt("options")};
constexpr ArgDecl NAME_OPTIONS[] = {req("name"), opt("options")};
constexpr ArgDecl NAME_ONLY[] = {req("name")};
constexpr ArgDecl TEXT_ONLY[] = {req("text")};
constexpr ArgDecl CONTENT_FORMAT[] = {req("content"), opt("format")};
constexpr ArgDecl POS_ATTR_VALUE[] = {req("pos"), req("attr"), req("value")};
constexpr ArgDecl ANCHOR_HEAD[] = {req("anchor"), opt("head")};
constexpr ArgDecl POS_ONLY[] = {req("pos")};
constexpr ArgDecl NAME_ARGS[] = {req("name"), opt("args")};
constexpr ArgDecl COMMANDS_ONLY[] = {req("commands")};
constexpr ArgDecl TOGGLE_NODE[] = {req("name"), req("toggleName"), opt("attrs")};
constexpr ArgDecl TOGGLE_LIST[] = {req("listName"), req("itemName"), opt("keepMarks"), opt("attrs")};
constexpr ArgDecl NAME_REQ_ATTRS[] = {req("name"), req("attrs")};
constexpr ArgDecl RANGE_ONLY[] = {req("range")};
constexpr ArgDecl INSERT_AT[] = {req("position"), req("content"), opt("options")};
constexpr ArgDecl CUT_ARGS[] = {req("range"), req("targetPos")};
constexpr ArgDecl KEY_VALUE[] = {req("key"), req("value")};
constexpr ArgDecl POSITION_OPT[] = {opt("position")};
constexpr ArgDecl OPTIONS_OPT[] = {opt("options")};
constexpr ArgDecl BINDINGS_ONLY[] = {req("bindings")};
constexpr ArgDecl RULES_ONLY[] = {req("rules")};
constexpr ArgDecl PATTERN_REPLACEMENT[] = {req("pattern"), req("replacement")};
constexpr ArgDecl PATTERN_NAME_ATTRS[] = {req("pattern"), req("name"), opt("attrs")};
constexpr ArgDecl ATTRS_REQ[] = {req("attrs")};
constexpr ArgDecl ATTRS_OPT[] = {opt("attrs")};
constexpr ArgDecl LIMIT_OPT[] = {opt("limit")};
constexpr ArgDecl CONTENT_KEY[] = {req("content"), opt("key")};
constexpr ArgDecl KEY_OPT[] = {opt("key")};
constexpr ArgDecl MENTION_ARGS[] = {req("range"), req("id"), opt("label"), opt("name")};

RichCommand kind_value(RichCommandName kind) {
    RichCommand command;
    command.command = kind;
    return command;
}

RichCommand named_value(std::string_view name, Json args) {
    RichCommand command = kind_value(RichCommandName::Command);
    command.name = std::string(name);
    command.args = std::move(args);
    return command;
}

Json or_null(OptJson value) { return value ? std::move(*value) : Json(nullptr); }

// A value with "name" and, when given, "attrs".
RichCommand typed_value(RichCommandName kind, std::string name, OptJson attrs) {
    RichCommand command = kind_value(kind);
    command.name = std::move(name);
    command.attrs = std::move(attrs);
    return command;
}

// Options kept only when they are an object.
std::optional<Json> object_only(OptJson options) {
    if (options && options->is_object()) return options;
    return std::nullopt;
}

template <RichCommandName K>
tl::expected<JsRaw, Thrown> bare(const JsHost& h) {
    return function<>(h, commands::script_name(K), {}, [] { return kind_value(K); });
}

tl::expected<JsRaw, Thrown> typed_attrs(const JsHost& h, RichCommandName kind) {
    return function<std::string, OptJson>(h, commands::script_name(kind), {"name", "attrs"},
                                          [kind](std::string name, OptJson attrs) {
                                              return typed_value(kind, std::move(name), std::move(attrs));
                                          });
}

tl::expected<JsRaw, Thrown> typed_only(const JsHost& h, RichCommandName kind) {
    return function<std::string>(h, commands::script_name(kind), {"name"}, [kind](std::string name) {
        return typed_value(kind, std::move(name), std::nullopt);
    });
}

tl::expected<JsRaw, Thrown> named_none(const JsHost& h, std::string_view name) {
    return function<>(h, name, {}, [name] { return named_value(name, Json(nullptr)); });
}

// A named command whose "args" is {"name": name, "attrs": attrs or null}.
tl::expected<JsRaw, Thrown> named_name_attrs(const JsHost& h, std::string_view name) {
    return function<std::string, OptJson>(h, name, {"name", "attrs"}, [name](std::string type, OptJson attrs) {
        Json args = Json::object();
        args["name"] = std::move(type);
        args["attrs"] = or_null(std::move(attrs));
        return named_value(name, std::move(args));
    });
}

tl::expected<JsRaw, Thrown> named_name_required_attrs(const JsHost& h, std::string_view name) {
    return function<std::string, Json>(h, name, {"name", "attrs"}, [name](std::string type, Json attrs) {
        Json args = Json::object();
        args["name"] = std::move(type);
        args["attrs"] = std::move(attrs);
        return named_value(name, std::move(args));
    });
}

RichInputRule rule_of(RichInputRuleKind kind) {
    RichInputRule rule;
    rule.rule = kind;
    return rule;
}

tl::expected<JsRaw, Thrown> typed_rule(const JsHost& h, std::string_view name, RichInputRuleKind kind) {
    return function<std::string, std::string, OptJson>(h, name, {"pattern", "name", "attrs"},
                                                       [kind](std::string pattern, std::string type, OptJson attrs) {
                                                           RichInputRule rule = rule_of(kind);
                                                           rule.match = std::move(pattern);
                                                           rule.name = std::move(type);
                                                           rule.attrs = std::move(attrs);
                                                           return rule;
                                                       });
}

RichPluginSpec spec_of(RichPluginKind kind) {
    RichPluginSpec spec;
    spec.plugin = kind;
    return spec;
}

tl::expected<JsRaw, Thrown> bare_spec(const JsHost& h, std::string_view name, RichPluginKind kind) {
    return function<>(h, name, {}, [kind] { return spec_of(kind); });
}

using K = RichCommandName;

#define KIV_API(name_, args_, ...) \
    module::Function { module::Sync{[](const JsHost& h) __VA_ARGS__}, name_, "", args_, nullptr, {}, nullptr, false }

const module::Function BEFORE_MENTION[] = {
    KIV_API("toggleMark", NAME_ATTRS_OPTIONS, {
        return function<std::string, OptJson, OptJson>(h, "toggleMark", {"name", "attrs", "options"},
                                                       [](std::string name, OptJson attrs, OptJson options) {
                                                           RichCommand command = typed_value(K::ToggleMark, std::move(name), std::move(attrs));
                                                           command.args = object_only(std::move(options));
                                                           return command;
                                                       });
    }),
    KIV_API("setMark", NAME_ATTRS, { return typed_attrs(h, K::SetMark); }),
    KIV_API("unsetMark", NAME_OPTIONS, {
        return function<std::string, OptJson>(h, "unsetMark", {"name", "options"}, [](std::string name, OptJson options) {
            RichCommand command = typed_value(K::UnsetMark, std::move(name), std::nullopt);
            command.args = object_only(std::move(options));
            return command;
        });
    }),
    KIV_API("setBlockType", NAME_ATTRS, { return typed_attrs(h, K::SetBlockType); }),
    KIV_API("wrapIn", NAME_ATTRS, { return typed_attrs(h, K::WrapIn); }),
    KIV_API("wrapInList", NAME_ATTRS, { return typed_attrs(h, K::WrapInList); }),
    KIV_API("liftListItem", NAME_ONLY, { return typed_only(h, K::LiftListItem); }),
    KIV_API("sinkListItem", NAME_ONLY, { return typed_only(h, K::SinkListItem); }),
    KIV_API("splitListItem", NAME_ATTRS, { return typed_attrs(h, K::SplitListItem); }),
    KIV_API("lift", {}, { return bare<K::Lift>(h); }),
    KIV_API("undo", {}, { return bare<K::Undo>(h); }),
    KIV_API("redo", {}, { return bare<K::Redo>(h); }),
    KIV_API("selectAll", {}, { return bare<K::SelectAll>(h); }),
    KIV_API("insertText", TEXT_ONLY, {
        return function<std::string>(h, "insertText", {"text"}, [](std::string text) {
            RichCommand command = kind_value(K::InsertText);
            command.text = std::move(text);
            return command;
        });
    }),
    KIV_API("insertContent", CONTENT_FORMAT, {
        return function<ContentArg, std::optional<RichFormat>>(h, "insertContent", {"content", "format"},
                                                              [](ContentArg content, std::optional<RichFormat> format) {
                                                                  RichCommand command = kind_value(K::InsertContent);
                                                                  command.content = std::move(content.value);
                                                                  command.format = format;
                                                                  return command;
                                                              });
    }),
    KIV_API("setNodeAttribute", POS_ATTR_VALUE, {
        return function<Usize, std::string, Json>(h, "setNodeAttribute", {"pos", "attr", "value"},
                                                  [](Usize pos, std::string attr, Json value) {
                                                      RichCommand command = kind_value(K::SetNodeAttribute);
                                                      command.pos = pos.value;
                                                      command.attr = std::move(attr);
                                                      command.value = std::move(value);
                                                      return command;
                                                  });
    }),
    KIV_API("setTextSelection", ANCHOR_HEAD, {
        return function<Usize, std::optional<Usize>>(h, "setTextSelection", {"anchor", "head"},
                                                     [](Usize anchor, std::optional<Usize> head) {
                                                         RichCommand command = kind_value(K::SetTextSelection);
                                                         command.pos = anchor.value;
                                                         if (head) command.head = head->value;
                                                         return command;
                                                     });
    }),
    KIV_API("setNodeSelection", POS_ONLY, {
        return function<Usize>(h, "setNodeSelection", {"pos"}, [](Usize pos) {
            RichCommand command = kind_value(K::SetNodeSelection);
            command.pos = pos.value;
            return command;
        });
    }),
    KIV_API("command", NAME_ARGS, {
        return function<std::string, OptJson>(h, "command", {"name", "args"}, [](std::string name, OptJson args) {
            return named_value(name, or_null(std::move(args)));
        });
    }),
    KIV_API("setNode", NAME_ATTRS, { return named_name_attrs(h, "setNode"); }),
    KIV_API("toggleNode", TOGGLE_NODE, {
        return function<std::string, std::string, OptJson>(h, "toggleNode", {"name", "toggleName", "attrs"},
                                                           [](std::string name, std::string toggle, OptJson attrs) {
                                                               Json args = Json::object();
                                                               args["name"] = std::move(name);
                                                               args["toggleName"] = std::move(toggle);
                                                               args["attrs"] = or_null(std::move(attrs));
                                                               return named_value("toggleNode", std::move(args));
                                                           });
    }),
    KIV_API("toggleWrap", NAME_ATTRS, { return named_name_attrs(h, "toggleWrap"); }),
    KIV_API("toggleList", TOGGLE_LIST, {
        return function<std::string, std::string, std::optional<bool>, OptJson>(
            h, "toggleList", {"listName", "itemName", "keepMarks", "attrs"},
            [](std::string list, std::string item, std::optional<bool> keep, OptJson attrs) {
                Json args = Json::object();
                args["listName"] = std::move(list);
                args["itemName"] = std::move(item);
                args["keepMarks"] = keep.value_or(false);
                args["attrs"] = or_null(std::move(attrs));
                return named_value("toggleList", std::move(args));
            });
    }),
    KIV_API("clearNodes", {}, { return named_none(h, "clearNodes"); }),
    KIV_API("unsetAllMarks", {}, { return named_none(h, "unsetAllMarks"); }),
    KIV_API("extendMarkRange", NAME_ATTRS, { return named_name_attrs(h, "extendMarkRange"); }),
    KIV_API("updateAttributes", NAME_REQ_ATTRS, { return named_name_required_attrs(h, "updateAttributes"); }),
    KIV_API("resetAttributes", NAME_REQ_ATTRS, { return named_name_required_attrs(h, "resetAttributes"); }),
    KIV_API("deleteNode", NAME_ONLY, {
        return function<std::string>(h, "deleteNode", {"name"}, [](std::string name) {
            Json args = Json::object();
            args["name"] = std::move(name);
            return named_value("deleteNode", std::move(args));
        });
    }),
    KIV_API("deleteCurrentNode", {}, { return named_none(h, "deleteCurrentNode"); }),
    KIV_API("deleteRange", RANGE_ONLY, {
        return function<Json>(h, "deleteRange", {"range"}, [](Json range) { return named_value("deleteRange", std::move(range)); });
    }),
    KIV_API("insertContentAt", INSERT_AT, {
        return function<Json, Json, OptJson>(h, "insertContentAt", {"position", "content", "options"},
                                             [](Json position, Json content, OptJson options) {
                                                 Json args = Json::object();
                                                 args["position"] = std::move(position);
                                                 args["content"] = std::move(content);
                                                 args["options"] = or_null(std::move(options));
                                                 return named_value("insertContentAt", std::move(args));
                                             });
    }),
    KIV_API("cut", CUT_ARGS, {
        return function<Json, Usize>(h, "cut", {"range", "targetPos"}, [](Json range, Usize target) {
            Json args = Json::object();
            args["range"] = std::move(range);
            args["targetPos"] = target.value;
            return named_value("cut", std::move(args));
        });
    }),
    KIV_API("setMeta", KEY_VALUE, {
        return function<std::string, Json>(h, "setMeta", {"key", "value"}, [](std::string key, Json value) {
            Json args = Json::object();
            args["key"] = std::move(key);
            args["value"] = std::move(value);
            return named_value("setMeta", std::move(args));
        });
    }),
    KIV_API("scrollIntoView", {}, { return named_none(h, "scrollIntoView"); }),
    KIV_API("joinItemBackward", {}, { return named_none(h, "joinItemBackward"); }),
    KIV_API("joinItemForward", {}, { return named_none(h, "joinItemForward"); }),
    KIV_API("focus", POSITION_OPT, {
        return function<OptJson>(h, "focus", {"position"}, [](OptJson position) {
            Json args = Json::object();
            args["position"] = or_null(std::move(position));
            return named_value("focus", std::move(args));
        });
    }),
    KIV_API("chain", COMMANDS_ONLY, {
        return function<MemberArg>(h, "chain", {"commands"}, [](MemberArg members) {
            RichCommand command = kind_value(K::Chain);
            command.commands = std::move(members.list);
            return command;
        });
    }),
    KIV_API("first", COMMANDS_ONLY, {
        return function<MemberArg>(h, "first", {"commands"}, [](MemberArg members) {
            RichCommand command = kind_value(K::First);
            command.commands = std::move(members.list);
            return command;
        });
    }),
    KIV_API("history", OPTIONS_OPT, {
        return function<std::optional<options::RichHistoryOptions>>(h, "history", {"options"},
                                                                   [](std::optional<options::RichHistoryOptions> given) {
                                                                       RichPluginSpec spec = spec_of(RichPluginKind::History);
                                                                       if (given) {
                                                                           spec.depth = given->depth;
                                                                           spec.new_group_delay = given->new_group_delay;
                                                                       }
                                                                       return spec;
                                                                   });
    }),
    KIV_API("keymap", BINDINGS_ONLY, {
        return function<plugins::KeyBindings>(h, "keymap", {"bindings"}, [](plugins::KeyBindings bindings) {
            RichPluginSpec spec = spec_of(RichPluginKind::Keymap);
            spec.bindings = std::move(bindings);
            return spec;
        });
    }),
    KIV_API("baseKeymap", {}, { return bare_spec(h, "baseKeymap", RichPluginKind::BaseKeymap); }),
    KIV_API("starterKeymap", {}, { return bare_spec(h, "starterKeymap", RichPluginKind::StarterKeymap); }),
    KIV_API("inputRules", RULES_ONLY, {
        return function<std::vector<RichInputRule>>(h, "inputRules", {"rules"}, [](std::vector<RichInputRule> rules) {
            RichPluginSpec spec = spec_of(RichPluginKind::InputRules);
            spec.rules = std::move(rules);
            return spec;
        });
    }),
    KIV_API("markdown", OPTIONS_OPT, {
        return function<std::optional<options::RichMarkdownOptions>>(h, "markdown", {"options"},
                                                                    [](std::optional<options::RichMarkdownOptions> given) {
                                                                        RichPluginSpec spec = spec_of(RichPluginKind::Markdown);
                                                                        if (given) {
                                                                            spec.block_rules = given->block_rules;
                                                                            spec.inline_rules = given->inline_rules;
                                                                            spec.paste = given->paste;
                                                                            spec.copy_as_markdown = given->copy_as_markdown;
                                                                        }
                                                                        return spec;
                                                                    });
    }),
    KIV_API("starterKit", {}, { return bare_spec(h, "starterKit", RichPluginKind::StarterKit); }),
    KIV_API("textRule", PATTERN_REPLACEMENT, {
        return function<std::string, std::string>(h, "textRule", {"pattern", "replacement"},
                                                  [](std::string pattern, std::string replacement) {
                                                      RichInputRule rule = rule_of(RichInputRuleKind::Text);
                                                      rule.match = std::move(pattern);
                                                      rule.replacement = std::move(replacement);
                                                      return rule;
                                                  });
    }),
    KIV_API("markRule", PATTERN_NAME_ATTRS, { return typed_rule(h, "markRule", RichInputRuleKind::Mark); }),
    KIV_API("wrappingRule", PATTERN_NAME_ATTRS, { return typed_rule(h, "wrappingRule", RichInputRuleKind::Wrapping); }),
    KIV_API("textblockRule", PATTERN_NAME_ATTRS, { return typed_rule(h, "textblockRule", RichInputRuleKind::Textblock); }),
    KIV_API("typographyRules", {}, {
        return function<>(h, "typographyRules", {}, [] {
            return std::vector<RichInputRule>{rule_of(RichInputRuleKind::SmartQuotes), rule_of(RichInputRuleKind::Ellipsis),
                                              rule_of(RichInputRuleKind::EmDash)};
        });
    }),
    KIV_API("markdownRules", {}, {
        return function<>(h, "markdownRules", {}, [] { return std::vector<RichInputRule>{rule_of(RichInputRuleKind::Starter)}; });
    }),
    KIV_API("link", OPTIONS_OPT, {
        return function<std::optional<options::RichLinkOptions>>(h, "link", {"options"},
                                                                [](std::optional<options::RichLinkOptions> given) {
                                                                    RichPluginSpec spec = spec_of(RichPluginKind::Link);
                                                                    spec.link = given.value_or(options::RichLinkOptions{});
                                                                    return spec;
                                                                });
    }),
    KIV_API("characterCount", OPTIONS_OPT, {
        return function<std::optional<options::RichCharacterCountOptions>>(
            h, "characterCount", {"options"}, [](std::optional<options::RichCharacterCountOptions> given) {
                RichPluginSpec spec = spec_of(RichPluginKind::CharacterCount);
                spec.character_count = given.value_or(options::RichCharacterCountOptions{});
                return spec;
            });
    }),
    KIV_API("suggestion", OPTIONS_OPT, {
        return function<std::optional<options::RichSuggestionOptions>>(
            h, "suggestion", {"options"},
            [](std::optional<options::RichSuggestionOptions> given) { return suggestions::suggestion(std::move(given)); });
    }),
};

const module::Function AFTER_MENTION[] = {
    KIV_API("setLink", ATTRS_REQ, {
        return function<Json>(h, "setLink", {"attrs"}, [](Json attrs) { return named_value("setLink", std::move(attrs)); });
    }),
    KIV_API("toggleLink", ATTRS_OPT, {
        return function<OptJson>(h, "toggleLink", {"attrs"},
                                 [](OptJson attrs) { return named_value("toggleLink", or_null(std::move(attrs))); });
    }),
    KIV_API("unsetLink", {}, { return named_none(h, "unsetLink"); }),
    KIV_API("setCharacterLimit", LIMIT_OPT, {
        return function<std::optional<Usize>>(h, "setCharacterLimit", {"limit"}, [](std::optional<Usize> limit) {
            Json args = Json::object();
            args["limit"] = limit ? Json(limit->value) : Json(nullptr);
            return named_value("setCharacterLimit", std::move(args));
        });
    }),
    KIV_API("replaceSuggestion", CONTENT_KEY, {
        return function<ContentArg, OptString>(h, "replaceSuggestion", {"content", "key"}, [](ContentArg content, OptString key) {
            return suggestions::replace_suggestion(std::move(content.value), std::move(key));
        });
    }),
    KIV_API("exitSuggestion", KEY_OPT, {
        return function<OptString>(h, "exitSuggestion", {"key"},
                                   [](OptString key) { return suggestions::exit_suggestion(std::move(key)); });
    }),
    KIV_API("insertMention", MENTION_ARGS, {
        return function<options::RichRange, std::string, OptString, OptString>(
            h, "insertMention", {"range", "id", "label", "name"},
            [](options::RichRange range, std::string id, OptString label, OptString name) {
                return suggestions::insert_mention(range, std::move(id), std::move(label), std::move(name));
            });
    }),
};

#undef KIV_API

}  // namespace

std::span<const module::Function> before_mention() { return BEFORE_MENTION; }
std::span<const module::Function> after_mention() { return AFTER_MENTION; }

}  // namespace kiv_base::rich_editor::js::api_values
