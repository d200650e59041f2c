#pragma once
// The commit round's list phases over what they reach of the core (list_round_scope.h). The round
// calls them through the entry points over the whole core in round/round_phases.h.

namespace kiv_core::core {
struct ListRoundScope;
}

namespace kiv_core::core::round {

// The rows kept rendered for render places.
void rebuild_render_rows(const ListRoundScope& scope);
// Every pending list: lists with their own scroll view first, then lists in a parent's viewport,
// outermost first.
void update_lists(const ListRoundScope& scope);
// Sticky ranges of sticky views and list rows, sent for each host whose ranges changed.
void update_sticky(const ListRoundScope& scope, bool layout_ran);
// The overflow of the nodes the lists queued.
void propagate_overflow(const ListRoundScope& scope);

}  // namespace kiv_core::core::round
