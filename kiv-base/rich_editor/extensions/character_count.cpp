#include "kiv-base/rich_editor/extensions/character_count.h"

#include "kiv-base/rich_editor/transform/mark_step.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/unicode.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kiv_base::rich_editor::extensions::character_count {

namespace {

constexpr std::string_view kCharacterCountKey = "characterCount";
constexpr std::string_view kCharacterCountLogTarget = "kiv_base::rich_editor::extensions::character_count";

const state::PluginKey& character_count_key() {
    static const state::PluginKey key{kCharacterCountKey};
    return key;
}

// The limit a "characterCount" meta entry asks for: a non-negative integer, or none for anything else.
std::optional<uint64_t> character_count_meta_limit(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto found = entry.find("limit");
    if (found == entry.end()) return std::nullopt;
    if (found->is_number_unsigned()) return found->get<uint64_t>();
    if (found->is_number_integer() && found->get<int64_t>() >= 0) return static_cast<uint64_t>(found->get<int64_t>());
    return std::nullopt;
}

bool character_count_meta_is_limit(const Json& entry) { return character_count_meta_limit(entry).has_value(); }

// The built-in count of [from, to) of a document, read as the whole document's count reads it.
uint64_t character_count_units(const Node& doc, size_t from, size_t to) {
    if (from >= to) return 0;
    return kiv_core::text::utf16_length(doc.text_between(from, to, std::nullopt, std::string(" ")));
}

// The built-in count of a transaction's document from that of the document it started from. The
// count of a document is the sum of the counts of the ranges it is cut into (texts are read unit for
// unit, every leaf as one space), and outside the range its steps touched the two documents are the
// same: the touched range is counted in each. Mark and attribute steps change no text. None for a
// step of another kind. Read from the first and last documents only, so that a transaction that
// keeps no documents between its steps (an undo) is not made to build them again.
std::optional<uint64_t> character_count_after(const Transaction& tr, uint64_t before) {
    bool replaces = false;
    for (const transform::StepBox& step : tr.steps()) {
        const transform::Step* s = step.get();
        if (dynamic_cast<const transform::ReplaceStep*>(s) || dynamic_cast<const transform::ReplaceAroundStep*>(s)) {
            replaces = true;
        } else if (!dynamic_cast<const transform::AddMarkStep*>(s) && !dynamic_cast<const transform::RemoveMarkStep*>(s) &&
                   !dynamic_cast<const transform::AddNodeMarkStep*>(s) &&
                   !dynamic_cast<const transform::RemoveNodeMarkStep*>(s) && !dynamic_cast<const transform::AttrStep*>(s) &&
                   !dynamic_cast<const transform::DocAttrStep*>(s)) {
            return std::nullopt;
        }
    }
    if (!replaces) return before;
    const auto range = tr.changed_range();
    if (!range) return before;
    const Node& old_doc = tr.before();
    const Node& new_doc = tr.doc();
    const size_t old_size = old_doc.content_size(), new_size = new_doc.content_size();
    const auto [from, to] = *range;
    // The tail after the range is the old document's tail, moved by the change of size.
    if (to < from || to > new_size || to + old_size < new_size || to + old_size - new_size < from) return std::nullopt;
    const size_t old_to = to + old_size - new_size;
    const uint64_t removed = character_count_units(old_doc, from, old_to);
    if (removed > before) return std::nullopt;
    return before - removed + character_count_units(new_doc, from, to);
}

std::shared_ptr<const CharacterCountState> character_count_state_of(const EditorState& state) {
    return character_count_key().get_state<CharacterCountState>(state);
}

}  // namespace

uint64_t Counter::characters(const TextCounter& text_counter, const Node& doc, bool node_size) {
    if (node_size) return doc.node_size();
    const std::string text = doc.text_between(0, doc.content_size(), std::nullopt, std::string(" "));
    if (text_counter && *text_counter) return (*text_counter)(text);
    return kiv_core::text::utf16_length(text);
}

std::optional<uint64_t> Counter::limit_in(std::optional<uint64_t> spec_limit, const EditorState& state) {
    if (auto own = character_count_state_of(state)) return own->limit;
    return spec_limit;
}

uint64_t Counter::measure(const Node& doc) const {
    return characters(m_options.text_counter, doc, m_options.mode == CountMode::NodeSize);
}

state::PluginKey Counter::key() const { return character_count_key(); }

bool Counter::keeps_count(std::optional<uint64_t> limit) const {
    return limit && *limit != 0 && m_options.mode == CountMode::TextSize && !(m_options.text_counter && *m_options.text_counter);
}

