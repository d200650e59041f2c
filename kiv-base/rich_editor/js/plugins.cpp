#include "kiv-base/rich_editor/js/plugins.h"

#include "kiv-base/rich_editor/commands/keymaps.h"
#include "kiv-base/rich_editor/extensions/character_count.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/kit/extension.h"
#include "kiv-base/rich_editor/extensions/link.h"
#include "kiv-base/rich_editor/extensions/link_plugins.h"
#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-base/rich_editor/extensions/typography.h"
#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/decorations.h"
#include "kiv-base/rich_editor/js/hooks.h"
#include "kiv-base/rich_editor/js/transactions.h"
#include "kiv-base/rich_editor/state/decoration.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/log/log.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace kiv_base::rich_editor::js::plugins {

namespace ext = ::kiv_base::rich_editor::extensions;
using kiv_core::element::Decoded;
using kiv_core::element::JsIn;
using kiv_core::element::JsKind;
using kiv_core::element::PropError;
using kiv_core::element::value::object_field;
using kiv_core::element::value::Usize;
using ext::input_rules::InputRule;
using ext::paste_rules::PasteRule;

struct PluginShared {
    std::string key;
    std::shared_ptr<const HookRef> hooks;
    std::atomic<bool> capturing{false};
    std::mutex lock;  // guards `keys`
    std::optional<ext::keymap::Keymap> keys;
};

namespace {

constexpr std::string_view plugins_log_target = "kiv_base::rich_editor::js::plugins";
constexpr size_t FILTER_SLOT = 0;
constexpr size_t APPEND_SLOT = 1;
constexpr size_t KEY_SLOT = 2;

constexpr std::array<std::string_view, 8> RULE_KINDS = {"text",      "mark",        "wrapping", "textblock",
                                                        "smartQuotes", "ellipsis", "emDash",   "starter"};
constexpr std::array<std::string_view, 10> PLUGIN_KINDS = {"history",     "keymap",     "baseKeymap",
                                                           "starterKeymap", "inputRules", "markdown",
                                                           "starterKit",  "link",       "characterCount",
                                                           "suggestion"};

template <class E, size_t N>
Decoded<E> kind_field(JsIn object, std::string_view key, const std::array<std::string_view, N>& names) {
    auto value = object.field(key);
    if (!value) return tl::make_unexpected(PropError(std::move(value.error())));
    if (value->in().is_nullish()) return tl::make_unexpected(kiv_core::element::value::missing_field(key));
    if (auto text = value->in().as_string())
        for (size_t i = 0; i < N; ++i)
            if (names[i] == *text) return E(i);
    return tl::make_unexpected(value->in().expected(one_of(names)).at_field(key));
}

Decoded<std::optional<Json>> plugin_json_field(JsIn object, std::string_view key) {
    auto value = object.field(key);
    if (!value) return tl::make_unexpected(PropError(std::move(value.error())));
    if (value->in().is_nullish()) return std::optional<Json>();
    auto json = value->in().to_json();
    if (!json) return tl::make_unexpected(PropError(std::move(json.error())).at_field(key));
    return std::optional<Json>(std::move(*json));
}

#define KIV_PLUGIN_FIELD(target, expr)                                         \
    do {                                                                       \
        auto read = (expr);                                                    \
        if (!read) return tl::make_unexpected(std::move(read.error()));        \
        target = std::move(*read);                                             \
    } while (false)

template <class T>
Json plugin_opt(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The attributes a rule gives its node or mark, when it has any.
model::Result<ext::input_rules::AttrsFn, std::string> rule_attrs(const RichInputRule& rule) {
    auto attrs = commands::attrs_of(rule.attrs ? &*rule.attrs : nullptr);
    if (!attrs) return std::move(attrs.error());
    if (!attrs.value()) return ext::input_rules::AttrsFn{};
    return std::make_shared<const std::function<std::optional<model::Attrs>(const ext::input_rules::InputMatch&)>>(
        [given = *attrs.value()](const ext::input_rules::InputMatch&) { return std::optional<model::Attrs>(given); });
}

model::Result<ext::pattern::Pattern, std::string> rule_pattern(const RichInputRule& rule) {
    const std::string_view kind = rule_kind_name(rule.rule);
    if (!rule.match) return fmt::format("a \"{}\" rule needs a `match`", kind);
    auto compiled = ext::pattern::Pattern::compile(*rule.match);
    if (!compiled) return fmt::format("a \"{}\" rule's `match` does not compile: {}", kind, compiled.error());
    return std::move(compiled.value());
}

// The rule's type name, or the message of a rule without one.
std::optional<std::string> rule_name_missing(const RichInputRule& rule) {
    if (!rule.name) return fmt::format("a \"{}\" rule needs a type `name`", rule_kind_name(rule.rule));
    return std::nullopt;
}

// The typography rule of a key with its default text.
InputRule typography_rule(std::string_view key) {
    ext::typography::TypographyOptions only;
    const auto& table = ext::typography::typography_table();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].key == key) only.replacements[i] = std::string(table[i].replacement);
    auto rules = ext::typography::typography(only);
    return std::move(rules.front());
}

