#include "kiv-base/rich_editor/extensions/suggestion.h"

#include "kiv-base/rich_editor/extensions/pattern.h"
#include "kiv-core/text/unicode.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace kiv_base::rich_editor::extensions::suggestion {

namespace {

using pattern::Pattern;

std::atomic<uint64_t> g_suggestion_decoration_ids{0};

std::string suggestion_new_id() { return "id_" + std::to_string(g_suggestion_decoration_ids.fetch_add(1) + 1); }

// The Unicode White_Space property.
bool suggestion_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool suggestion_has_white_space(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = kiv_core::text::utf8_length_at(text, i);
        if (suggestion_white_space(kiv_core::text::decode_utf8(text.substr(i, n)))) return true;
        i += n;
    }
    return false;
}

// Escapes every ASCII character but letters and digits, so the text reads literally (also inside a
// class).
std::string suggestion_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

// The expression of a trigger, built once per trigger (the cache is bounded and starts over).
std::optional<Pattern> suggestion_pattern(const SuggestionTrigger& trigger) {
    std::string source = "(?m)";
    if (trigger.start_of_line) source += '^';
    source += suggestion_escape(trigger.char_) + "[^\\s";
    if (!trigger.allow_to_include_char) source += suggestion_escape(trigger.char_);
    source += "]*";
    constexpr size_t kSuggestionCacheSize = 64;
    static std::mutex mutex;
    static std::unordered_map<std::string, std::optional<Pattern>> cache;
    const std::lock_guard lock(mutex);
    auto cached = cache.find(source);
    if (cached != cache.end()) return cached->second;
    if (cache.size() >= kSuggestionCacheSize) cache.clear();
    auto compiled = Pattern::compile(source);
    std::optional<Pattern> made;
    if (compiled) made = std::move(compiled.value());
    cache.emplace(source, made);
    return made;
}

// The last match of the scan that allows spaces, as byte offsets.
std::optional<std::pair<size_t, size_t>> suggestion_scan_last(std::string_view text, const SuggestionTrigger& trigger) {
    const std::string& t = trigger.char_;
    std::optional<std::pair<size_t, size_t>> last;
    size_t from = 0;
    while (from < text.size()) {
        const size_t at = text.find(t, from);
        if (at == std::string_view::npos) break;
        if (trigger.start_of_line && at != 0 && text[at - 1] != '\n') {
            from = at + 1;
            continue;
        }
        size_t end = at + t.size();
        while (end < text.size()) {
            const size_t n = kiv_core::text::utf8_length_at(text, end);
            const char32_t c = kiv_core::text::decode_utf8(text.substr(end, n));
            if (c == '\n') break;
            if (suggestion_white_space(c) && text.substr(end + n).starts_with(t)) break;
            end += n;
        }
        last = std::pair<size_t, size_t>(at, end);
        from = end;
    }
    return last;
}

std::optional<std::pair<size_t, size_t>> suggestion_pattern_last(std::string_view text,
                                                                 const SuggestionTrigger& trigger) {
    const std::optional<Pattern> pattern = suggestion_pattern(trigger);
    if (!pattern) return std::nullopt;
    std::optional<std::pair<size_t, size_t>> last;
    size_t from = 0;
    while (from <= text.size()) {
        auto found = pattern->find(text, from);
        if (!found) break;
        const auto& whole = (*found)[0];
        last = std::pair<size_t, size_t>(whole.start, whole.end);
        from = whole.end > whole.start ? whole.end : whole.end + 1;
    }
    return last;
}

// Where the search may start: no match reaches back past white space (past a line feed when spaces
// are allowed), so the search starts at the last one, kept as the character before the match. Only
// characters that every reading of white space agrees on are used, and only for triggers without
// white space.
size_t suggestion_search_start(std::string_view text, const SuggestionTrigger& trigger, bool scan) {
    if (suggestion_has_white_space(trigger.char_)) return 0;
    for (size_t i = text.size(); i > 0; --i) {
        const char c = text[i - 1];
        if (c == '\n' || (!scan && (c == ' ' || c == '\t' || c == '\r'))) return i - 1;
    }
    return 0;
}

SuggestionState suggestion_deactivated(SuggestionState s) {
    s.active = false;
    s.from = 0;
    s.to = 0;
    s.query.reset();
    s.text.reset();
    s.decoration_id.reset();
    return s;
}