std::optional<state::PluginValue> Counter::init_state(const state::EditorStateConfig&, const EditorState& state) const {
    CharacterCountState fresh{m_options.limit, m_options, false, std::nullopt};
    if (keeps_count(fresh.limit)) fresh.count = measure(state.doc());
    return state::PluginValue::of(std::make_shared<const CharacterCountState>(std::move(fresh)));
}

std::optional<state::PluginValue> Counter::apply_state(const Transaction& tr, const state::PluginValue& previous,
                                                       const EditorState&, const EditorState& new_state) const {
    std::optional<uint64_t> limit;
    std::optional<uint64_t> count;
    if (auto old = previous.as<CharacterCountState>()) {
        limit = old->limit;
        count = old->count;
    }
    if (const Json* entry = tr.get_meta(kCharacterCountKey)) limit = character_count_meta_limit(*entry);
    if (!keeps_count(limit)) {
        count.reset();
    } else {
        if (count) count = character_count_after(tr, *count);
        if (!count) count = measure(new_state.doc());
    }
    return state::PluginValue::of(
        std::make_shared<const CharacterCountState>(CharacterCountState{limit, m_options, true, count}));
}

std::optional<Json> Counter::state_to_json(const state::PluginValue& value) const {
    auto own = value.as<CharacterCountState>();
    if (!own) return std::nullopt;
    Json out = Json::object();
    out["limit"] = own->limit ? Json(*own->limit) : Json(nullptr);
    return out;
}

bool Counter::filter_transaction(const Transaction& tr, const EditorState& state) const {
    std::optional<uint64_t> limit;
    if (const Json* entry = tr.get_meta(kCharacterCountKey)) {
        if (!character_count_meta_is_limit(*entry)) return true;
        limit = character_count_meta_limit(*entry);
    } else {
        limit = limit_in(m_options.limit, state);
        if (!limit) return true;
    }
    if (*limit == 0 || !tr.doc_changed()) return true;
    // The state's kept count, when it has one, spares reading the whole document twice.
    std::optional<uint64_t> current;
    if (auto own = character_count_state_of(state); own && own->count && keeps_count(*limit)) current = own->count;
    std::optional<uint64_t> next;
    if (current) next = character_count_after(tr, *current);
    if (!next) next = measure(tr.doc());
    if (*next <= *limit) return true;
    return *next <= (current ? *current : measure(state.doc()));
}

std::optional<Transaction> Counter::append_transaction(std::span<const Transaction> unseen, const EditorState& old_state,
                                                       const EditorState& new_state) const {
    auto old_own = character_count_state_of(old_state);
    if (old_own && old_own->applied) return std::nullopt;
    for (const Transaction& tr : unseen) {
        if (tr.get_meta(kCharacterCountKey)) return std::nullopt;
    }
    if (!m_options.auto_trim) return std::nullopt;
    const std::optional<uint64_t> limit = limit_in(m_options.limit, new_state);
    if (!limit || *limit == 0) return std::nullopt;
    const uint64_t count = measure(new_state.doc());
    if (count <= *limit) return std::nullopt;
    const uint64_t over = count - *limit;
    kiv_core::log::warn(kCharacterCountLogTarget,
                        "CharacterCount: the first content exceeded the limit of {} characters and was trimmed", *limit);
    Transaction tr = new_state.tr();
    const uint64_t content = new_state.doc().content_size();
    const uint64_t end = std::min<uint64_t>(over + 1, content);
    const size_t from = end == 0 ? 0 : 1;
    if (!tr.delete_range(from, static_cast<size_t>(end))) return std::nullopt;
    tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Plugin, std::string(kCharacterCountKey)));
    return tr;
}

model::Slice Counter::transform_pasted(const EditorState& state, const model::Slice& slice) const {
    const std::optional<uint64_t> limit = limit_in(m_options.limit, state);
    if (!limit || *limit == 0) return slice;
    // With the state's kept count, each candidate counts only what it changes.
    std::optional<uint64_t> current;
    if (auto own = character_count_state_of(state); own && own->count && keeps_count(*limit)) current = own->count;
    const auto measure_candidate = [&](const model::Slice& candidate) {
        Transaction tr = state.tr();
        state.selection().replace(tr, candidate);
        if (current)
            if (auto counted = character_count_after(tr, *current)) return *counted;
        return measure(tr.doc());
    };
    if (measure_candidate(slice) <= *limit) return slice;
    const auto prefix = [&](size_t size) { return model::Slice(slice.content().cut(0, size), slice.open_start(), 0); };
    size_t lo = 0;
    size_t hi = slice.content().size();
    while (hi > 0) {
        const size_t mid = (lo + hi + 1) / 2;
        if (measure_candidate(prefix(mid)) > *limit) {
            hi = mid - 1;
            if (lo >= hi) break;
        } else {
            lo = mid;
            if (mid >= hi) break;
        }
    }
    model::Slice last = prefix(lo);
    if (measure_candidate(last) > *limit) return model::Slice::empty();
    return last;
}