// The starter kit's own rules (Markdown-like shortcuts) for a schema, without typography.
std::vector<InputRule> starter_rules(const Schema& schema) {
    std::vector<InputRule> out;
    for (const ext::kit::Extension& extension : ext::starter::MANAGER->extensions()) {
        if (extension.name() == "typography") continue;
        for (auto& rule : extension.rules(schema)) out.push_back(std::move(rule));
    }
    return out;
}

ext::keymap::Bindings starter_bindings(const Schema& schema) {
    ext::keymap::Bindings bindings;
    for (const ext::kit::Extension& extension : ext::starter::MANAGER->extensions())
        for (auto& binding : extension.key_bindings(schema)) bindings.push_back(std::move(binding));
    return ext::kit::merge_bindings(bindings);
}

// The plugin spec of a script plugin.
class JsPlugin final : public state::PluginSpec {
public:
    explicit JsPlugin(std::shared_ptr<PluginShared> shared) : m_shared(std::move(shared)), m_key(m_shared->key) {}

    state::PluginKey key() const override { return m_key; }

    std::optional<state::PluginValue> init_state(const state::EditorStateConfig&, const state::EditorState&) const override {
        return state::PluginValue::of(std::make_shared<const state::DecorationSet>());
    }

    std::optional<state::PluginValue> apply_state(const state::Transaction& tr, const state::PluginValue& previous,
                                                  const state::EditorState&, const state::EditorState& new_state) const override {
        if (auto drawn = tr.get_meta_any<DrawnDecorations>(m_shared->key);
            drawn && tr.has_meta(m_shared->key) && new_state.doc().same(drawn->doc))
            return state::PluginValue::of(drawn->set);
        const Json* meta = tr.get_meta(m_shared->key);
        if (meta && meta->is_object()) {
            auto list = meta->find("decorations");
            if (list != meta->end() && list->is_array()) {
                std::vector<state::Decoration> made;
                made.reserve(list->size());
                for (const Json& item : *list)
                    if (auto decoration = decoration_from_json(item)) made.push_back(std::move(*decoration));
                return state::PluginValue::of(
                    std::make_shared<const state::DecorationSet>(state::DecorationSet::create(new_state.doc(), std::move(made))));
            }
        }
        auto old = previous.as<state::DecorationSet>();
        if (!old || old->decorations().empty()) return previous;
        return state::PluginValue::of(std::make_shared<const state::DecorationSet>(old->map(tr.mapping(), new_state.doc())));
    }

    std::optional<state::DecorationSet> decorations(const state::EditorState& state) const override {
        const state::PluginValue* value = state.plugin_state(m_key);
        if (!value) return std::nullopt;
        auto set = value->as<state::DecorationSet>();
        if (!set) return std::nullopt;
        return *set;
    }

    bool filter_transaction(const state::Transaction& tr, const state::EditorState&) const override {
        if (in_call() == 0) return true;
        std::optional<HookEntry> hooks = m_shared->hooks->get();
        if (!hooks || !(*hooks)[FILTER_SLOT]) return true;
        auto verdict = call_for_bool_value((*hooks)[FILTER_SLOT], TransactionValue{&tr, std::nullopt});
        if (!verdict) {
            kiv_core::log::warn(plugins_log_target, "{}: filterTransaction threw: {}", m_shared->key, verdict.error());
            return true;
        }
        return *verdict;
    }

    std::optional<state::Transaction> append_transaction(std::span<const state::Transaction> unseen,
                                                         const state::EditorState& old_state,
                                                         const state::EditorState& new_state) const override;

    bool handle_key_down(const state::EditorState& state, const state::KeyEvent& event,
                         const state::DispatchFn* dispatch) const override {
        if (!m_shared->capturing.load()) return false;
        std::unique_lock<std::mutex> guard(m_shared->lock, std::try_to_lock);
        if (!guard.owns_lock() || !m_shared->keys) return false;
        if (!dispatch || !*dispatch) return m_shared->keys->handle(state, event, nullptr);
        const ::kiv_base::rich_editor::commands::DispatchFn ref(*dispatch);
        return m_shared->keys->handle(state, event, &ref);
    }

private:
    std::shared_ptr<PluginShared> m_shared;
    state::PluginKey m_key;
};

}  // namespace