state::PluginValue suggestion_value(SuggestionState s) {
    return state::PluginValue::of(std::make_shared<const SuggestionState>(std::move(s)));
}

Json suggestion_optional(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

bool suggestion_is_position(const Json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

}  // namespace

SuggestionOptions SuggestionOptions::from_json(const Json& options) {
    SuggestionOptions out;
    if (!options.is_object()) return out;
    const auto string_of = [&](const char* key) -> std::optional<std::string> {
        auto found = options.find(key);
        if (found == options.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    const auto bool_of = [&](const char* key, bool& into) {
        auto found = options.find(key);
        if (found != options.end() && found->is_boolean()) into = found->get<bool>();
    };
    const auto strings_of = [&](const char* key) -> std::optional<std::vector<std::string>> {
        auto found = options.find(key);
        if (found == options.end() || !found->is_array()) return std::nullopt;
        std::vector<std::string> out_list;
        for (const Json& item : *found) {
            if (item.is_string()) out_list.push_back(item.get<std::string>());
        }
        return out_list;
    };
    if (auto key = string_of("key")) out.key = *key;
    if (auto c = string_of("char")) out.trigger.char_ = *c;
    if (auto prefixes = strings_of("allowedPrefixes")) out.trigger.allowed_prefixes = *prefixes;
    bool any_prefix = false;
    bool_of("anyPrefix", any_prefix);
    if (any_prefix) out.trigger.allowed_prefixes.reset();
    bool_of("allowSpaces", out.trigger.allow_spaces);
    bool_of("allowToIncludeChar", out.trigger.allow_to_include_char);
    bool_of("startOfLine", out.trigger.start_of_line);
    out.decoration_class = string_of("decorationClass");
    out.decoration_empty_class = string_of("decorationEmptyClass");
    if (auto keys = strings_of("captureKeys")) out.capture_keys = *keys;
    return out;
}

Json SuggestionState::to_json() const {
    Json out = Json::object();
    out["active"] = active;
    out["range"] = Json::object();
    out["range"]["from"] = from;
    out["range"]["to"] = to;
    out["query"] = suggestion_optional(query);
    out["text"] = suggestion_optional(text);
    out["decorationId"] = suggestion_optional(decoration_id);
    out["lastKey"] = suggestion_optional(last_key);
    out["keyCount"] = key_count;
    return out;
}

std::optional<SuggestionMatch> find_suggestion_match(const SuggestionTrigger& trigger, const ResolvedPos& pos) {
    if (trigger.char_.empty()) return std::nullopt;
    const std::optional<Node> before = pos.node_before();
    if (!before || !before->is_text() || before->text().empty()) return std::nullopt;
    const std::string_view whole = before->text();
    const bool scan = trigger.allow_spaces && !trigger.allow_to_include_char;
    const size_t base = suggestion_search_start(whole, trigger, scan);
    const std::string_view text = whole.substr(base);
    const auto found = scan ? suggestion_scan_last(text, trigger) : suggestion_pattern_last(text, trigger);
    if (!found) return std::nullopt;
    const auto [start, end] = *found;
    if (trigger.allowed_prefixes && base + start > 0) {
        size_t at = start - 1;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        const std::string_view prefix = text.substr(at, start - at);
        bool allowed = prefix == std::string_view("\0", 1);
        for (const std::string& listed : *trigger.allowed_prefixes) {
            allowed = allowed || listed.find(prefix) != std::string::npos;
        }
        if (!allowed) return std::nullopt;
    }
    // Positions count back from the cursor, where the text ends.
    const size_t cursor = pos.pos();
    const size_t after_start = kiv_core::text::utf16_length(text.substr(start));
    if (after_start > cursor) return std::nullopt;
    const size_t from = cursor - after_start;
    const size_t to = from + kiv_core::text::utf16_length(text.substr(start, end - start));
    if (!(from < cursor && cursor <= to)) return std::nullopt;
    const std::string match(text.substr(start, end - start));
    return SuggestionMatch{match.substr(trigger.char_.size()), match, from, to};
}

std::optional<state::PluginValue> Suggestion::init_state(const state::EditorStateConfig&, const EditorState&) const {
    return suggestion_value(SuggestionState{});
}

std::optional<state::PluginValue> Suggestion::apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                          const EditorState&, const EditorState& s) const {
    const std::shared_ptr<const SuggestionState> given = previous.as<SuggestionState>();
    const SuggestionState p = given ? *given : SuggestionState{};
    SuggestionState n = p;
    if (const Json* meta = tr.get_meta(m_key.text()); meta && meta->is_object()) {
        auto exit = meta->find("exit");
        if (exit != meta->end() && exit->is_boolean() && exit->get<bool>()) {
            SuggestionState closed = suggestion_deactivated(p);
            closed.dismissed = p.active ? std::optional<std::pair<size_t, size_t>>({p.from, p.to}) : p.dismissed;
            return suggestion_value(std::move(closed));
        }
        auto key = meta->find("key");
        if (key != meta->end() && key->is_string()) {
            n.last_key = key->get<std::string>();
            ++n.key_count;
        }
    }
    if (tr.doc_changed() && n.dismissed) {
        n.dismissed = std::pair<size_t, size_t>(tr.mapping().map(n.dismissed->first, 1),
                                                tr.mapping().map(n.dismissed->second, 1));
    }
    for (const auto& plugin : s.plugins()) {
        const std::optional<bool> editable = plugin->editable(state::ViewInput{&s, nullptr});
        if (editable && !*editable) return suggestion_value(suggestion_deactivated(std::move(n)));
    }
    for (const state::SelectionRange& range : s.selection().ranges()) {
        if (range.from.pos() != range.to.pos()) return suggestion_value(suggestion_deactivated(std::move(n)));
    }
    const std::optional<SuggestionMatch> match =
        find_suggestion_match(m_options.trigger, s.selection().ranges().front().from);
    if (!match) {
        n.dismissed.reset();
        return suggestion_value(suggestion_deactivated(std::move(n)));
    }
    if (m_options.allow && !(*m_options.allow)(s, match->from, match->to, p.active)) {
        return suggestion_value(suggestion_deactivated(std::move(n)));
    }
    if (n.dismissed && n.dismissed->first == match->from) {
        const bool scan = m_options.trigger.allow_spaces && !m_options.trigger.allow_to_include_char;
        bool typed_space = false;
        if (!scan && tr.doc_changed()) {
            bool inserted = false;
            for (const transform::StepMap& map : tr.mapping().maps()) {
                map.for_each([&](size_t, size_t, size_t new_start, size_t new_end) {
                    inserted = inserted || new_end > new_start;
                });
            }
            const auto changed = tr.changed_range();
            typed_space = inserted && changed &&
                          suggestion_has_white_space(tr.doc().text_between(changed->first, changed->second, "\n"));
        }
        if (!typed_space) return suggestion_value(suggestion_deactivated(std::move(n)));
    }
    n.dismissed.reset();
    n.active = true;
    n.from = match->from;
    n.to = match->to;
    n.query = match->query;
    n.text = match->text;
    n.decoration_id = p.decoration_id ? *p.decoration_id : suggestion_new_id();
    return suggestion_value(std::move(n));
}

std::optional<Json> Suggestion::state_to_json(const state::PluginValue& value) const {
    const std::shared_ptr<const SuggestionState> s = value.as<SuggestionState>();
    if (!s) return std::nullopt;
    return s->to_json();
}

bool Suggestion::handle_key_down(const EditorState& state, const state::KeyEvent& event,
                                 const state::DispatchFn* dispatch) const {
    const std::shared_ptr<const SuggestionState> s = m_key.get_state<SuggestionState>(state);
    if (!s || !s->active) return false;
    const SuggestionKeyDown down{event.key,   event.primary,          event.ctrl, event.alt, event.shift,
                                 event.meta, s->query.value_or(""), s->from,    s->to};
    if (event.key == "Esc" || event.key == "Escape") {
        if (m_options.on_key_down) (void)(*m_options.on_key_down)(down);
        if (dispatch) (*dispatch)(exit_transaction(state, m_key.text()));
        return true;
    }
    if (m_options.on_key_down && (*m_options.on_key_down)(down)) return true;
    if (event.primary || event.ctrl || event.alt || event.meta || m_options.capture_keys.empty()) return false;
    for (const std::string& captured : m_options.capture_keys) {
        if (captured != event.key) continue;
        Transaction tr = state.tr();
        Json meta = Json::object();
        meta["key"] = event.key;
        tr.set_meta(m_key.text(), std::move(meta));
        tr.set_meta("addToHistory", Json(false));
        tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Plugin, m_key.text()));
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    }
    return false;
}

