#pragma once
// The attribute binders of a bound inline style. An element whose only bound attribute is its inline
// style read through a getter changes nothing else when the getter's value changes, so the engine
// follows such an element by the patch alone instead of building its whole attribute record anew.
// Elements by the thousand whose inline styles change together (the cells of a grid) read theirs
// from one table instead: one run computes every entry, and an element that follows an entry runs
// nothing of its own when the table changes.

#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kiv_core::element::builder {

// Sets the inline style to the patch of each read and nothing else.
struct InlineStyleBinder {
    StyleGetter getter;
    void operator()(Attrs& a) const;
};

// Attaches an inline style read through `getter` as `apply_bound_style` does with the inline
// style's setter, its binder an `InlineStyleBinder`.
void apply_bound_inline_style(ElNode& element, StyleGetter getter, bool always_bound = false);

// Inline styles of many elements, computed together. A render effect made with the table, under
// the owner current then, computes every entry at once, now and whenever what it reads changes;
// an index past the entries reads the table's `outside` patch. The engine follows a node bound to
// an entry by the table: after each run it hears of every followed entry whose patch is another
// one than before (told apart by the patch itself, not its declarations), in the order the nodes
// were bound, and nothing of the rest.
class InlineStyleTable : public std::enable_shared_from_this<InlineStyleTable> {
public:
    // A node following an entry, as the engine that bound it names it.
    struct Follower {
        uint32_t owner = 0;
        uint32_t node = 0;
        uint64_t binding = 0;
        size_t index = 0;
    };
    // Where the engine takes a followed entry's new patch.
    using Send = std::function<void(const Follower&, const PatchRef&)>;

    static std::shared_ptr<InlineStyleTable> computed(std::function<std::vector<PatchRef>()> compute,
                                                      PatchRef outside);

    // The entry at `index` now, read without tracking.
    const PatchRef& at(size_t index) const { return index < m_entries.size() ? m_entries[index] : m_outside; }
    // The entry at `index`, read with tracking: whoever reads it so runs again after each run of
    // the table that changed an entry.
    const PatchRef& tracked_at(size_t index) const;
    // Follows the entry for `follower` until the owner current now is cleaned up: `send` (the
    // same for every follower of one table, the engine's) hears of its new patches.
    void follow(const Follower& follower, const Send& send);

    InlineStyleTable(const InlineStyleTable&) = delete;
    InlineStyleTable& operator=(const InlineStyleTable&) = delete;

private:
    struct Place {
        Follower follower;
        uint32_t id = 0;
        bool live = true;
    };
    InlineStyleTable() = default;
    void run(std::vector<PatchRef> fresh);
    void unfollow(uint32_t id);

    std::vector<PatchRef> m_entries;
    PatchRef m_outside;
    // Bumped by each run that changed an entry, for the tracked reads.
    reactive::Signal<uint64_t> m_runs;
    bool m_ran = false;
    Send m_send;
    // In the order they were bound; a follower gone stays in place until enough have gone to
    // close the gaps, and `m_at` finds each follower by its id wherever it has moved.
    std::vector<Place> m_followers;
    std::vector<uint32_t> m_at;
    std::vector<uint32_t> m_free_ids;
    size_t m_gone = 0;
};

// Sets the inline style to the entry of each read: the entry's patch, read with tracking.
struct InlineStyleEntryBinder {
    std::shared_ptr<InlineStyleTable> table;
    size_t index = 0;
    void operator()(Attrs& a) const;
};

// Binds the element's inline style to the table's entry at `index`, its binder an
// `InlineStyleEntryBinder`.
void bind_inline_style_entry(ElNode& element, std::shared_ptr<InlineStyleTable> table, size_t index);

}  // namespace kiv_core::element::builder
