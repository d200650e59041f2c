// The built-in extensions and the two kits.

#include "kiv-base/rich_editor/extensions/kit/members.h"

#include "kiv-base/rich_editor/commands/chainable.h"
#include "kiv-base/rich_editor/commands/list.h"
#include "kiv-base/rich_editor/extensions/clear_document.h"
#include "kiv-base/rich_editor/extensions/code_block_keymap.h"
#include "kiv-base/rich_editor/extensions/core_keymap.h"
#include "kiv-base/rich_editor/extensions/helpers.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/link_detect.h"
#include "kiv-base/rich_editor/extensions/link_plugins.h"
#include "kiv-base/rich_editor/extensions/list_keymap.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/extensions/trailing_node.h"
#include "kiv-base/rich_editor/model/to_dom.h"
#include "kiv-base/rich_editor/tables/commands.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace kiv_base::rich_editor::extensions::kit {

using input_rules::InputRule;
using pattern::Pattern;

namespace {

Json kit_spec(const char* text) { return Json::parse(text); }

// A whole number of at least 0 (integers only).
std::optional<uint64_t> kit_whole(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<uint64_t>();
    if (value->is_number_integer() && value->get<int64_t>() >= 0) return static_cast<uint64_t>(value->get<int64_t>());
    return std::nullopt;
}

const Json* kit_get(const Json& options, std::string_view key) {
    if (!options.is_object()) return nullptr;
    auto found = options.find(std::string(key));
    return found == options.end() ? nullptr : &*found;
}

bool kit_bool(const Json& options, std::string_view key, bool fallback) {
    const Json* value = kit_get(options, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::vector<std::string> kit_strings(const Json* value) {
    std::vector<std::string> out;
    if (!value || !value->is_array()) return out;
    for (const Json& item : *value) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// An extension over a fixed node spec.
Extension kit_node(const char* name, const char* spec) {
    Json parsed = kit_spec(spec);
    return Extension(name).node(hook<Json>([parsed](const ExtensionContext&) { return parsed; }));
}

Extension kit_mark(const char* name, const char* spec) {
    Json parsed = kit_spec(spec);
    return Extension(name).mark(hook<Json>([parsed](const ExtensionContext&) { return parsed; }));
}

// Mark rules whose text must not be blank.
std::vector<InputRule> kit_mark_rules(const model::Schema& schema, const char* mark,
                                      std::initializer_list<const char*> patterns) {
    std::vector<InputRule> out;
    auto type = schema.mark_type(mark);
    if (!type) return out;
    for (const char* source : patterns) {
        out.push_back(InputRule::accepting(input_rules::mark_input_rule(Pattern::builtin(source), *type),
                                           std::make_shared<const std::function<bool(const input_rules::InputMatch&)>>(
                                               starter::not_blank)));
    }
    return out;
}

std::vector<paste_rules::PasteRule> kit_mark_pastes(const model::Schema& schema, const char* mark,
                                                    std::initializer_list<const char*> patterns) {
    std::vector<paste_rules::PasteRule> out;
    auto type = schema.mark_type(mark);
    if (!type) return out;
    for (const char* source : patterns) out.push_back(paste_rules::mark_paste_rule(Pattern::builtin(source), *type));
    return out;
}

// A mark with a plain element and rules typed between delimiters.
Extension kit_delimited_mark(const char* name, const char* spec, std::initializer_list<const char*> typed,
                             std::initializer_list<const char*> pasted) {
    std::vector<const char*> typed_list(typed), pasted_list(pasted);
    return kit_mark(name, spec)
        .input_rules(hook<std::vector<InputRule>>([name, typed_list](const ExtensionContext& context) {
            std::vector<InputRule> out;
            for (const char* source : typed_list) {
                auto more = kit_mark_rules(*context.schema, name, {source});
                for (auto& rule : more) out.push_back(std::move(rule));
            }
            return out;
        }))
        .paste_rules(hook<std::vector<paste_rules::PasteRule>>([name, pasted_list](const ExtensionContext& context) {
            std::vector<paste_rules::PasteRule> out;
            for (const char* source : pasted_list) {
                auto more = kit_mark_pastes(*context.schema, name, {source});
                for (auto& rule : more) out.push_back(std::move(rule));
            }
            return out;
        }));
}

// Wraps the block in a node type found by name.
std::vector<InputRule> kit_wrapping(const model::Schema& schema, const char* type, const char* source,
                                    input_rules::AttrsFn attrs = nullptr) {
    auto found = schema.node_type(type);
    if (!found) return {};
    return {input_rules::wrapping_input_rule(Pattern::builtin(source), *found, std::move(attrs))};
}

// Key bindings to a command made for the schema; none when the command cannot be made (a type the
// schema lacks).
using KitKeyCommand = std::function<std::optional<commands::CommandFn>(const ExtensionContext&)>;
Extension::Hook<keymap::Bindings> kit_keys(std::vector<std::string> keys, KitKeyCommand make) {
    return hook<keymap::Bindings>([keys = std::move(keys), make = std::move(make)](const ExtensionContext& context) {
        keymap::Bindings out;
        if (!context.schema) return out;
        const std::optional<commands::CommandFn> command = make(context);
        if (!command) return out;
        for (const std::string& key : keys) out.emplace_back(key, *command);
        return out;
    });
}

// Toggles the mark type of the name over the selection (at a caret: in the stored marks).
Extension::Hook<keymap::Bindings> kit_mark_keys(const char* mark, std::vector<std::string> keys) {
    return kit_keys(std::move(keys), [name = std::string(mark)](const ExtensionContext& context) -> std::optional<commands::CommandFn> {
        auto type = context.schema->mark_type(name);
        if (!type) return std::nullopt;
        return commands::chainable::toggle_mark(*type, model::Attrs{});
    });
}

// Turns the selected textblocks into the type, or back into paragraphs when they already are.
std::optional<commands::CommandFn> kit_toggle_block(const Schema& schema, const char* name, model::Attrs attrs) {
    auto type = schema.node_type(name);
    auto paragraph = schema.node_type("paragraph");
    if (!type || !paragraph) return std::nullopt;
    return commands::chainable::toggle_node(*type, *paragraph, std::move(attrs));
}

// The core key tables; the Apple one for events of the Apple modifier convention.
class KitCoreKeys final : public state::PluginSpec {
public:
    KitCoreKeys()
        : m_pc(keymap::Keymap::create(core_keymap::pc_core_keymap(), false).value()),
          m_mac(keymap::Keymap::create(core_keymap::mac_core_keymap(), true).value()) {}
    state::PluginKey key() const override { return state::PluginKey("coreKeymap"); }
    bool handle_key_down(const state::EditorState& state, const state::KeyEvent& event,
                         const state::DispatchFn* dispatch) const override {
        const bool apple = (event.primary && event.meta) || (!event.primary && event.ctrl);
        const keymap::Keymap& table = apple ? m_mac : m_pc;
        if (!dispatch || !*dispatch) return table.handle(state, event, nullptr);
        const commands::DispatchFn ref(*dispatch);
        return table.handle(state, event, &ref);
    }

private:
    keymap::Keymap m_pc;
    keymap::Keymap m_mac;
};

}  // namespace

Extension core_keymap() {
    return Extension("keymap").plugins(hook<state::Plugins>([](const ExtensionContext&) {
        return state::Plugins{std::make_shared<const KitCoreKeys>(), clear_document::clear_document()};
    }));
}

Extension document() { return kit_node("doc", R"({"content": "block+"})").set_top_node(); }

Extension paragraph() {
    return kit_node("paragraph", R"({"content": "inline*", "group": "block", "parseDOM": [{"tag": "p"}],
                                     "toDOM": ["p", 0]})")
        .shortcuts(kit_keys({"Mod-Alt-0"}, [](const ExtensionContext& context) -> std::optional<commands::CommandFn> {
            auto type = context.schema->node_type("paragraph");
            if (!type) return std::nullopt;
            return commands::chainable::set_node(*type, model::Attrs{});
        }));
}

Extension blockquote() {
    return kit_node("blockquote", R"({"content": "block+", "group": "block", "defining": true,
                                      "parseDOM": [{"tag": "blockquote"}], "toDOM": ["blockquote", 0]})")
        .input_rules(hook<std::vector<InputRule>>([](const ExtensionContext& context) {
            return kit_wrapping(*context.schema, "blockquote", R"(^\s*>\s$)");
        }))
        .shortcuts(kit_keys({"Mod-Shift-b"}, [](const ExtensionContext& context) -> std::optional<commands::CommandFn> {
            auto type = context.schema->node_type("blockquote");
            if (!type) return std::nullopt;
            return commands::chainable::toggle_wrap(*type, model::Attrs{});
        }));
}

Extension horizontal_rule() {
    return kit_node("horizontalRule", R"({"group": "block", "parseDOM": [{"tag": "hr"}], "toDOM": ["hr"]})");
}

namespace {

// The heading levels the options allow (whole numbers from 1 to 6), in their order.
std::vector<uint64_t> heading_levels(const Json& options) {
    std::vector<uint64_t> out;
    const Json* levels = kit_get(options, "levels");
    if (!levels || !levels->is_array()) return out;
    for (const Json& level : *levels)
        if (auto n = kit_whole(&level); n && *n >= 1 && *n <= 6) out.push_back(*n);
    return out;
}

}  // namespace

Extension heading() {
    return Extension("heading")
        .with_options(kit_spec(R"({"levels": [1, 2, 3, 4, 5, 6]})"))
        .node(hook<Json>([](const ExtensionContext& context) {
            Json spec = kit_spec(R"({"attrs": {"level": {"default": 1, "validate": "number", "rendered": false}},
                                     "content": "inline*", "group": "block", "defining": true})");
            Json rules = Json::array();
            for (const uint64_t n : heading_levels(context.options)) {
                Json rule = Json::object();
                rule["tag"] = "h" + std::to_string(n);
                rule["attrs"] = Json::object({{"level", n}});
                rules.push_back(std::move(rule));
            }
            spec["parseDOM"] = std::move(rules);
            return spec;
        }))
        // h1 to h6 by the level (a level past 6 is 6, none or one below 1 is 1); a level the options
        // do not allow writes the first one they allow.
        .to_dom(hook<model::ToDomFunction>([](const ExtensionContext& context) -> model::ToDomFunction {
            return [levels = heading_levels(context.options)](const model::DomSource& source) {
                uint64_t level = std::clamp<uint64_t>(kit_whole(source.attr("level")).value_or(1), 1, 6);
                if (!levels.empty() && std::find(levels.begin(), levels.end(), level) == levels.end()) level = levels.front();
                return model::DomOutputSpec::element("h" + std::to_string(level)).child(model::DomOutputSpec::hole());
            };
        }))
        .input_rules(hook<std::vector<InputRule>>([](const ExtensionContext& context) {
            std::vector<InputRule> out;
            auto type = context.schema->node_type("heading");
            if (!type) return out;
            for (const uint64_t lv : heading_levels(context.options)) {
                auto attrs = std::make_shared<const std::function<std::optional<model::Attrs>(const input_rules::InputMatch&)>>(
                    [lv](const input_rules::InputMatch&) {
                        model::Attrs a;
                        a.set("level", Json(lv));
                        return std::optional<model::Attrs>(a);
                    });
                out.push_back(input_rules::textblock_type_input_rule(
                    Pattern::builtin("^(#{" + std::to_string(lv) + "})\\s$"), *type, attrs));
            }
            return out;
        }))
        // Mod-Alt-1 to Mod-Alt-6 for the levels the options allow.
        .shortcuts(hook<keymap::Bindings>([](const ExtensionContext& context) {
            keymap::Bindings out;
            for (const uint64_t lv : heading_levels(context.options)) {
                model::Attrs attrs;
                attrs.set("level", Json(lv));
                if (auto command = kit_toggle_block(*context.schema, "heading", std::move(attrs)))
                    out.emplace_back("Mod-Alt-" + std::to_string(lv), std::move(*command));
            }
            return out;
        }));
}

