#pragma once
// Reactive parts of elements bound to the nodes made for them. The engine takes what of an element
// is reactive (`Bound`) and starts one render effect per part: the value of the run made while the
// effect starts is used for the node being built, every later value becomes a `Patch` that the next
// commit applies. Nothing here writes the node store.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/mount/box.h"
#include "kiv-core/style/color.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::classes {
struct ClassList;
}

namespace kiv_core::core::views {

using ClassListRef = std::shared_ptr<const ::kiv_core::classes::ClassList>;

// What one later run of a binding asks the commit to do. Kinds are numbered as the binding that
// makes them: 0 text, 1 attributes, 2 style (of a bound part: owner instance and node), 3 region,
// 4 list layout, 5 nested style, 6 nested attributes (of a component element's node), 7 virtual list,
// 8 inline style (of a bound part whose only bound attribute is its inline style: the attributes
// the binding applied last with this patch as their inline style).
// A bound part's patch names the binding that made it: a node rendered again is bound anew, and a
// patch the replaced binding queued before it went applies to nothing.
namespace patch {
struct Text { uint32_t owner = 0; uint32_t node = 0; element::SharedString text; uint64_t binding = 0; };
// The attribute set is kept apart from the entry that carries it: it is many times the size of
// every other kind, and the queue moves its entries as often as it takes them.
struct Attrs { uint32_t owner = 0; uint32_t node = 0; mount::Box<element::builder::Attrs> attrs; uint64_t binding = 0; };
struct Style { uint32_t owner = 0; uint32_t node = 0; element::style::StyleRefinement style; uint64_t binding = 0; };
// A region's new entries, with the owner of the run they replace: disposed once they are
// reconciled, so that what they show again is kept live.
struct Region {
    uint32_t region = 0;
    std::vector<element::flow::RegionElement> elements;
    std::optional<element::reactive::Owner> retired;
    // The records at either end a keyed list keeps without sending them.
    element::flow::RegionSplice splice;
};
struct ListLayout { uint32_t node = 0; element::builder::ListConfig config; };
struct NestedStyle { uint32_t node = 0; element::style::StyleRefinement style; };
struct NestedAttrs { uint32_t node = 0; mount::Box<element::builder::Attrs> attrs; };
struct VirtualList {
    uint32_t count = 0;
    uint32_t node = 0;
    std::shared_ptr<const std::vector<uint64_t>> keys;
};
struct InlineStyle {
    uint32_t owner = 0;
    uint32_t node = 0;
    std::shared_ptr<const ::kiv_core::style::StylePatch> patch;
    uint64_t binding = 0;
};
}  // namespace patch

using Patch = std::variant<patch::Text, patch::Attrs, patch::Style, patch::Region, patch::ListLayout,
                           patch::NestedStyle, patch::NestedAttrs, patch::VirtualList, patch::InlineStyle>;

// The queue reactive code fills and the commit drains. Taking the whole list ends the borrow before
// any patch is applied, so applying one may queue more. A list handed back once applied keeps its
// storage for the next runs (up to `KEPT_MOST` entries), so that a frame changing as many nodes as
// the last one queues without growing a list again.
class PatchQueue {
public:
    static constexpr size_t KEPT_MOST = size_t(1) << 16;

    void push(Patch patch);
    std::vector<Patch> take();
    // A list `take` gave, its patches applied: emptied, its storage serves later runs.
    void give_back(std::vector<Patch> used);
    bool empty() const { return m_patches.empty(); }
    size_t size() const { return m_patches.size(); }
    // A number for a new binding of a node's parts, never given before by this queue.
    uint64_t new_binding() { return ++m_bindings; }

private:
    std::vector<Patch> m_patches;
    std::vector<Patch> m_spare;
    uint64_t m_bindings = 0;
};

// A class list most of its holders leave unset, held in one pointer while it is: it is read and
// written as the list itself.
class RareClassList {
public:
    RareClassList() = default;
    RareClassList(ClassListRef list) { *this = std::move(list); }
    RareClassList(const RareClassList& other) : RareClassList(static_cast<const ClassListRef&>(other)) {}
    RareClassList(RareClassList&&) noexcept = default;
    RareClassList& operator=(const RareClassList& other) {
        if (this != &other) *this = static_cast<const ClassListRef&>(other);
        return *this;
    }
    RareClassList& operator=(RareClassList&&) noexcept = default;
    RareClassList& operator=(ClassListRef list) {
        if (!list)
            m_list.reset();
        else if (m_list)
            *m_list = std::move(list);
        else
            m_list = std::make_unique<ClassListRef>(std::move(list));
        return *this;
    }