std::optional<state::DecorationSet> Suggestion::decorations(const EditorState& state) const {
    const std::shared_ptr<const SuggestionState> s = m_key.get_state<SuggestionState>(state);
    if (!s || !s->active) return std::nullopt;
    std::string classes;
    if (m_options.decoration_class) classes = *m_options.decoration_class;
    if ((!s->query || s->query->empty()) && m_options.decoration_empty_class) {
        if (!classes.empty()) classes += ' ';
        classes += *m_options.decoration_empty_class;
    }
    if (!m_options.decoration_class && !((!s->query || s->query->empty()) && m_options.decoration_empty_class)) {
        return std::nullopt;
    }
    model::Attrs attrs;
    attrs.set("class", Json(classes));
    if (s->decoration_id) attrs.set("data-decoration-id", Json(*s->decoration_id));
    return state::DecorationSet::create(state.doc(), {state::Decoration::inline_(s->from, s->to, std::move(attrs))});
}

std::shared_ptr<const Suggestion> suggestion(SuggestionOptions options) {
    return std::make_shared<const Suggestion>(std::move(options));
}

std::shared_ptr<const SuggestionState> suggestion_state(const EditorState& state, std::string_view key) {
    return state::PluginKey(key).get_state<SuggestionState>(state);
}

Transaction exit_transaction(const EditorState& state, std::string_view key) {
    Transaction tr = state.tr();
    Json meta = Json::object();
    meta["exit"] = true;
    tr.set_meta(std::string(key), std::move(meta));
    tr.set_meta("addToHistory", Json(false));
    tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Plugin, std::string(key)));
    return tr;
}