Extension code_block() {
    return Extension("codeBlock")
        .with_options(kit_spec(R"({"exitOnTripleEnter": true, "exitOnArrowDown": true, "exitOnArrowUp": true,
                                   "enableTabIndentation": false, "tabSize": 4})"))
        .node(hook<Json>([](const ExtensionContext&) {
            return kit_spec(R"({"attrs": {"language": {"default": null, "parseHTML": {"attribute": "data-language"},
                                                      "renderHTML": {"attribute": "data-language"}}},
                                "content": "text*", "marks": "", "group": "block", "code": true, "defining": true,
                                "parseDOM": [{"tag": "pre", "preserveWhitespace": "full"}],
                                "toDOM": ["pre", ["code", 0]]})");
        }))
        .shortcuts(hook<keymap::Bindings>([](const ExtensionContext& context) {
            auto type = context.schema->node_type("codeBlock");
            if (!type) return keymap::Bindings{};
            code_block::CodeBlockKeymapOptions options;
            options.exit_on_triple_enter = kit_bool(context.options, "exitOnTripleEnter", true);
            options.exit_on_arrow_down = kit_bool(context.options, "exitOnArrowDown", true);
            options.exit_on_arrow_up = kit_bool(context.options, "exitOnArrowUp", true);
            options.enable_tab_indentation = kit_bool(context.options, "enableTabIndentation", false);
            auto size = kit_whole(kit_get(context.options, "tabSize"));
            options.tab_size = static_cast<uint32_t>(std::min<uint64_t>(size.value_or(4), code_block::kMaxTabSize));
            keymap::Bindings out = code_block::code_block_keymap(*type, context.schema->node_type("paragraph"), options);
            if (auto toggle = kit_toggle_block(*context.schema, "codeBlock", model::Attrs{}))
                out.emplace_back("Mod-Alt-c", std::move(*toggle));
            return out;
        }))
        .input_rules(hook<std::vector<InputRule>>([](const ExtensionContext& context) {
            std::vector<InputRule> out;
            auto type = context.schema->node_type("codeBlock");
            if (!type) return out;
            auto attrs = std::make_shared<const std::function<std::optional<model::Attrs>(const input_rules::InputMatch&)>>(
                [](const input_rules::InputMatch& match) {
                    model::Attrs a;
                    if (!match.groups.empty() && match.groups[0] && !match.groups[0]->second.empty())
                        a.set("language", Json(match.groups[0]->second));
                    return std::optional<model::Attrs>(a);
                });
            out.push_back(input_rules::textblock_type_input_rule(Pattern::builtin(R"(^```([a-z]+)?[\s\n]$)"), *type, attrs));
            out.push_back(input_rules::textblock_type_input_rule(Pattern::builtin(R"(^~~~([a-z]+)?[\s\n]$)"), *type, attrs));
            return out;
        }));
}

