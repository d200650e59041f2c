#pragma once
// Lowering a style refinement into utility-class rules: the same ranked, conditional rule list a
// class string with state variants produces, so that builder styles reuse the class engine's
// condition matching, ranking and application. The lowered lists are cached by refinement.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/theme.h"
#include "kiv-core/element/style/refinement.h"

#include <array>
#include <memory>
#include <unordered_map>

namespace kiv_core::element::style {

// The built-in utility theme, built once: named font sizes, shadows and easings of refinements are
// looked up here, never in the theme an application configures for its class strings.
const classes::Theme& presets();

// Appends the utility declarations one refinement declaration stands for.
void lower_declaration(const Declaration& declaration, classes::utilities::Decls& out);

// The composite-part colour a `PartColor` declaration sets.
classes::utilities::Part color_part(ColorPart part, const color::Hsla& colour);

// Lowered lists by refinement: equal refinements get the very same shared list, so that an
// unchanged style costs pointer comparisons downstream. A refinement with binders is lowered
// through its static part.
class LoweredCache {
public:
    // Emptied whole instead of evicting piecemeal: past this many lists the styles churn.
    static constexpr size_t LIMIT = 4095;

    LoweredCache() = default;
    // The recent entries point into this cache's own map.
    LoweredCache(const LoweredCache&) = delete;
    LoweredCache& operator=(const LoweredCache&) = delete;

    std::shared_ptr<const classes::ClassList> lowered(const StyleRefinement& refinement);
    // Points the refinement's entries at the equal list this cache keeps (lowering it first when
    // none is kept), so that the many elements built with one style hold one entry list.
    void share_entries(StyleRefinement& refinement);
    size_t size() const { return m_lists.size(); }

private:
    using Lists =
        std::unordered_map<StyleRefinement, std::shared_ptr<const classes::ClassList>, RefinementHash>;
    // The kept entry found for a refinement by the address of its entry list, or none.
    const Lists::value_type* found_by_address(const StyleRefinement& refinement) const;
    // Answers later look-ups of `seen`'s entry list with `kept` by the list's address.
    void remember(const StyleRefinement& seen, const Lists::value_type& kept);
    void clear();

    Lists m_lists;
    // Kept entries found before, by the address of an entry list equal to theirs (one slot per
    // address, a later one taking the slot of an earlier that falls on it): the rows of a long list
    // are built from a dozen or so styles whose copies share one list each, so most look-ups are
    // answered here without hashing and comparing whole refinements. The list looked up need not be
    // the kept key's own (an application's static styles are equal to keys made from other lists):
    // each slot holds its list, so the address stays that list's and its entries stay as they were.
    struct Recent {
        std::shared_ptr<const void> list;
        const Lists::value_type* kept = nullptr;
    };
    static constexpr size_t RECENT = 128;
    static size_t recent_slot(const void* address);
    std::array<Recent, RECENT> m_recent{};
    // Kept entries last found for entry lists made afresh (a style whose binders ran for one element):
    // such a list is never seen again, but the next element built alike makes an equal one, which is
    // compared with these before it is hashed.
    static constexpr size_t FRESH = 8;
    const Lists::value_type* found_fresh(const StyleRefinement& refinement) const;
    void remember_fresh(const Lists::value_type& kept);
    std::array<const Lists::value_type*, FRESH> m_fresh{};
    size_t m_fresh_next = 0;
    // Where the next look-up starts: the slot after the one last found.
    mutable size_t m_fresh_found = 0;
};

}  // namespace kiv_core::element::style