std::optional<state::Transaction> JsPlugin::append_transaction(std::span<const state::Transaction> unseen,
                                                               const state::EditorState&,
                                                               const state::EditorState& new_state) const {
    if (in_call() == 0) return std::nullopt;
    std::optional<HookEntry> hooks = m_shared->hooks->get();
    if (!hooks || !(*hooks)[APPEND_SLOT]) return std::nullopt;
    Json list = Json::array();
    for (const state::Transaction& tr : unseen) list.push_back(transaction_json(tr));
    auto answer = call_for_transaction((*hooks)[APPEND_SLOT], list, new_state.to_json());
    if (!answer) {
        kiv_core::log::warn(plugins_log_target, "{}: appendTransaction threw: {}", m_shared->key, answer.error());
        return std::nullopt;
    }
    if (!*answer) return std::nullopt;
    auto read = transaction_from_json(new_state, **answer);
    if (!read) {
        kiv_core::log::warn(plugins_log_target, "{}: appendTransaction: {}", m_shared->key, read.error());
        return std::nullopt;
    }
    return std::move(read.value());
}

std::string_view rule_kind_name(RichInputRuleKind kind) { return RULE_KINDS[size_t(kind)]; }
std::string_view plugin_kind_name(RichPluginKind kind) { return PLUGIN_KINDS[size_t(kind)]; }

Json RichInputRule::to_json() const {
    Json out = Json::object();
    out["rule"] = std::string(rule_kind_name(rule));
    if (match) out["match"] = *match;
    if (replacement) out["replacement"] = *replacement;
    if (name) out["name"] = *name;
    if (attrs) out["attrs"] = *attrs;
    if (undoable) out["undoable"] = *undoable;
    return out;
}

Json KeyBindings::to_json() const {
    Json out = Json::object();
    for (const auto& [key, command] : entries) out[key] = command.to_json();
    return out;
}

Json RichPluginSpec::to_json() const {
    Json out = Json::object();
    out["plugin"] = std::string(plugin_kind_name(plugin));
    if (depth) out["depth"] = *depth;
    if (new_group_delay) out["newGroupDelay"] = kiv_core::element::json_host::number_json(*new_group_delay);
    if (bindings) out["bindings"] = bindings->to_json();
    if (rules) {
        Json list = Json::array();
        for (const RichInputRule& rule : *rules) list.push_back(rule.to_json());
        out["rules"] = std::move(list);
    }
    if (block_rules) out["blockRules"] = *block_rules;
    if (inline_rules) out["inlineRules"] = *inline_rules;
    if (paste) out["paste"] = *paste;
    if (copy_as_markdown) out["copyAsMarkdown"] = *copy_as_markdown;
    if (link) out["link"] = link->to_json();
    if (character_count) out["characterCount"] = character_count->to_json();
    if (suggestion) out["suggestion"] = suggestion->to_json();
    return out;
}

Decoded<RichPluginSpec> spec_from_json(const Json& value) {
    return kiv_core::element::json_host::from_json<RichPluginSpec>(value);
}
Decoded<std::vector<RichInputRule>> rules_from_json(const Json& value) {
    return kiv_core::element::json_host::from_json<std::vector<RichInputRule>>(value);
}
Decoded<KeyBindings> bindings_from_json(const Json& value) {
    return kiv_core::element::json_host::from_json<KeyBindings>(value);
}