Extension text() { return kit_node("text", R"({"group": "inline"})"); }

Extension image() {
    return kit_node("image", R"({"inline": true, "group": "inline", "draggable": true, "render": "image",
                                 "attrs": {"src": {"default": null}, "alt": {"default": null},
                                           "title": {"default": null}, "width": {"default": null},
                                           "height": {"default": null}},
                                 "parseDOM": [{"tag": "img[src]"}], "toDOM": ["img"]})");
}

commands::CommandFn set_hard_break(std::string type_name, bool keep_marks) {
    return [type_name, keep_marks](const state::EditorState& state, commands::Dispatch dispatch) {
        const state::Selection& sel = state.selection();
        if (sel.resolved_from().parent().type().spec().code) return false;
        auto type = state.schema().node_type(type_name);
        if (!type) return false;
        auto node = type->create(std::nullopt, model::Fragment(), {});
        if (!node) return false;
        if (!sel.resolved_from().parent().is_textblock()) return false;
        if (!dispatch) return true;
        state::Transaction tr = state.tr();
        std::vector<model::Mark> marks = state.stored_marks().value_or(sel.resolved_to().marks());
        tr.replace_selection_with(node.value(), false);
        if (keep_marks) tr.ensure_marks(helpers::splittable_marks(marks));
        tr.set_scroll_into_view();
        (*dispatch)(std::move(tr));
        return true;
    };
}

