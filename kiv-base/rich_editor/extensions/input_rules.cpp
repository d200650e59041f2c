#include "kiv-base/rich_editor/extensions/input_rules.h"

#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-core/text/unicode.h"

#include <atomic>
#include <optional>

namespace kiv_base::rich_editor::extensions::input_rules {

namespace {

std::atomic<uint64_t> g_next_input_rules{0};

constexpr std::string_view kInputRuleMeta = "inputRule$";

bool input_rule_code_mark(const model::Mark& mark) {
    const model::MarkSpec& spec = mark.type().spec();
    if (spec.code) return true;
    auto found = spec.extra.find("code");
    return found != spec.extra.end() && found->second.is_boolean() && found->second.get<bool>();
}

bool input_rule_ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

size_t input_rule_json_size(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return 0;
    if (found->is_number_unsigned()) return found->get<size_t>();
    if (found->is_number_integer() && found->get<int64_t>() >= 0) return static_cast<size_t>(found->get<int64_t>());
    return 0;
}

state::PluginValue input_rules_value(std::shared_ptr<const Undoable> pending) {
    return state::PluginValue::of(std::make_shared<const InputRulesState>(InputRulesState{std::move(pending)}));
}

}  // namespace

InputMatch InputMatch::from_captures(std::string_view text, const std::vector<pattern::Capture>& captures) {
    InputMatch out;
    const pattern::Capture& whole = captures.at(0);
    out.text = std::string(text.substr(whole.start, whole.end - whole.start));
    for (size_t i = 1; i < captures.size(); ++i) {
        const pattern::Capture& group = captures[i];
        if (!group.matched) {
            out.groups.emplace_back(std::nullopt);
            continue;
        }
        const size_t offset = group.start >= whole.start
                                  ? pattern::utf16_units(text.substr(whole.start, group.start - whole.start))
                                  : 0;
        out.groups.emplace_back(std::make_pair(offset, std::string(text.substr(group.start, group.end - group.start))));
    }
    return out;
}

std::optional<InputMatch> InputRule::find(std::string_view text) const {
    return find_starting_by(text, std::string_view::npos);
}

std::optional<InputMatch> InputRule::find_starting_by(std::string_view text, size_t last_start) const {
    if (find_fn && *find_fn) {
        std::optional<InputMatch> found = (*find_fn)(text);
        if (!found || !input_rule_ends_with(text, found->text)) return std::nullopt;
        return found;
    }
    if (!regex) return std::nullopt;
    auto captures = regex->search(text, 0, false, last_start).captures;
    if (!captures) return std::nullopt;
    return InputMatch::from_captures(text, *captures);
}

std::string text_before(const model::ResolvedPos& pos) {
    // Read backwards from the cursor, child by child, and stop once the window is full: a keystroke
    // at the end of a long block reads its last 500 characters, not the block.
    static const std::string leaf("\xEF\xBF\xBC");
    const model::Node& parent = pos.parent();
    const size_t index = pos.index(pos.depth());
    std::vector<std::string> pieces;  // last first
    size_t count = 0;
    const auto take = [&](std::string_view text) {
        size_t cut = text.size();
        while (cut > 0 && count < kInputRuleWindow) {
            --cut;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            ++count;
        }
        pieces.emplace_back(text.substr(cut));
    };
    if (pos.text_offset() > 0 && index < parent.child_count()) {
        const model::Node& child = parent.child(index);
        const std::string_view all = child.text_view();
        take(all.substr(0, model::text_point(all, child.text_len(), pos.text_offset()).byte));
    }
    for (size_t i = std::min(index, parent.child_count()); i-- > 0 && count < kInputRuleWindow;) {
        const model::Node& child = parent.child(i);
        if (child.is_text()) {
            take(child.text_view());
        } else if (child.is_leaf()) {
            take(leaf);
        } else {
            take(child.text_between(0, child.content_size(), std::nullopt, leaf));
        }
    }
    size_t size = 0;
    for (const std::string& piece : pieces) size += piece.size();
    std::string text;
    text.reserve(size);
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) text += *piece;
    return text;
}

bool run_rules(const std::vector<InputRule>& rules, const std::string& key, const EditorState& state, size_t from,
               size_t to, std::string_view typed, const TransactionSink& dispatch) {
    auto resolved = model::ResolvedPos::resolve(state.doc(), from);
    if (!resolved) return false;
    const model::ResolvedPos& pos = resolved.value();
    std::string look_back = text_before(pos);
    // A match that starts inside the typed text, past its first character, is shorter than it and
    // never applies: the search tries only the starts up to the typed text's, so a long text typed
    // at once is not searched from each of its characters by every rule.
    const bool valid = kiv_core::text::is_valid_utf8(typed);
    const size_t last_start = valid ? look_back.size() : std::string_view::npos;
    if (valid) {
        // Appended straight from the typed text: a long text typed at once is copied once.
        look_back.reserve(look_back.size() + typed.size());
        look_back += typed;
    } else {
        look_back += kiv_core::text::to_valid_utf8(typed);
    }
    // Counted once a rule matches: most keystrokes, and a long text typed at once, match none.
    std::optional<size_t> typed_units;
    const auto typed_length = [&] {
        if (!typed_units) typed_units = pattern::utf16_units(typed);
        return *typed_units;
    };
    bool in_code_mark = false;
    for (const model::Mark& mark : pos.marks()) in_code_mark = in_code_mark || input_rule_code_mark(mark);
    const bool parent_code = pos.parent().type().spec().code;
    for (const InputRule& rule : rules) {
        if (in_code_mark && !rule.in_code_mark) continue;
        if (!parent_code && rule.in_code == InCode::Only) continue;
        if (parent_code && rule.in_code == InCode::No) continue;
        std::optional<InputMatch> match = rule.find_starting_by(look_back, last_start);
        if (!match) continue;
        const size_t match_length = pattern::utf16_units(match->text);
        if (match_length < typed_length()) continue;
        if (from + typed_length() < match_length) continue;
        if (!rule.handler || !*rule.handler) continue;
        std::optional<Transaction> tr = (*rule.handler)(state, *match, from + typed_length() - match_length, to);
        if (!tr) continue;
        if (rule.undoable) mark_rule(*tr, key, from, to, typed);
        dispatch(std::move(*tr));
        return true;
    }
    return false;
}