model::Result<std::vector<InputRule>, std::string> input_rules_of(const std::vector<RichInputRule>& rules,
                                                                  const Schema& schema) {
    std::vector<InputRule> out;
    out.reserve(rules.size());
    for (const RichInputRule& rule : rules) {
        std::vector<InputRule> made;
        switch (rule.rule) {
            case RichInputRuleKind::Text: {
                auto pattern = rule_pattern(rule);
                if (!pattern) return std::move(pattern.error());
                if (!rule.replacement) return std::string("a \"text\" rule needs a `replacement`");
                made.push_back(InputRule::text(std::move(pattern.value()), *rule.replacement));
                break;
            }
            case RichInputRuleKind::Mark:
            case RichInputRuleKind::Wrapping:
            case RichInputRuleKind::Textblock: {
                auto pattern = rule_pattern(rule);
                if (!pattern) return std::move(pattern.error());
                if (auto missing = rule_name_missing(rule)) return std::move(*missing);
                const std::string& name = *rule.name;
                auto attrs = rule_attrs(rule);
                if (!attrs) return std::move(attrs.error());
                if (rule.rule == RichInputRuleKind::Mark) {
                    auto type = schema.mark_type(name);
                    if (!type) return fmt::format("the schema has no mark type `{}`", name);
                    made.push_back(ext::input_rules::mark_input_rule(std::move(pattern.value()), *type, attrs.value()));
                } else {
                    auto type = schema.node_type(name);
                    if (!type) return fmt::format("the schema has no node type `{}`", name);
                    if (rule.rule == RichInputRuleKind::Wrapping)
                        made.push_back(ext::input_rules::wrapping_input_rule(std::move(pattern.value()), *type, attrs.value()));
                    else
                        made.push_back(
                            ext::input_rules::textblock_type_input_rule(std::move(pattern.value()), *type, attrs.value()));
                }
                break;
            }
            case RichInputRuleKind::SmartQuotes: made = ext::input_rules::smart_quotes(); break;
            case RichInputRuleKind::Ellipsis: made.push_back(typography_rule("ellipsis")); break;
            case RichInputRuleKind::EmDash: made.push_back(typography_rule("emDash")); break;
            case RichInputRuleKind::Starter: made = starter_rules(schema); break;
        }
        for (InputRule& one : made) {
            if (rule.undoable) one.undoable = *rule.undoable;
            out.push_back(std::move(one));
        }
    }
    return out;
}

model::Result<std::vector<PasteRule>, std::string> paste_rules_of(const std::vector<RichInputRule>& rules,
                                                                  const Schema& schema) {
    std::vector<PasteRule> out;
    out.reserve(rules.size());
    for (const RichInputRule& rule : rules) {
        switch (rule.rule) {
            case RichInputRuleKind::Text: {
                auto pattern = rule_pattern(rule);
                if (!pattern) return std::move(pattern.error());
                if (!rule.replacement) return std::string("a \"text\" rule needs a `replacement`");
                out.push_back(ext::paste_rules::text_paste_rule(std::move(pattern.value()), *rule.replacement));
                break;
            }
            case RichInputRuleKind::Mark: {
                auto pattern = rule_pattern(rule);
                if (!pattern) return std::move(pattern.error());
                if (auto missing = rule_name_missing(rule)) return std::move(*missing);
                const std::string& name = *rule.name;
                auto attrs = rule_attrs(rule);
                if (!attrs) return std::move(attrs.error());
                auto type = schema.mark_type(name);
                if (!type) return fmt::format("the schema has no mark type `{}`", name);
                out.push_back(ext::paste_rules::mark_paste_rule(std::move(pattern.value()), *type, attrs.value()));
                break;
            }
            default:
                return fmt::format("a \"{}\" rule cannot be a paste rule", rule_kind_name(rule.rule));
        }
    }
    return out;
}

model::Result<ext::keymap::Bindings, std::string> bindings_of(const KeyBindings& bindings, const Schema& schema,
                                                              const CommandRegistry& registry) {
    ext::keymap::Bindings out;
    out.reserve(bindings.entries.size());
    for (const auto& [key, command] : bindings.entries) {
        auto resolved = commands::resolve_with(command, schema, registry);
        if (!resolved) return fmt::format("key `{}`: {}", key, resolved.error());
        out.emplace_back(key, std::move(resolved.value()));
    }
    return out;
}