Extension hard_break() {
    return kit_node("hardBreak", R"({"inline": true, "group": "inline", "selectable": false, "leafText": "\n",
                                     "linebreakReplacement": true, "parseDOM": [{"tag": "br"}], "toDOM": ["br"]})")
        .with_options(kit_spec(R"({"keepMarks": true})"))
        .shortcuts(hook<keymap::Bindings>([](const ExtensionContext& context) {
            commands::CommandFn command = set_hard_break("hardBreak", kit_bool(context.options, "keepMarks", true));
            return keymap::Bindings{{"Mod-Enter", command}, {"Shift-Enter", command}};
        }))
        .commands(hook<std::vector<std::pair<std::string, commands::registry::CommandFactory>>>(
            [](const ExtensionContext& context) {
                commands::CommandFn command = set_hard_break("hardBreak", kit_bool(context.options, "keepMarks", true));
                auto factory = std::make_shared<const std::function<commands::registry::MakeResult(const Json&, const Schema&)>>(
                    [command](const Json&, const Schema&) -> commands::registry::MakeResult { return command; });
                return std::vector<std::pair<std::string, commands::registry::CommandFactory>>{{"setHardBreak", factory}};
            }));
}

namespace {

// Enter splits the item at the caret (an empty item, with nothing to split, lifts out of its list),
// Tab sinks it into the item above and Shift-Tab lifts it out one level.
Extension::Hook<keymap::Bindings> kit_item_keys(const char* item) {
    return hook<keymap::Bindings>([name = std::string(item)](const ExtensionContext& context) {
        keymap::Bindings out;
        auto type = context.schema ? context.schema->node_type(name) : std::nullopt;
        if (!type) return out;
        const commands::CommandFn lift = commands::list::lift_list_item(*type);
        const commands::CommandFn lift_empty([type = *type, lift](const state::EditorState& state, commands::Dispatch dispatch) {
            const model::ResolvedPos& from = state.selection().resolved_from();
            if (!state.selection().empty() || from.depth() < 2 || from.parent().content_size() != 0) return false;
            if (!(from.node(from.depth() - 1).type() == type)) return false;
            return lift(state, dispatch);
        });
        out.emplace_back("Enter", commands::chain_commands({commands::list::split_list_item(*type), lift_empty}));
        out.emplace_back("Tab", commands::list::sink_list_item(*type));
        out.emplace_back("Shift-Tab", lift);
        return out;
    });
}

// A list type whose items are named by its "itemTypeName" option.
Extension kit_list(const char* name, const char* marker, const char* tag, const char* item, const char* extra_attrs,
                   const char* toggle_key) {
    Json defaults = Json::object({{"itemTypeName", item}, {"keepMarks", false}});
    std::string list_name = name;
    std::string marker_kind = marker ? marker : "";
    std::string tag_name = tag;
    Json attrs = kit_spec(extra_attrs);
    // Wraps the selected blocks in the list, takes them out of it, or turns the list they are in into this one.
    const auto toggle = [list_name, item](const ExtensionContext& context) -> std::optional<commands::CommandFn> {
        const Json* item_name = kit_get(context.options, "itemTypeName");
        auto list_type = context.schema->node_type(list_name);
        auto item_type = context.schema->node_type(item_name && item_name->is_string() ? item_name->get<std::string>() : item);
        if (!list_type || !item_type) return std::nullopt;
        return commands::chainable::toggle_list(*list_type, *item_type, kit_bool(context.options, "keepMarks", false),
                                                model::Attrs{});
    };
    return Extension(name).with_options(defaults).shortcuts(kit_keys({toggle_key}, toggle)).node(hook<Json>([=](const ExtensionContext& context) {
        const Json* item_name = kit_get(context.options, "itemTypeName");
        const std::string items = item_name && item_name->is_string() ? item_name->get<std::string>() : item;
        Json spec = Json::object();
        if (!attrs.empty()) spec["attrs"] = attrs;
        spec["content"] = items + "+";
        spec["group"] = "block list";
        if (!marker_kind.empty()) spec["listMarker"] = marker_kind;
        if (list_name == "taskList") {
            spec["parseDOM"] = kit_spec(R"([{"tag": "ul[data-type=taskList]", "priority": 51}])");
            spec["toDOM"] = kit_spec(R"(["ul", {"data-type": "taskList"}, 0])");
        } else {
            spec["parseDOM"] = Json::array({Json::object({{"tag", tag_name}})});
            spec["toDOM"] = Json::array({tag_name, 0});
        }
        return spec;
    }));
}

}  // namespace

