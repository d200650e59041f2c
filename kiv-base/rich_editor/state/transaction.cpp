#include "kiv-base/rich_editor/state/transaction.h"

#include "kiv-base/rich_editor/transform/replace.h"
#include "kiv-core/time/time.h"

#include <cmath>

namespace kiv_base::rich_editor::state {

namespace {

uint64_t transaction_now() {
    double ms = kiv_core::time::unix_ms();
    if (!(ms > 0) || std::isnan(ms)) return 0;
    if (ms >= 18446744073709551615.0) return UINT64_MAX;
    return uint64_t(ms);
}

std::vector<Mark> transaction_marks_at(const ResolvedPos& pos) { return pos.marks(); }

}  // namespace

std::string TransactionOrigin::text() const {
    switch (kind) {
        case Kind::User: return "user";
        case Kind::Input: return "input";
        case Kind::Paste: return "paste";
        case Kind::Drop: return "drop";
        case Kind::Remote: return "remote:" + id;
        case Kind::History: return "history";
        case Kind::Plugin: return "plugin:" + id;
        case Kind::Api: break;
    }
    return "api";
}

TransactionOrigin TransactionOrigin::from_json(const Json* value) {
    if (!value || !value->is_string()) return of(Kind::Api);
    const std::string& text = value->get_ref<const std::string&>();
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        std::string_view prefix(text.data(), colon);
        if (prefix == "remote") return of(Kind::Remote, text.substr(colon + 1));
        if (prefix == "plugin") return of(Kind::Plugin, text.substr(colon + 1));
        return of(Kind::Api);
    }
    if (text == "user") return of(Kind::User);
    if (text == "input") return of(Kind::Input);
    if (text == "paste") return of(Kind::Paste);
    if (text == "drop") return of(Kind::Drop);
    if (text == "history") return of(Kind::History);
    return of(Kind::Api);
}

Transaction::Transaction(Node doc, Schema schema, Selection selection, std::optional<Marks> stored_marks,
                         uint64_t state_id)
    : Transform(std::move(doc)),
      m_schema(std::move(schema)),
      m_selection(std::move(selection)),
      m_stored_marks(std::move(stored_marks)),
      m_state_id(state_id),
      m_time(transaction_now()) {}

// Maps through maps [from, to) of a transaction's mapping, as `MappingWindow` does, resuming each
// position of the set selection asked before from where it was mapped then: a transaction that
// asks for its selection after each of many steps maps it through each step once. Mapping without
// mirrors is mapping through each map in turn (and the deletion flags gather across them), so the
// positions come out the same; with mirrors every position is mapped from the start.
class Transaction::ResumedWindow final : public transform::Mappable {
public:
    ResumedWindow(const Transaction& tr, size_t from, size_t to) : m_tr(tr), m_from(from), m_to(to) {
        if (m_tr.m_mapped_rollbacks != m_tr.rollbacks()) {
            // Steps were taken back: the positions may have been mapped through maps that are gone.
            m_tr.m_mapped_end_count = 0;
            m_tr.m_mapped_rollbacks = m_tr.rollbacks();
        }
    }
    size_t map(size_t pos, int8_t side = 1) const override { return resume(pos, side, false).pos; }
    transform::MappedPos map_result(size_t pos, int8_t side = 1) const override { return resume(pos, side, true); }

private:
    transform::MappedPos resume(size_t pos, int8_t side, bool with_deletion) const {
        const transform::Mapping& mapping = m_tr.mapping();
        if (!mapping.mirror().empty()) {
            return with_deletion ? mapping.map_inner_in(pos, side, m_from, m_to)
                                 : transform::MappedPos::make(mapping.map_in(pos, side, m_from, m_to), 0, std::nullopt);
        }
        MappedEnd* end = nullptr;
        for (size_t i = 0; i < m_tr.m_mapped_end_count; ++i) {
            MappedEnd& e = m_tr.m_mapped_ends[i];
            if (e.pos == pos && e.side == side && e.done <= m_to && (e.with_deletion || !with_deletion)) end = &e;
        }
        if (!end) {
            if (m_tr.m_mapped_end_count < kMappedEnds) {
                end = &m_tr.m_mapped_ends[m_tr.m_mapped_end_count++];
            } else {
                end = &m_tr.m_mapped_ends[m_tr.m_mapped_end_next];
                m_tr.m_mapped_end_next = (m_tr.m_mapped_end_next + 1) % kMappedEnds;
            }
            *end = MappedEnd{pos, pos, m_from, side, with_deletion, 0};
        }
        if (end->with_deletion) {
            const transform::MappedPos r = mapping.map_inner_in(end->mapped, side, end->done, m_to);
            end->deletion |= r.deletion;
            end->mapped = r.pos;
        } else {
            end->mapped = mapping.map_in(end->mapped, side, end->done, m_to);
        }
        end->done = m_to;
        return transform::MappedPos::make(end->mapped, with_deletion ? end->deletion : 0, std::nullopt);
    }