model::Result<state::Plugins, std::string> plugins_of(const RichPluginSpec& spec, const Schema& schema,
                                                      const CommandRegistry& registry) {
    state::Plugins out;
    switch (spec.plugin) {
        case RichPluginKind::History: {
            const uint64_t depth = spec.depth.value_or(100);
            const double delay = spec.new_group_delay.value_or(500.0);
            const bool usable = std::isfinite(delay) && delay >= 0.0;
            const double kept = usable ? std::min(delay, 9007199254740992.0) : 500.0;
            out.push_back(ext::history::history(depth, uint64_t(kept)));
            break;
        }
        case RichPluginKind::Keymap: {
            auto made = bindings_of(spec.bindings.value_or(KeyBindings{}), schema, registry);
            if (!made) return std::move(made.error());
            out.push_back(ext::keymap::keymap(std::move(made.value())));
            break;
        }
        case RichPluginKind::BaseKeymap: {
            const bool apple = kiv_core::element::ambient::try_apple_keys().value_or(true);
            auto keymap = ext::keymap::Keymap::create(
                apple ? ::kiv_base::rich_editor::commands::base::mac_base_keymap()
                      : ::kiv_base::rich_editor::commands::base::pc_base_keymap(),
                apple);
            if (!keymap) return keymap.error().text();
            out.push_back(ext::keymap::keymap_plugin(std::move(keymap.value())));
            break;
        }
        case RichPluginKind::StarterKeymap: out.push_back(ext::keymap::keymap(starter_bindings(schema))); break;
        case RichPluginKind::InputRules: {
            auto made = input_rules_of(spec.rules.value_or(std::vector<RichInputRule>{}), schema);
            if (!made) return std::move(made.error());
            out.push_back(ext::input_rules::input_rules(std::move(made.value())));
            break;
        }
        case RichPluginKind::Markdown: {
            ext::markdown::MarkdownSwitches switches;
            switches.block_rules = spec.block_rules.value_or(true);
            switches.inline_rules = spec.inline_rules.value_or(true);
            switches.paste = spec.paste.value_or(true);
            switches.copy_as_markdown = spec.copy_as_markdown.value_or(true);
            for (auto& plugin : ext::markdown::markdown({}, switches)) out.push_back(std::move(plugin));
            break;
        }
        case RichPluginKind::StarterKit:
            for (auto& plugin : ext::starter::plugins(schema)) out.push_back(std::move(plugin));
            break;
        case RichPluginKind::Link: {
            const options::RichLinkOptions given = spec.link.value_or(options::RichLinkOptions{});
            ext::link::LinkOptions link = ext::link::LinkOptions::defaults();
            if (given.mark) link.mark = *given.mark;
            if (given.autolink) link.autolink = *given.autolink;
            if (given.link_on_paste) link.link_on_paste = *given.link_on_paste;
            if (given.open_on_click) link.open_on_click = *given.open_on_click;
            if (given.enable_click_selection) link.enable_click_selection = *given.enable_click_selection;
            if (given.protocols) link.protocols = *given.protocols;
            if (given.default_protocol) link.default_protocol = *given.default_protocol;
            for (auto& plugin : ext::link::link(link)) out.push_back(std::move(plugin));
            break;
        }
        case RichPluginKind::CharacterCount: {
            const options::RichCharacterCountOptions given =
                spec.character_count.value_or(options::RichCharacterCountOptions{});
            ext::character_count::CounterOptions counter;
            if (given.limit) counter.limit = *given.limit;
            const std::string mode = given.mode.value_or("textSize");
            if (mode == "textSize")
                counter.mode = ext::character_count::CountMode::TextSize;
            else if (mode == "nodeSize")
                counter.mode = ext::character_count::CountMode::NodeSize;
            else
                return fmt::format("no character count mode `{}` (textSize, nodeSize)", mode);
            counter.auto_trim = given.auto_trim.value_or(true);
            out.push_back(ext::character_count::counter(std::move(counter)));
            break;
        }
        case RichPluginKind::Suggestion: {
            const options::RichSuggestionOptions given = spec.suggestion.value_or(options::RichSuggestionOptions{});
            ext::suggestion::SuggestionOptions made;
            made.key = given.key.value_or("suggestion");
            if (given.char_) made.trigger.char_ = *given.char_;
            if (given.allow_spaces) made.trigger.allow_spaces = *given.allow_spaces;
            if (given.allow_to_include_char) made.trigger.allow_to_include_char = *given.allow_to_include_char;
            if (given.start_of_line) made.trigger.start_of_line = *given.start_of_line;
            if (given.allowed_prefixes) made.trigger.allowed_prefixes = *given.allowed_prefixes;
            if (given.any_prefix.value_or(false)) made.trigger.allowed_prefixes = std::nullopt;
            made.decoration_class = given.decoration_class;
            made.decoration_empty_class = given.decoration_empty_class;
            made.capture_keys = given.capture_keys.value_or(std::vector<std::string>{});
            out.push_back(ext::suggestion::suggestion(std::move(made)));
            break;
        }
    }
    return out;
}

RichEditorPlugin::RichEditorPlugin(std::string key) : m_shared(std::make_shared<PluginShared>()) {
    m_shared->key = std::move(key);
    m_shared->hooks = HookRef::make();
    m_shared->keys = ext::keymap::Keymap::empty();
}

const std::string& RichEditorPlugin::key() const { return m_shared->key; }
const std::shared_ptr<const HookRef>& RichEditorPlugin::hooks() const { return m_shared->hooks; }
bool RichEditorPlugin::capturing() const { return m_shared->capturing.load(); }
void RichEditorPlugin::set_capturing(bool on) const { m_shared->capturing.store(on); }

std::shared_ptr<const state::PluginSpec> RichEditorPlugin::plugin() const { return std::make_shared<JsPlugin>(m_shared); }