Extension ordered_list() {
    return kit_list("orderedList", "ordered", "ol", "listItem", R"({"start": {"default": 1}, "type": {"default": null}})",
                    "Mod-Shift-7")
        .input_rules(hook<std::vector<InputRule>>([](const ExtensionContext& context) {
            auto attrs = std::make_shared<const std::function<std::optional<model::Attrs>(const input_rules::InputMatch&)>>(
                [](const input_rules::InputMatch& match) {
                    model::Attrs a;
                    if (!match.groups.empty() && match.groups[0]) {
                        const std::string& digits = match.groups[0]->second;
                        uint64_t start = 0;
                        for (char c : digits) {
                            if (start > std::numeric_limits<uint32_t>::max()) break;
                            start = start * 10 + static_cast<uint64_t>(c - '0');
                        }
                        a.set("start", Json(start));
                    }
                    return std::optional<model::Attrs>(a);
                });
            return kit_wrapping(*context.schema, "orderedList", R"(^(\d{1,9})\.\s$)", attrs);
        }));
}

Extension bullet_list() {
    return kit_list("bulletList", "bullet", "ul", "listItem", "{}", "Mod-Shift-8")
        .input_rules(hook<std::vector<InputRule>>([](const ExtensionContext& context) {
            return kit_wrapping(*context.schema, "bulletList", R"(^\s*([-+*])\s$)");
        }));
}

Extension list_item() {
    return kit_node("listItem", R"({"content": "paragraph block*", "defining": true,
                                    "parseDOM": [{"tag": "li"}], "toDOM": ["li", 0]})")
        .shortcuts(kit_item_keys("listItem"));
}

Extension task_list() {
    return kit_list("taskList", nullptr, "ul", "taskItem", "{}", "Mod-Shift-9").with_options(
        Json::object({{"itemTypeName", "taskItem"}, {"keepMarks", false}}));
}

Extension task_item() {
    return Extension("taskItem")
        .with_options(kit_spec(R"({"nested": false})"))
        .node(hook<Json>([](const ExtensionContext& context) {
            Json spec = kit_spec(R"({"attrs": {"checked": {"default": false, "keepOnSplit": false}},
                                     "defining": true, "render": "task",
                                     "parseDOM": [{"tag": "li[data-type=taskItem]", "priority": 51}],
                                     "toDOM": ["li", {"data-type": "taskItem"}, 0]})");
            spec["content"] = kit_bool(context.options, "nested", false) ? "paragraph block*" : "paragraph+";
            return spec;
        }))
        .shortcuts(kit_item_keys("taskItem"))
        .input_rules(hook<std::vector<InputRule>>([](const ExtensionContext& context) {
            return kit_wrapping(*context.schema, "taskList", R"(^\s*(\[([ x])?\])\s$)");
        }));
}

link::LinkOptions link_options(const Json& options) { return link::LinkOptions::from_json(options); }

bool is_script_uri(std::string_view target) {
    std::string cleaned;
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) continue;
        cleaned += static_cast<char>(u < 0x80 ? std::tolower(u) : u);
        if (cleaned.size() > 16) break;
    }
    const auto starts = [&](std::string_view prefix) { return cleaned.compare(0, prefix.size(), prefix) == 0; };
    return starts("javascript:") || starts("vbscript:") || (starts("data:") && !starts("data:image/"));
}

model::ParseRule link_parse_rule(std::vector<std::string> protocols) {
    model::ParseRule rule;
    rule.tag = "a[href]";
    // A link is read from its anchor's attributes: nested anchors cost no copy of what they hold.
    rule.get_attrs_reads_attributes_only = true;
    return model::ParseRule::with_get_attrs(std::move(rule), [protocols](const model::RuleInput& input) -> std::optional<model::Attrs> {
        const model::DomElement* element = input.element();
        if (!element) return std::nullopt;
        const std::string* href = element->attribute("href");
        if (!href || is_script_uri(*href) || !link::is_allowed_uri(*href, protocols)) return std::nullopt;
        model::Attrs attrs;
        attrs.set("href", Json(*href));
        for (const char* name : {"target", "rel", "class", "title"}) {
            if (const std::string* value = element->attribute(name)) attrs.set(name, Json(*value));
        }
        return attrs;
    });
}