    const Transaction& m_tr;
    size_t m_from;
    size_t m_to;
};

Selection Transaction::selection() const {
    size_t count = steps().size();
    if (m_selection_set_at >= count) return m_selection;
    if (m_mapped_selection && m_mapped_steps == count && m_mapped_doc.same(doc())) return *m_mapped_selection;
    Selection mapped = m_selection.map(doc(), ResumedWindow(*this, m_selection_set_at, count));
    m_mapped_selection = mapped;
    m_mapped_doc = doc();
    m_mapped_steps = count;
    return mapped;
}

Transaction& Transaction::set_selection(Selection selection) {
    m_selection = std::move(selection);
    m_mapped_selection.reset();
    m_mapped_end_count = 0;
    m_selection_set_at = steps().size();
    m_selection_set = true;
    m_stored_marks.reset();
    m_stored_marks_set_at = steps().size();
    m_stored_marks_set = false;
    return *this;
}

const Transaction::Marks* Transaction::valid_stored_marks() const {
    if (m_stored_marks_set_at < steps().size() || !m_stored_marks) return nullptr;
    return &*m_stored_marks;
}

Transaction& Transaction::set_stored_marks(std::optional<Marks> marks) {
    m_stored_marks = std::move(marks);
    m_stored_marks_set_at = steps().size();
    m_stored_marks_set = true;
    return *this;
}

Transaction::Marks Transaction::current_marks(bool at_head) const {
    if (const Marks* stored = valid_stored_marks()) return *stored;
    Selection s = selection();
    return transaction_marks_at(at_head ? s.resolved_head() : s.resolved_from());
}

Transaction& Transaction::ensure_marks(const Marks& marks) {
    if (!Mark::same_set(marks, current_marks(false))) set_stored_marks(marks);
    return *this;
}

Transaction& Transaction::add_stored_mark(const Mark& mark) {
    return ensure_marks(mark.add_to_set(current_marks(true)));
}

Transaction& Transaction::remove_stored_mark(const Mark& mark) {
    return ensure_marks(mark.remove_from_set(current_marks(true)));
}

Transaction& Transaction::remove_stored_mark_type(const MarkType& type) {
    return ensure_marks(type.remove_from_set(current_marks(true)));
}