model::Result<state::Plugins, std::string> resolve_plugins(const PluginEntries& entries, const Schema& schema,
                                                           const CommandRegistry& registry, state::Plugins kit) {
    // Where the kit's plugins start, once there are any: own key maps are put there, each after the
    // ones put before it, so that they keep their order among themselves.
    const bool kit_first = !kit.empty();
    std::optional<size_t> kit_at = kit_first ? std::optional<size_t>(0) : std::nullopt;
    state::Plugins out = std::move(kit);
    out.reserve(out.size() + std::min<size_t>(entries.entries.size(), 1024));
    for (const PluginEntry& entry : entries.entries) {
        if (const auto* plugin = std::get_if<kiv_core::element::class_::Instance<RichEditorPlugin>>(&entry)) {
            auto made = with_value(plugin->cell(), [](const RichEditorPlugin& p) { return p.plugin(); });
            if (!made) return std::move(made.error());
            out.push_back(std::move(*made));
            continue;
        }
        const RichPluginSpec& spec = std::get<RichPluginSpec>(entry);
        auto made = plugins_of(spec, schema, registry);
        if (!made) return std::move(made.error());
        if (spec.plugin == RichPluginKind::Keymap && kit_at) {
            out.insert(out.begin() + std::ptrdiff_t(*kit_at), std::make_move_iterator(made.value().begin()),
                       std::make_move_iterator(made.value().end()));
            *kit_at += made.value().size();
            continue;
        }
        if (!kit_at && (spec.plugin == RichPluginKind::StarterKit || spec.plugin == RichPluginKind::StarterKeymap))
            kit_at = out.size();
        for (auto& plugin : made.value()) out.push_back(std::move(plugin));
    }
    return out;
}

model::Result<state::Plugins, std::string> resolve_plugins(const PluginEntries& entries, const Schema& schema) {
    std::shared_ptr<const CommandRegistry> registry = CommandRegistry::builtin();
    return resolve_plugins(entries, schema, *registry);
}

namespace {

using kiv_core::element::class_::Instance;
using kiv_core::element::class_::InstanceCell;
using kiv_core::element::class_::Member;
using kiv_core::element::class_::MemberKind;
using Function = kiv_core::element::callback::Callback<Json, Json>;

// The plugin behind `this` for a member that hands the plugin back: the same cell, a new object.
template <class... A, class F>
tl::expected<JsRaw, Thrown> plugin_member(const JsHost& host, std::string_view name,
                                          const std::array<std::string_view, sizeof...(A)>& args, F f) {
    const std::string label = member_label("RichEditorPlugin", name);
    auto decoded = class_::detail::decode_args<A...>(host, label, args, std::index_sequence_for<A...>());
    if (!decoded) return tl::make_unexpected(std::move(decoded.error()));
    auto cell = class_::this_of<RichEditorPlugin>(host, label);
    if (!cell) return tl::make_unexpected(std::move(cell.error()));
    auto done = (*cell)->read([&](RichEditorPlugin& plugin) {
        return std::apply([&](A&... a) { return f(plugin, std::move(a)...); }, *decoded);
    });
    if (!done) return tl::make_unexpected(std::move(done.error()));
    if (!*done) return tl::make_unexpected(Thrown(std::move(done->error())));
    return class_::detail::raw_result(Instance<RichEditorPlugin>(*cell), host);
}

constexpr module::ArgDecl PLUGIN_KEY_ARGS[] = {{"key", module::no_type, false}};
constexpr module::ArgDecl PLUGIN_HOOK_ARGS[] = {{"hook", module::no_type, false}};
constexpr module::ArgDecl PLUGIN_CAPTURE_ARGS[] = {{"keys", module::no_type, false}, {"handler", module::no_type, false}};
constexpr module::ArgDecl PLUGIN_FLAG_ARGS[] = {{"capturing", module::no_type, false}};

void plugin_classes(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&RichEditorPlugin::DEF); }

tl::expected<JsRaw, Thrown> plugin_set_hook(const JsHost& host, std::string_view name, size_t slot) {
    return plugin_member<Function>(host, name, {"hook"}, [slot](RichEditorPlugin& plugin, Function hook) -> Outcome<bool> {
        plugin.shared()->hooks->set(slot, hook.handle());
        return true;
    });
}