CommandFn exit_suggestion(std::string key) {
    return [key = std::move(key)](const EditorState& state, commands::Dispatch dispatch) {
        const auto s = suggestion_state(state, key);
        if (!s || !s->active) return false;
        if (dispatch) (*dispatch)(exit_transaction(state, key));
        return true;
    };
}

CommandFn replace_range(Fragment content, size_t from, size_t to) {
    return [content = std::move(content), from, to](const EditorState& state, commands::Dispatch dispatch) {
        Transaction tr = state.tr();
        const size_t steps = tr.steps().size();
        if (!tr.replace(from, to, model::Slice(content, 0, 0)) || tr.steps().size() == steps) return false;
        const size_t end = std::min(tr.mapping().map(to, 1), tr.doc().content_size());
        tr.set_selection(state::TextSelection::create(tr.doc(), end));
        tr.set_scroll_into_view();
        if (dispatch) (*dispatch)(std::move(tr));
        return true;
    };
}

CommandFn replace_suggestion(std::string key, Fragment content) {
    return [key = std::move(key), content = std::move(content)](const EditorState& state,
                                                                commands::Dispatch dispatch) {
        const auto s = suggestion_state(state, key);
        if (!s || !s->active) return false;
        return replace_range(content, s->from, s->to)(state, dispatch);
    };
}

CommandFn insert_mention(std::string name, size_t from, size_t to, model::Attrs attrs) {
    return [name = std::move(name), from, to, attrs = std::move(attrs)](const EditorState& state,
                                                                       commands::Dispatch dispatch) {
        const std::optional<model::NodeType> type = state.schema().node_type(name);
        if (!type) return false;
        auto mention = type->create(attrs, Fragment(), {});
        if (!mention) return false;
        size_t end = to;
        if (auto at = ResolvedPos::resolve(state.doc(), to)) {
            const std::optional<Node> after = at.value().node_after();
            if (after && after->is_text() && after->text().starts_with(' ')) end = to + 1;
        }
        const Fragment content = Fragment::from(std::vector<Node>{mention.value(), state.schema().text(" ", {})});
        return replace_range(content, from, end)(state, dispatch);
    };
}