Extension link() {
    return kit_mark("link", R"({"attrs": {"href": {"default": null}, "target": {"default": "_blank"},
                                         "rel": {"default": "noopener noreferrer nofollow"},
                                         "class": {"default": null}, "title": {"default": null}},
                                "inclusive": false, "toDOM": ["a", 0]})")
        .set_priority(1000)
        .with_options(kit_spec(R"({"autolink": true, "linkOnPaste": true, "openOnClick": true,
                                   "enableClickSelection": false, "protocols": [], "defaultProtocol": "http"})"))
        .plugins(hook<state::Plugins>([](const ExtensionContext& context) {
            return link::link(link_options(context.options));
        }))
        // Read from a[href] only for the addresses a link may take.
        .parse_rules(hook<std::vector<model::ParseRule>>([](const ExtensionContext& context) {
            return std::vector<model::ParseRule>{link_parse_rule(link_options(context.options).protocols)};
        }));
}

Extension italic() {
    return kit_delimited_mark("italic", R"({"parseDOM": [{"tag": "em"}, {"tag": "i"}], "toDOM": ["em", 0]})",
                              {R"((?:^|\s)(\*(?!\s+\*)([^*]+)\*(?!\s+\*))$)", R"((?:^|\s)(_(?!\s+_)([^_]+)_(?!\s+_))$)"},
                              {R"((?:^|\s)(\*(?!\s+\*)([^*]+)\*(?!\s+\*)))", R"((?:^|\s)(_(?!\s+_)([^_]+)_(?!\s+_)))"})
        .shortcuts(kit_mark_keys("italic", {"Mod-i"}));
}

Extension bold() {
    return kit_delimited_mark(
        "bold", R"({"parseDOM": [{"tag": "strong"}, {"tag": "b"}], "toDOM": ["strong", 0]})",
        {R"((?:^|\s)(\*\*(?!\s+\*\*)([^*]+)\*\*(?!\s+\*\*))$)", R"((?:^|\s)(__(?!\s+__)([^_]+)__(?!\s+__))$)"},
        {R"((?:^|\s)(\*\*(?!\s+\*\*)([^*]+)\*\*(?!\s+\*\*)))", R"((?:^|\s)(__(?!\s+__)([^_]+)__(?!\s+__)))"})
        .shortcuts(kit_mark_keys("bold", {"Mod-b"}));
}

Extension code() {
    return kit_delimited_mark("code", R"({"excludes": "_", "code": true, "exitable": true,
                                          "parseDOM": [{"tag": "code"}], "toDOM": ["code", 0]})",
                              {R"((?:^|[^`])(`([^`]+)`)$)"}, {R"((?:^|[^`])(`([^`]+)`)(?!`))"})
        .shortcuts(kit_mark_keys("code", {"Mod-e"}));
}

Extension strike() {
    return kit_delimited_mark("strike", R"({"parseDOM": [{"tag": "s"}, {"tag": "del"}, {"tag": "strike"}],
                                            "toDOM": ["s", 0]})",
                              {R"((?:^|\s)(~~(?!\s+~~)([^~]+)~~(?!\s+~~))$)"}, {R"((?:^|\s)(~~(?!\s+~~)([^~]+)~~(?!\s+~~)))"})
        .shortcuts(kit_mark_keys("strike", {"Mod-Shift-s"}));
}

Extension underline() {
    return kit_mark("underline", R"({"parseDOM": [{"tag": "u"}], "toDOM": ["u", 0]})")
        .shortcuts(kit_mark_keys("underline", {"Mod-u"}));
}

Extension highlight() {
    return kit_delimited_mark("highlight", R"({"parseDOM": [{"tag": "mark"}], "toDOM": ["mark", 0]})",
                              {R"((?:^|\s)(==(?!\s+==)([^=]+)==(?!\s+==))$)"}, {R"((?:^|\s)(==(?!\s+==)([^=]+)==(?!\s+==)))"});
}

Extension subscript() {
    return kit_mark("subscript", R"({"excludes": "superscript", "parseDOM": [{"tag": "sub"}], "toDOM": ["sub", 0]})");
}

Extension superscript() {
    return kit_mark("superscript", R"({"excludes": "subscript", "parseDOM": [{"tag": "sup"}], "toDOM": ["sup", 0]})");
}

Extension text_style() {
    return kit_mark("textStyle", R"({"parseDOM": [{"tag": "span[style]"}], "toDOM": ["span", 0]})");
}