const Member PLUGIN_MEMBERS[] = {
    {module::Sync{[](const JsHost& h) {
         return class_::call_constructor<RichEditorPlugin, std::string>(
             h, "new RichEditorPlugin", {"key"},
             [](std::string key) -> tl::expected<RichEditorPlugin, Fail> { return RichEditorPlugin(std::move(key)); });
     }},
     "constructor", "", PLUGIN_KEY_ARGS, &plugin_classes, {}, nullptr, MemberKind::Constructor},
    {module::Sync{[](const JsHost& h) {
         return member<RichEditorPlugin>(h, "key", {}, [](const RichEditorPlugin& p) { return p.key(); });
     }},
     "key", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {module::Sync{[](const JsHost& h) { return plugin_set_hook(h, "filterTransaction", FILTER_SLOT); }},
     "filterTransaction", "", PLUGIN_HOOK_ARGS, &plugin_classes, {}, nullptr, MemberKind::Method},
    {module::Sync{[](const JsHost& h) { return plugin_set_hook(h, "appendTransaction", APPEND_SLOT); }},
     "appendTransaction", "", PLUGIN_HOOK_ARGS, &plugin_classes, {}, nullptr, MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return plugin_member<std::vector<std::string>, Function>(
             h, "captureKeys", {"keys", "handler"},
             [](RichEditorPlugin& plugin, std::vector<std::string> keys, Function handler) -> Outcome<bool> {
                 std::weak_ptr<PluginShared> weak = plugin.shared();
                 ext::keymap::Bindings bindings;
                 bindings.reserve(keys.size());
                 for (const std::string& key : keys) {
                     bindings.emplace_back(key, ::kiv_base::rich_editor::commands::CommandFn(
                                                    [weak, key](const state::EditorState&,
                                                                ::kiv_base::rich_editor::commands::Dispatch dispatch) {
                                                        if (!dispatch) return true;
                                                        auto shared = weak.lock();
                                                        if (!shared) return true;
                                                        if (auto hooks = shared->hooks->get(); hooks && (*hooks)[KEY_SLOT])
                                                            post_call((*hooks)[KEY_SLOT], Json(key));
                                                        return true;
                                                    }));
                 }
                 auto keymap = ext::keymap::Keymap::create(std::move(bindings), std::nullopt);
                 if (!keymap) return fail(keymap.error().text());
                 {
                     std::lock_guard<std::mutex> guard(plugin.shared()->lock);
                     plugin.shared()->keys = std::move(keymap.value());
                 }
                 plugin.shared()->hooks->set(KEY_SLOT, handler.handle());
                 return true;
             });
     }},
     "captureKeys", "", PLUGIN_CAPTURE_ARGS, &plugin_classes, {}, nullptr, MemberKind::Method},
    {module::Sync{[](const JsHost& h) {
         return member<RichEditorPlugin>(h, "capturing", {}, [](const RichEditorPlugin& p) { return p.capturing(); });
     }},
     "capturing", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {module::Sync{[](const JsHost& h) {
         return member<RichEditorPlugin, bool>(h, "capturing", {"capturing"},
                                               [](const RichEditorPlugin& p, bool on) { p.set_capturing(on); });
     }},
     "capturing", "", PLUGIN_FLAG_ARGS, nullptr, {}, nullptr, MemberKind::Setter},
};

}  // namespace

const class_::ClassDef RichEditorPlugin::DEF{
    "RichEditorPlugin", "A script plugin: transaction hooks, captured keys and decorations under one key.",
    [] { return std::type_index(typeid(RichEditorPlugin)); },
    [] { return std::string_view("kiv_base::rich_editor::js::plugins::RichEditorPlugin"); }, PLUGIN_MEMBERS};

void register_class(kiv_core::element::component::Registry& registry) {
    registry = std::move(registry).class_def(RichEditorPlugin::DEF);
}

}  // namespace kiv_base::rich_editor::js::plugins

namespace kiv_core::element::value {

using kiv_base::rich_editor::js::plugins::KeyBindings;
using kiv_base::rich_editor::js::plugins::PluginEntries;
using kiv_base::rich_editor::js::plugins::RichEditorPlugin;
using kiv_base::rich_editor::js::plugins::RichInputRule;
using kiv_base::rich_editor::js::plugins::RichInputRuleKind;
using kiv_base::rich_editor::js::plugins::RichPluginKind;
using kiv_base::rich_editor::js::plugins::RichPluginSpec;

Decoded<RichInputRule> JsValue<RichInputRule>::from_js(JsIn v) {
    using namespace kiv_base::rich_editor::js::plugins;
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    RichInputRule rule;
    KIV_PLUGIN_FIELD(rule.rule, kind_field<RichInputRuleKind>(v, "rule", RULE_KINDS));
    KIV_PLUGIN_FIELD(rule.match, (object_field<std::string>(v, "match", false)));
    KIV_PLUGIN_FIELD(rule.replacement, (object_field<std::string>(v, "replacement", false)));
    KIV_PLUGIN_FIELD(rule.name, (object_field<std::string>(v, "name", false)));
    KIV_PLUGIN_FIELD(rule.attrs, plugin_json_field(v, "attrs"));
    KIV_PLUGIN_FIELD(rule.undoable, (object_field<bool>(v, "undoable", false)));
    return rule;
}
Result<JsOwned> JsValue<RichInputRule>::to_js(const RichInputRule& v, const JsHost& host) {
    return JsValue<Json>::to_js(v.to_json(), host);
}

Decoded<KeyBindings> JsValue<KeyBindings>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object of commands by key"));
    auto keys = v.keys();
    if (!keys) return tl::make_unexpected(PropError(std::move(keys.error())));
    KeyBindings bindings;
    bindings.entries.reserve(std::min<size_t>(keys->size(), 1024));
    for (std::string& key : *keys) {
        auto value = v.field(key);
        if (!value) return tl::make_unexpected(PropError(std::move(value.error())));
        auto command = kiv_base::rich_editor::js::commands::decode(value->in());
        if (!command) return tl::make_unexpected(std::move(command.error()).at_field(key));
        bindings.entries.emplace_back(std::move(key), std::move(*command));
    }
    return bindings;
}
Result<JsOwned> JsValue<KeyBindings>::to_js(const KeyBindings& v, const JsHost& host) {
    return JsValue<Json>::to_js(v.to_json(), host);
}