std::shared_ptr<const Counter> counter(CounterOptions options) { return std::make_shared<const Counter>(std::move(options)); }

namespace {

const CounterOptions& character_count_default_options() {
    static const CounterOptions defaults;
    return defaults;
}

std::optional<CounterOptions> character_count_options_of(const EditorState& state) {
    if (auto own = character_count_state_of(state)) return own->options;
    return std::nullopt;
}

}  // namespace

uint64_t characters(const EditorState& state, std::optional<CountMode> mode) {
    const std::optional<CounterOptions> own = character_count_options_of(state);
    const CounterOptions& options = own ? *own : character_count_default_options();
    const CountMode used = mode.value_or(options.mode);
    return Counter::characters(options.text_counter, state.doc(), used == CountMode::NodeSize);
}

uint64_t words(const EditorState& state) {
    const std::optional<CounterOptions> own = character_count_options_of(state);
    const CounterOptions& options = own ? *own : character_count_default_options();
    const Node& doc = state.doc();
    const std::string text = doc.text_between(0, doc.content_size(), std::string(" "), std::string(" "));
    if (options.word_counter && *options.word_counter) return (*options.word_counter)(text);
    return count_words(text);
}

std::optional<uint64_t> character_limit(const EditorState& state) {
    auto own = character_count_state_of(state);
    if (!own || !own->limit || *own->limit == 0) return std::nullopt;
    return own->limit;
}

std::optional<CounterOptions> plugin_options(const EditorState& state) { return character_count_options_of(state); }

uint64_t count_words(std::string_view text) {
    if (text.empty()) return 0;
    // UTF-8 to UTF-16 for the word iterator; malformed bytes become U+FFFD.
    std::u16string units;
    units.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const kiv_core::text::Utf8Char c = kiv_core::text::read_utf8(text, i);
        i += c.length;
        if (c.code_point >= 0x10000) {
            const char32_t v = c.code_point - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c.code_point));
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(units.data()),
                                   static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status) || !it) return 0;
    uint64_t count = 0;
    int32_t start = ubrk_first(it);
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
        for (int32_t i = start; i < end;) {
            char32_t cp = units[static_cast<size_t>(i)];
            ++i;
            if (cp >= 0xD800 && cp < 0xDC00 && i < end && units[static_cast<size_t>(i)] >= 0xDC00 &&
                units[static_cast<size_t>(i)] < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[static_cast<size_t>(i)] - 0xDC00);
                ++i;
            }
            if (kiv_core::text::is_alphanumeric(cp)) {
                ++count;
                break;
            }
        }
    }
    ubrk_close(it);
    return count;
}

CommandFn set_character_limit(std::optional<uint64_t> limit) {
    return CommandFn([limit](const EditorState& state, commands::Dispatch dispatch) {
        if (!dispatch) return true;
        Transaction tr = state.tr();
        Json entry = Json::object();
        entry["limit"] = limit ? Json(*limit) : Json(nullptr);
        tr.set_meta(std::string(kCharacterCountKey), std::move(entry));
        (*dispatch)(std::move(tr));
        return true;
    });
}

model::Result<CommandFn, std::string> set_character_limit_from_json(const Json& args) {
    const std::string error = "setCharacterLimit: `limit` is a number ≥ 0 or null";
    if (!args.is_object()) return set_character_limit(std::nullopt);
    auto found = args.find("limit");
    if (found == args.end() || found->is_null()) return set_character_limit(std::nullopt);
    if (found->is_number_unsigned()) return set_character_limit(found->get<uint64_t>());
    if (found->is_number_integer()) {
        const int64_t v = found->get<int64_t>();
        if (v < 0) return error;
        return set_character_limit(static_cast<uint64_t>(v));
    }
    if (found->is_number_float()) {
        const double v = found->get<double>();
        if (!std::isfinite(v) || v < 0) return error;
        // 2^64 and past saturate at the largest count rather than converting out of range.
        if (v >= 18446744073709551616.0) return set_character_limit(std::numeric_limits<uint64_t>::max());
        return set_character_limit(static_cast<uint64_t>(std::trunc(v)));
    }
    return error;
}

}  // namespace kiv_base::rich_editor::extensions::character_count