namespace {

// Sets (or, with null, resets) "textAlign" on every node of the types in the selection.
commands::CommandFn kit_align(std::vector<std::string> types, Json value) {
    return [types, value](const state::EditorState& state, commands::Dispatch dispatch) {
        state::Transaction tr = state.tr();
        bool any = false;
        for (const state::SelectionRange& range : state.selection().ranges()) {
            state.doc().nodes_between(range.from.pos(), range.to.pos(),
                                      [&](const model::Node& node, size_t pos, const model::Node*, size_t) {
                                          if (std::find(types.begin(), types.end(), node.type().name()) != types.end()) {
                                              any = true;
                                              (void)tr.set_node_attribute(pos, "textAlign", value);
                                          }
                                          return true;
                                      });
        }
        if (!any) return false;
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

}  // namespace

Extension text_align() {
    return Extension("textAlign")
        .with_options(kit_spec(R"({"types": ["heading", "paragraph"], "alignments": ["left", "center", "right", "justify"],
                                   "defaultAlignment": null})"))
        .global_attributes(hook<std::vector<GlobalAttributes>>([](const ExtensionContext& context) {
            Json attr = Json::object();
            const Json* fallback = kit_get(context.options, "defaultAlignment");
            attr["default"] = fallback && fallback->is_string() ? *fallback : Json();
            attr["parseHTML"] = Json::object({{"style", "text-align"}});
            attr["renderHTML"] = Json::object({{"style", "text-align"}});
            return std::vector<GlobalAttributes>{
                GlobalAttributes{kit_strings(kit_get(context.options, "types")), Json::object({{"textAlign", attr}})}};
        }))
        .commands(hook<std::vector<std::pair<std::string, commands::registry::CommandFactory>>>(
            [](const ExtensionContext& context) {
                using Factory = std::function<commands::registry::MakeResult(const Json&, const Schema&)>;
                std::vector<std::string> types = kit_strings(kit_get(context.options, "types"));
                std::vector<std::string> alignments = kit_strings(kit_get(context.options, "alignments"));
                auto set = std::make_shared<const Factory>(
                    [types, alignments](const Json& args, const Schema&) -> commands::registry::MakeResult {
                        auto alignment = commands::registry::Args("setTextAlign", args).string("alignment");
                        if (!alignment) return alignment.error().text;
                        if (std::find(alignments.begin(), alignments.end(), alignment.value()) == alignments.end())
                            return commands::CommandFn([](const state::EditorState&, commands::Dispatch) { return false; });
                        return kit_align(types, Json(alignment.value()));
                    });
                auto unset = std::make_shared<const Factory>(
                    [types](const Json&, const Schema&) -> commands::registry::MakeResult { return kit_align(types, Json()); });
                return std::vector<std::pair<std::string, commands::registry::CommandFactory>>{{"setTextAlign", set},
                                                                                                {"unsetTextAlign", unset}};
            }));
}

Extension history() {
    return Extension("history")
        .with_options(kit_spec(R"({"depth": 100, "newGroupDelay": 500})"))
        .plugins(hook<state::Plugins>([](const ExtensionContext& context) {
            const uint64_t depth = kit_whole(kit_get(context.options, "depth")).value_or(100);
            const uint64_t delay = kit_whole(kit_get(context.options, "newGroupDelay")).value_or(500);
            return state::Plugins{history::history(depth, delay)};
        }))
        .shortcuts(hook<keymap::Bindings>([](const ExtensionContext&) {
            return keymap::Bindings{{"Mod-z", commands::CommandFn(&history::undo)},
                                    {"Shift-Mod-z", commands::CommandFn(&history::redo)},
                                    {"Mod-y", commands::CommandFn(&history::redo)}};
        }));
}

Extension trailing_node() {
    return Extension("trailingNode").plugins(hook<state::Plugins>([](const ExtensionContext& context) {
        trailing_node::TrailingNodeOptions options;
        const Json* node = kit_get(context.options, "node");
        if (node && node->is_string()) options.node = node->get<std::string>();
        options.not_after = kit_strings(kit_get(context.options, "notAfter"));
        return state::Plugins{trailing_node::trailing_node(std::move(options))};
    }));
}

typography::TypographyOptions typography_options(const Json& options) {
    typography::TypographyOptions out = typography::TypographyOptions::defaults();
    if (!options.is_object()) return out;
    for (const typography::TypographyRuleSpec& spec : typography::typography_table()) {
        const Json* value = kit_get(options, spec.key);
        if (!value) continue;
        std::optional<std::string>* slot = out.option(spec.key);
        if (value->is_boolean() && !value->get<bool>()) {
            slot->reset();
        } else if (value->is_string()) {
            *slot = value->get<std::string>();
        }
    }
    return out;
}

Extension typography() {
    return Extension("typography").input_rules(hook<std::vector<InputRule>>([](const ExtensionContext& context) {
        return typography::typography(typography_options(context.options));
    }));
}

Extension list_keymap() {
    return Extension("listKeymap").shortcuts(hook<keymap::Bindings>([](const ExtensionContext&) {
        return list_keymap::list_keymap(list_keymap::ListKeymapOptions::default_());
    }));
}

namespace {

Extension kit_table_cell(const char* name, const char* role, const char* tag) {
    Json spec = kit_spec(R"({"attrs": {"colspan": {"default": 1}, "rowspan": {"default": 1}, "colwidth": {"default": null}},
                             "content": "block+", "isolating": true})");
    spec["tableRole"] = role;
    spec["parseDOM"] = Json::array({Json::object({{"tag", tag}})});
    spec["toDOM"] = Json::array({tag, 0});
    return Extension(name).node(hook<Json>([spec](const ExtensionContext&) { return spec; }));
}

}  // namespace

Extension table() {
    return Extension("table")
        .with_options(kit_spec(R"({"HTMLAttributes": {}, "resizable": true, "cellMinWidth": 25,
                                   "lastColumnResizable": true, "allowTableNodeSelection": false})"))
        .node(hook<Json>([](const ExtensionContext& context) {
            Json spec = kit_spec(R"({"content": "tableRow+", "group": "block", "isolating": true, "tableRole": "table",
                                     "parseDOM": [{"tag": "table"}]})");
            Json element = Json::array({"table"});
            if (const Json* html = kit_get(context.options, "HTMLAttributes"); html && html->is_object() && !html->empty())
                element.push_back(*html);
            element.push_back(Json::array({"tbody", 0}));
            spec["toDOM"] = std::move(element);
            spec["resizable"] = kit_bool(context.options, "resizable", true);
            const Json* width = kit_get(context.options, "cellMinWidth");
            spec["cellMinWidth"] = width && width->is_number() ? *width : Json(25);
            spec["lastColumnResizable"] = kit_bool(context.options, "lastColumnResizable", true);
            spec["selectable"] = kit_bool(context.options, "allowTableNodeSelection", false);
            return spec;
        }))
        .shortcuts(hook<keymap::Bindings>([](const ExtensionContext&) { return tables::commands::table_keymap(); }))
        .plugins(hook<state::Plugins>([](const ExtensionContext&) { return state::Plugins{tables::table_editing()}; }));
}