Decoded<RichPluginSpec> JsValue<RichPluginSpec>::from_js(JsIn v) {
    using namespace kiv_base::rich_editor::js::plugins;
    using kiv_base::rich_editor::js::options::RichCharacterCountOptions;
    using kiv_base::rich_editor::js::options::RichLinkOptions;
    using kiv_base::rich_editor::js::options::RichSuggestionOptions;
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    RichPluginSpec spec;
    KIV_PLUGIN_FIELD(spec.plugin, kind_field<RichPluginKind>(v, "plugin", PLUGIN_KINDS));
    {
        auto depth = object_field<Usize>(v, "depth", false);
        if (!depth) return tl::make_unexpected(std::move(depth.error()));
        if (*depth) spec.depth = (*depth)->value;
    }
    KIV_PLUGIN_FIELD(spec.new_group_delay, (object_field<double>(v, "newGroupDelay", false)));
    KIV_PLUGIN_FIELD(spec.bindings, (object_field<KeyBindings>(v, "bindings", false)));
    KIV_PLUGIN_FIELD(spec.rules, (object_field<std::vector<RichInputRule>>(v, "rules", false)));
    KIV_PLUGIN_FIELD(spec.block_rules, (object_field<bool>(v, "blockRules", false)));
    KIV_PLUGIN_FIELD(spec.inline_rules, (object_field<bool>(v, "inlineRules", false)));
    KIV_PLUGIN_FIELD(spec.paste, (object_field<bool>(v, "paste", false)));
    KIV_PLUGIN_FIELD(spec.copy_as_markdown, (object_field<bool>(v, "copyAsMarkdown", false)));
    KIV_PLUGIN_FIELD(spec.link, (object_field<RichLinkOptions>(v, "link", false)));
    KIV_PLUGIN_FIELD(spec.character_count, (object_field<RichCharacterCountOptions>(v, "characterCount", false)));
    KIV_PLUGIN_FIELD(spec.suggestion, (object_field<RichSuggestionOptions>(v, "suggestion", false)));
    return spec;
}
Result<JsOwned> JsValue<RichPluginSpec>::to_js(const RichPluginSpec& v, const JsHost& host) {
    return JsValue<Json>::to_js(v.to_json(), host);
}

Decoded<PluginEntries> JsValue<PluginEntries>::from_js(JsIn v) {
    auto count = v.array_len();
    if (!count) return tl::make_unexpected(PropError(std::move(count.error())));
    if (!*count) return tl::make_unexpected(v.expected("an array"));
    PluginEntries out;
    out.entries.reserve(std::min<size_t>(**count, 1024));
    for (size_t i = 0; i < **count; ++i) {
        auto item = v.index(i);
        if (!item) return tl::make_unexpected(PropError(std::move(item.error())));
        if (kiv_base::rich_editor::js::is_native_object(item->in())) {
            auto cell = kiv_base::rich_editor::js::cell_of<RichEditorPlugin>(item->in());
            if (!cell)
                return tl::make_unexpected(kiv_base::rich_editor::js::expected_class(item->in(), "RichEditorPlugin").at_index(i));
            out.entries.emplace_back(kiv_core::element::class_::Instance<RichEditorPlugin>(std::move(cell)));
            continue;
        }
        auto spec = JsValue<RichPluginSpec>::from_js(item->in());
        if (!spec) return tl::make_unexpected(std::move(spec.error()).at_index(i));
        out.entries.emplace_back(std::move(*spec));
    }
    return out;
}

#undef KIV_PLUGIN_FIELD

}  // namespace kiv_core::element::value
