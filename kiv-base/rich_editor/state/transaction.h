#pragma once
// The unit by which an editor state moves forward: a transform over the state's document with the
// selection (mapped lazily through the steps added after it was set), stored marks that count only
// until the next step, a time stamp, metadata by key (JSON values, some made only once read, and
// shared values of any type), an origin and a scroll request.

#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-base/rich_editor/transform/transform.h"

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::state {

using model::Mark;
using model::MarkType;
using model::Schema;

// Where a transaction comes from; written and read as text ("user", "remote:{id}", "plugin:{key}"…).
struct TransactionOrigin {
    enum class Kind : uint8_t { User, Input, Paste, Drop, Remote, History, Plugin, Api };
    Kind kind = Kind::Api;
    std::string id;  // the remote id or the plugin key
    static TransactionOrigin of(Kind kind, std::string id = {}) { return TransactionOrigin{kind, std::move(id)}; }
    std::string text() const;
    // Texts that are none of the forms, and values that are not strings, read as `Api`.
    static TransactionOrigin from_json(const Json* value);
    bool operator==(const TransactionOrigin& o) const { return kind == o.kind && id == o.id; }
};

// A metadata value kept in a form of its own and written as JSON only when it is read so: a long
// list one call hands to one reader, who takes it in its own form, is never written out.
class DeferredMeta {
public:
    virtual ~DeferredMeta() = default;
    virtual Json json() const = 0;
};

class Transaction : public transform::Transform {
public:
    using Marks = std::vector<Mark>;
    // Only `EditorState::tr` makes transactions.
    Transaction(Node doc, Schema schema, Selection selection, std::optional<Marks> stored_marks, uint64_t state_id);

    const Schema& schema() const { return m_schema; }
    uint64_t state_id() const { return m_state_id; }
    uint64_t time() const { return m_time; }

    // The selection as set, mapped through the steps added since.
    Selection selection() const;
    const Selection& stored_selection() const { return m_selection; }
    size_t selection_set_at() const { return m_selection_set_at; }
    bool selection_set() const { return m_selection_set; }
    Transaction& set_selection(Selection selection);

    const std::optional<Marks>& stored_marks() const { return m_stored_marks; }
    size_t stored_marks_set_at() const { return m_stored_marks_set_at; }
    bool stored_marks_set() const { return m_stored_marks_set; }
    // The stored marks while no step has been added since they were set.
    const Marks* valid_stored_marks() const;
    Transaction& set_stored_marks(std::optional<Marks> marks);
    Marks current_marks(bool at_head) const;
    Transaction& ensure_marks(const Marks& marks);
    Transaction& add_stored_mark(const Mark& mark);
    Transaction& remove_stored_mark(const Mark& mark);
    Transaction& remove_stored_mark_type(const MarkType& type);

    Transaction& set_meta(std::string key, Json value);
    // The metadata under `key`, a deferred value written as JSON now if it was not yet.
    const Json* get_meta(std::string_view key) const;
    // Every key's metadata in key order, the deferred values written as JSON now.
    const std::map<std::string, Json, std::less<>>& meta_entries() const;
    // Metadata whose JSON `value` writes when first read as JSON (`get_meta`, `meta_entries`, `to_json`),
    // dropping the key's JSON (a pointer `get_meta` gave for it dangles); `set_meta` of it replaces it.
    Transaction& set_meta_deferred(std::string key, std::shared_ptr<const DeferredMeta> value);
    bool has_meta(std::string_view key) const { return m_meta.count(key) || m_meta_deferred.count(key); }
    // The metadata in key order without writing deferred values: `visit(key, json, deferred)` with
    // exactly one of the two set.
    template <class Visit>
    void visit_meta(Visit&& visit) const {
        auto made = m_meta.begin();
        auto deferred = m_meta_deferred.begin();
        while (made != m_meta.end() || deferred != m_meta_deferred.end()) {
            if (deferred == m_meta_deferred.end() || (made != m_meta.end() && made->first < deferred->first)) {
                visit(made->first, &made->second, static_cast<const DeferredMeta*>(nullptr));
                ++made;
            } else {
                visit(deferred->first, static_cast<const Json*>(nullptr), deferred->second.get());
                ++deferred;
            }
        }
    }
    Transaction& set_meta_any(std::string key, std::shared_ptr<const void> value, std::type_index type);
    template <class T>
    Transaction& set_meta_any(std::string key, std::shared_ptr<const T> value) {
        return set_meta_any(std::move(key), std::static_pointer_cast<const void>(std::move(value)), typeid(T));
    }
    template <class T>
    std::shared_ptr<const T> get_meta_any(std::string_view key) const {
        auto found = m_meta_any.find(key);
        if (found == m_meta_any.end() || found->second.type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<const T>(found->second.value);
    }

    const std::optional<TransactionOrigin>& origin() const { return m_origin; }
    Transaction& set_origin(TransactionOrigin origin);
    bool scroll_into_view() const { return m_scroll_into_view; }
    Transaction& set_scroll_into_view(bool scroll = true);

    Transaction& insert_text(std::string_view text, std::optional<size_t> from = std::nullopt,
                             std::optional<size_t> to = std::nullopt);
    Transaction& replace_selection_with(Node node, bool inherit_marks = true);
    Transaction& delete_selection();

    // "steps", "selection" (when set), "storedMarks" (when set after the last step), "meta" (when
    // any), "origin" (when any), "docChanged", "time".
    Json to_json() const;

private:
    class ResumedWindow;
    struct AnyValue {
        std::shared_ptr<const void> value;
        std::type_index type;
    };
    Schema m_schema;
    Selection m_selection;
    size_t m_selection_set_at = 0;
    std::optional<Marks> m_stored_marks;
    size_t m_stored_marks_set_at = 0;
    uint64_t m_state_id = 0;
    uint64_t m_time = 0;
    // A key is in one of the two: a deferred value moves to the JSON values once it is read so.
    mutable std::map<std::string, Json, std::less<>> m_meta;
    mutable std::map<std::string, std::shared_ptr<const DeferredMeta>, std::less<>> m_meta_deferred;
    std::map<std::string, AnyValue, std::less<>> m_meta_any;
    std::optional<TransactionOrigin> m_origin;
    // The selection as last mapped, with the document and the step count it was mapped for (the
    // held document keeps its identity from being reused), so that asking again maps nothing.
    mutable std::optional<Selection> m_mapped_selection;
    mutable Node m_mapped_doc;
    mutable size_t m_mapped_steps = 0;
    // The positions of the set selection as mapped so far (through the maps from where it was set
    // up to `done`), so that asking after more steps maps each through the new maps alone.
    struct MappedEnd {
        size_t pos = 0;
        size_t mapped = 0;
        size_t done = 0;
        int8_t side = 1;
        bool with_deletion = false;
        uint8_t deletion = 0;
    };
    static constexpr size_t kMappedEnds = 4;
    mutable std::array<MappedEnd, kMappedEnds> m_mapped_ends{};
    mutable size_t m_mapped_end_count = 0;
    mutable size_t m_mapped_end_next = 0;
    mutable uint64_t m_mapped_rollbacks = 0;
    bool m_selection_set = false;
    bool m_stored_marks_set = false;
    bool m_scroll_into_view = false;
};

}  // namespace kiv_base::rich_editor::state