Extension table_row() {
    return kit_node("tableRow", R"({"attrs": {"height": {"default": null}}, "content": "(tableCell | tableHeader)*",
                                   "tableRole": "row", "parseDOM": [{"tag": "tr"}], "toDOM": ["tr", 0]})");
}

Extension table_header() { return kit_table_cell("tableHeader", "header_cell", "th"); }
Extension table_cell() { return kit_table_cell("tableCell", "cell", "td"); }

NamedExtensions starter_kit_extensions() {
    return {
        {"document", document()},       {"paragraph", paragraph()},     {"blockquote", blockquote()},
        {"horizontalRule", horizontal_rule()}, {"heading", heading()},  {"codeBlock", code_block()},
        {"text", text()},               {"image", image()},             {"hardBreak", hard_break()},
        {"orderedList", ordered_list()}, {"bulletList", bullet_list()}, {"listItem", list_item()},
        {"taskList", task_list()},      {"taskItem", task_item()},      {"link", link()},
        {"italic", italic()},           {"bold", bold()},               {"code", code()},
        {"strike", strike()},           {"underline", underline()},     {"highlight", highlight()},
        {"subscript", subscript()},     {"superscript", superscript()}, {"textStyle", text_style()},
        {"textAlign", text_align()},    {"history", history()},         {"trailingNode", trailing_node()},
        {"typography", typography()},   {"listKeymap", list_keymap()},
    };
}

NamedExtensions table_kit_extensions() {
    return {{"table", table()}, {"tableRow", table_row()}, {"tableHeader", table_header()}, {"tableCell", table_cell()}};
}

namespace {

Extension kit_of(const char* name, NamedExtensions (*members)(), bool history_alias) {
    return Extension(name).members(hook<std::vector<Extension>>([members, history_alias](const ExtensionContext& context) {
        std::vector<Extension> out;
        for (auto& [key, member] : members()) {
            const Json* option = kit_get(context.options, key);
            if (!option && history_alias && key == "history") option = kit_get(context.options, "undoRedo");
            if (option && option->is_boolean() && !option->get<bool>()) continue;
            out.push_back(option && option->is_object() ? member.configure(*option) : member);
        }
        return out;
    }));
}

}  // namespace

Extension starter_kit() { return kit_of("starterKit", starter_kit_extensions, true); }
Extension table_kit() { return kit_of("tableKit", table_kit_extensions, false); }

std::optional<Extension> builtin(std::string_view name) {
    if (name == "doc" || name == "document") return document();
    if (name == "keymap") return core_keymap();
    if (name == "undoRedo") return history();
    if (name == "starterKit") return starter_kit();
    if (name == "tableKit") return table_kit();
    for (auto& [key, member] : starter_kit_extensions()) {
        if (key == name) return member;
    }
    for (auto& [key, member] : table_kit_extensions()) {
        if (key == name) return member;
    }
    return std::nullopt;
}

}  // namespace kiv_base::rich_editor::extensions::kit