Transaction& Transaction::set_meta(std::string key, Json value) {
    if (auto deferred = m_meta_deferred.find(key); deferred != m_meta_deferred.end()) m_meta_deferred.erase(deferred);
    m_meta.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

Transaction& Transaction::set_meta_deferred(std::string key, std::shared_ptr<const DeferredMeta> value) {
    if (auto made = m_meta.find(key); made != m_meta.end()) m_meta.erase(made);
    m_meta_deferred.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

const Json* Transaction::get_meta(std::string_view key) const {
    auto found = m_meta.find(key);
    if (found != m_meta.end()) return &found->second;
    auto deferred = m_meta_deferred.find(key);
    if (deferred == m_meta_deferred.end()) return nullptr;
    Json made = deferred->second->json();
    auto node = m_meta_deferred.extract(deferred);
    return &m_meta.insert_or_assign(std::move(node.key()), std::move(made)).first->second;
}

const std::map<std::string, Json, std::less<>>& Transaction::meta_entries() const {
    while (!m_meta_deferred.empty()) (void)get_meta(m_meta_deferred.begin()->first);
    return m_meta;
}

Transaction& Transaction::set_meta_any(std::string key, std::shared_ptr<const void> value, std::type_index type) {
    m_meta_any.insert_or_assign(std::move(key), AnyValue{std::move(value), type});
    return *this;
}

Transaction& Transaction::set_origin(TransactionOrigin origin) {
    m_origin = std::move(origin);
    return *this;
}

Transaction& Transaction::set_scroll_into_view(bool scroll) {
    m_scroll_into_view = scroll;
    return *this;
}

Transaction& Transaction::insert_text(std::string_view text, std::optional<size_t> from, std::optional<size_t> to) {
    if (!from) {
        if (text.empty()) return delete_selection();
        return replace_selection_with(m_schema.text(std::string(text), {}), true);
    }
    size_t end = to.value_or(*from);
    if (text.empty()) {
        (void)delete_range(*from, end);
        return *this;
    }
    Marks marks;
    // The ends as resolved for the marks serve the replacement too, which resolves nothing again.
    std::optional<ResolvedPos> start, finish;
    if (const Marks* stored = valid_stored_marks()) {
        marks = *stored;
    } else if (auto found = ResolvedPos::resolve(doc(), *from)) {
        start.emplace(std::move(found.value()));
        if (*from == end) {
            marks = start->marks();
        } else if (auto other = ResolvedPos::resolve(doc(), end)) {
            finish.emplace(std::move(other.value()));
            if (auto across = start->marks_across(*finish)) marks = std::move(*across);
        }
    }
    const Node node = m_schema.text(std::string(text), marks);
    if (start && (finish || *from == end)) {
        // What `replace_range_with` does for an inline node: the range replaced by it.
        const ResolvedPos& to_end = finish ? *finish : *start;
        (void)atomically([&] { return transform::replace_range(*this, *start, to_end, model::Slice(model::Fragment::from(node), 0, 0)); });
    } else {
        (void)replace_range_with(*from, end, node);
    }
    Selection current = selection();
    if (!current.empty()) set_selection(Selection::near(current.ranges()[0].to, 1));
    return *this;
}

Transaction& Transaction::replace_selection_with(Node node, bool inherit_marks) {
    Selection current = selection();
    if (inherit_marks) {
        Marks marks;
        if (const Marks* stored = valid_stored_marks()) {
            marks = *stored;
        } else if (current.empty()) {
            marks = current.resolved_from().marks();
        } else if (auto across = current.resolved_from().marks_across(current.resolved_to())) {
            marks = std::move(*across);
        }
        node = node.mark(std::move(marks));
    }
    current.replace_with(*this, node);
    return *this;
}

Transaction& Transaction::delete_selection() {
    selection().replace(*this, Slice::empty());
    return *this;
}

Json Transaction::to_json() const {
    Json out = Json::object();
    Json steps_json = Json::array();
    for (const auto& step : steps()) steps_json.push_back(step->to_json());
    out["steps"] = std::move(steps_json);
    if (m_selection_set) out["selection"] = selection().to_json();
    if (m_stored_marks_set && m_stored_marks_set_at == steps().size()) {
        if (!m_stored_marks) {
            out["storedMarks"] = nullptr;
        } else {
            Json marks = Json::array();
            for (const Mark& m : *m_stored_marks) marks.push_back(m.to_json());
            out["storedMarks"] = std::move(marks);
        }
    }
    if (!meta_entries().empty()) {
        Json meta = Json::object();
        for (const auto& [key, value] : m_meta) meta[key] = value;
        out["meta"] = std::move(meta);
    }
    if (m_origin) out["origin"] = m_origin->text();
    out["docChanged"] = doc_changed();
    out["time"] = m_time;
    return out;
}

}  // namespace kiv_base::rich_editor::state