void register_commands(commands::registry::CommandRegistry& registry) {
    using commands::registry::MakeResult;
    const auto key_of = [](const Json& args) {
        if (args.is_object()) {
            auto found = args.find("key");
            if (found != args.end() && found->is_string()) return found->get<std::string>();
        }
        return std::string("suggestion");
    };
    registry.register_fn("exitSuggestion", [key_of](const Json& args, const model::Schema&) -> MakeResult {
        return exit_suggestion(key_of(args));
    });
    registry.register_fn("replaceSuggestion", [key_of](const Json& args, const model::Schema& schema) -> MakeResult {
        const Json* content = nullptr;
        if (args.is_object()) {
            auto found = args.find("content");
            if (found != args.end() && !found->is_null()) content = &*found;
        }
        if (!content) return std::string("replaceSuggestion needs `content`");
        auto fragment = commands::registry::content_fragment(schema, *content);
        if (!fragment) return fragment.error().text;
        return replace_suggestion(key_of(args), fragment.value());
    });
    registry.register_fn("insertMention", [](const Json& args, const model::Schema&) -> MakeResult {
        const Json* range = nullptr;
        if (args.is_object()) {
            auto found = args.find("range");
            if (found != args.end() && found->is_object()) range = &*found;
        }
        if (!range) return std::string("insertMention needs `range`");
        size_t ends[2] = {0, 0};
        const char* names[2] = {"from", "to"};
        for (size_t i = 0; i < 2; ++i) {
            auto found = range->find(names[i]);
            if (found == range->end() || !suggestion_is_position(*found)) {
                return "insertMention: `range." + std::string(names[i]) + "` is a position";
            }
            ends[i] = found->get<size_t>();
        }
        model::Attrs attrs;
        const std::pair<const char*, const char*> members[] = {
            {"id", "id"}, {"label", "label"}, {"char", "mentionSuggestionChar"}};
        for (const auto& [member, attr] : members) {
            auto found = args.find(member);
            if (found != args.end() && !found->is_null()) attrs.set(attr, *found);
        }
        std::string name = "mention";
        if (auto found = args.find("name"); found != args.end() && found->is_string()) name = found->get<std::string>();
        return insert_mention(std::move(name), ends[0], ends[1], std::move(attrs));
    });
}

std::pair<std::string, model::NodeSpec> mention_node(std::string name, std::string default_char) {
    model::NodeSpec spec;
    const auto attr = [&](const char* attr_name, Json default_value) {
        model::AttrSpec a;
        a.default_value = std::move(default_value);
        spec.attrs.emplace_back(attr_name, std::move(a));
    };
    attr("id", Json(nullptr));
    attr("label", Json(nullptr));
    attr("mentionSuggestionChar", Json(default_char));
    spec.group = "inline";
    spec.inline_ = true;
    spec.atom = true;
    spec.selectable = false;
    // Read from a span of the type: "id" and "label" from their data attributes (null when absent,
    // as their defaults are), the trigger text only when its attribute is there.
    Json rule = Json::object();
    rule["tag"] = "span[data-type=\"" + name + "\"]";
    rule["getAttrs"] = Json::object();
    rule["getAttrs"]["id"] = "data-id";
    rule["getAttrs"]["label"] = "data-label";
    rule["getAttrs"]["mentionSuggestionChar"] = "data-mention-suggestion-char";
    spec.parse_dom = Json::array({rule});
    const auto ref = [](const char* attr_name) {
        Json r = Json::object();
        r["attr"] = attr_name;
        return r;
    };
    Json attrs = Json::object();
    attrs["data-type"] = name;
    attrs["data-id"] = ref("id");
    attrs["data-label"] = ref("label");
    attrs["data-mention-suggestion-char"] = ref("mentionSuggestionChar");
    spec.to_dom = Json::array({Json("span"), attrs, ref("mentionSuggestionChar"), ref("label")});
    // Its text (the plain-text form, and what the view shows) is the trigger and the name.
    spec.render_text = model::TextRender::from_function(
        [trigger = std::move(default_char)](const Node& node) { return mention_text(node, trigger); });
    return {std::move(name), std::move(spec)};
}

std::string mention_text(const Node& node, std::string_view default_char) {
    const model::Attrs& attrs = node.attrs();
    std::string out;
    const Json* c = attrs.get("mentionSuggestionChar");
    out = c && c->is_string() ? c->get<std::string>() : std::string(default_char);
    const Json* label = attrs.get("label");
    const Json* id = attrs.get("id");
    const Json* name = label && !label->is_null() ? label : id;
    if (name && !name->is_null()) out += name->is_string() ? name->get<std::string>() : name->dump();
    return out;
}

}  // namespace kiv_base::rich_editor::extensions::suggestion