bool run(const InputRules& plugin, const EditorState& state, size_t from, size_t to, std::string_view text,
         const TransactionSink& dispatch) {
    return run_rules(plugin.rules(), plugin.key().text(), state, from, to, text, dispatch);
}

void mark_rule(Transaction& tr, const std::string& key, size_t from, size_t to, std::string_view text) {
    Json record = Json::object();
    record["key"] = key;
    record["from"] = from;
    record["to"] = to;
    record["text"] = std::string(text);
    tr.set_meta(std::string(kInputRuleMeta), std::move(record));
}

state::PluginValue record_rule(const std::string& key, const Transaction& tr, const state::PluginValue& previous) {
    const Json* record = tr.get_meta(kInputRuleMeta);
    if (record && record->is_object()) {
        auto found = record->find("key");
        if (found != record->end() && found->is_string() && found->get<std::string>() == key) {
            auto pending = std::make_shared<Undoable>();
            for (size_t i = 0; i < tr.steps().size(); ++i) {
                pending->steps.emplace_back(std::shared_ptr<const transform::Step>(tr.steps()[i]->boxed_clone()),
                                            tr.docs()[i]);
            }
            auto text = record->find("text");
            if (text != record->end() && text->is_string()) pending->text = text->get<std::string>();
            pending->from = input_rule_json_size(*record, "from");
            pending->to = input_rule_json_size(*record, "to");
            return input_rules_value(std::move(pending));
        }
    }
    const Json* appended = tr.get_meta("appendedTransaction");
    if (appended && appended->is_boolean() && appended->get<bool>() && !tr.selection_set()) {
        auto old = previous.as<InputRulesState>();
        if (old && old->pending) {
            bool behind = true;
            for (const transform::StepMap& map : tr.mapping().maps()) {
                map.for_each([&](size_t old_start, size_t, size_t, size_t) {
                    if (old_start < old->pending->to) behind = false;
                });
            }
            if (behind) return previous;
        }
    }
    if (tr.selection_set()) return input_rules_value(nullptr);
    if (!tr.doc_changed()) return previous;
    return input_rules_value(nullptr);
}

bool undo_input_rule(const EditorState& state, Dispatch dispatch) {
    std::shared_ptr<const Undoable> pending;
    for (const auto& plugin : state.plugins()) {
        auto own = plugin->key().get_state<InputRulesState>(state);
        if (own && own->pending) {
            pending = own->pending;
            break;
        }
    }
    if (!pending) return false;
    if (!dispatch) return true;
    Transaction tr = state.tr();
    for (size_t i = pending->steps.size(); i-- > 0;) {
        const auto& [step, doc] = pending->steps[i];
        (void)tr.step(step->invert(doc));
    }
    if (!pending->text.empty()) {
        std::vector<model::Mark> marks;
        if (auto at = model::ResolvedPos::resolve(tr.doc(), pending->from)) marks = at.value().marks();
        model::Node text = state.schema().text(pending->text, marks);
        (void)tr.replace(pending->from, pending->to, model::Slice(model::Fragment::from(text), 0, 0));
    } else {
        (void)tr.replace(pending->from, pending->to, model::Slice::empty());
    }
    (*dispatch)(std::move(tr));
    return true;
}

std::optional<state::PluginValue> InputRules::init_state(const state::EditorStateConfig&, const EditorState&) const {
    return input_rules_value(nullptr);
}

std::optional<state::PluginValue> InputRules::apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                          const EditorState&, const EditorState&) const {
    return record_rule(m_key.text(), tr, previous);
}

bool InputRules::handle_text_input(const EditorState& state, size_t from, size_t to, std::string_view text,
                                   const state::DispatchFn* dispatch) const {
    return run(*this, state, from, to, text, [&](Transaction tr) {
        if (dispatch && *dispatch) (*dispatch)(std::move(tr));
    });
}

bool InputRules::handle_key_down(const EditorState& state, const state::KeyEvent& event,
                                 const state::DispatchFn* dispatch) const {
    if (event.key != "Enter") return false;
    const state::Selection& sel = state.selection();
    if (sel.kind() != state::Selection::Kind::Text || sel.anchor() != sel.head()) return false;
    const size_t at = sel.head();
    std::optional<Transaction> kept;
    const bool fired = run(*this, state, at, at, "\n", [&](Transaction tr) { kept.emplace(std::move(tr)); });
    if (!fired || !kept) return false;
    if (kept->get_meta(kInputRuleMeta)) mark_rule(*kept, m_key.text(), at, at, "");
    if (dispatch && *dispatch) (*dispatch)(std::move(*kept));
    return true;
}

std::shared_ptr<const InputRules> input_rules(std::vector<InputRule> rules) {
    const uint64_t n = g_next_input_rules.fetch_add(1);
    return std::make_shared<const InputRules>(std::move(rules), state::PluginKey("inputRules$" + std::to_string(n)));
}

}  // namespace kiv_base::rich_editor::extensions::input_rules