    operator const ClassListRef&() const& { return m_list ? *m_list : none(); }
    // The list, given up by the holder, which holds none after.
    operator ClassListRef() && {
        ClassListRef list = m_list ? std::move(*m_list) : nullptr;
        m_list.reset();
        return list;
    }
    explicit operator bool() const { return m_list != nullptr; }

private:
    static const ClassListRef& none();
    std::unique_ptr<ClassListRef> m_list;
};

// What an instance keeps per bound node, so that later binding runs compare against what was
// applied last (bindings change it after the node's record was made). As the record does, it keeps
// the class list a style lowered to rather than the style, and the id of the text node rather than
// the text.
struct BoundNode {
    // The binding whose patches apply to the node (`PatchQueue::new_binding`).
    uint64_t binding = 0;
    element::builder::SharedAttrs attrs;
    ClassListRef lowered;
    // What an inline style patch made of the node's attributes, kept out of line: most bound nodes
    // never take one (a long list's rows bind their style), and every bound node has this record.
    struct OwnedInline {
        // The set in `attrs` when an inline style patch made it: while nothing else holds it, the
        // next such patch changes its inline style in place instead of copying the whole set.
        std::shared_ptr<element::builder::Attrs> set;
        // The colour of the inline style in `set` when one background colour is all it declares: a
        // new inline style of another colour differs without reading the old declarations.
        std::optional<::kiv_core::style::Color> background;
    };
    std::unique_ptr<OwnedInline> owned_inline;
    RareClassList extra;
    // The text node showing the bound text; 0 when there is none.
    uint32_t text = 0;
};

// The reactive parts of an element, taken out of it: what the element keeps is static.
struct Bound {
    element::builder::TextBinder text;
    std::vector<element::builder::AttrBinder> attrs;
    std::vector<element::builder::ListBinder> lists;
    // The style with its binders; the element keeps the static part.
    std::optional<element::style::StyleRefinement> style;

    // Takes the reactive parts out of the element; none when it has none.
    static std::optional<Bound> take(element::builder::ElNode& element);
};

// The first values of an element's bound parts, as the bindings computed them just now.
struct FirstValues {
    // The binding the later runs' patches name.
    uint64_t binding = 0;
    std::optional<element::SharedString> text;
    std::optional<element::builder::Attrs> attrs;
    std::optional<element::style::StyleRefinement> style;
};

// Starts the render effects of the bound parts under the current owner (each queues patches of
// kinds 0–2 naming `owner` and `node` on later runs) and gives their first values. The effects
// take the text, attribute and style binders out of `bound` rather than copy them; its list
// binders stay. An element whose only bound attribute is an entry of an inline style table starts
// no effect for it: the node follows the table, whose runs queue its inline style patches.
FirstValues bind(Bound& bound, const element::builder::Attrs& base, uint32_t owner, uint32_t node,
                 const std::shared_ptr<PatchQueue>& queue);

// A render effect over a copy of `base` with every binder applied; later runs queue a nested
// attributes patch for `node`. Gives the first run's attributes.
element::builder::Attrs bind_nested_attrs(element::builder::Attrs base,
                                          std::vector<element::builder::AttrBinder> binders, uint32_t node,
                                          const std::shared_ptr<PatchQueue>& queue);
// A render effect resolving the style's binders; later runs queue a nested style patch for `node`.
element::style::StyleRefinement bind_nested_style(element::style::StyleRefinement style, uint32_t node,
                                                  const std::shared_ptr<PatchQueue>& queue);

}  // namespace kiv_core::core::views
