#pragma once
// The opening and closing reports of a popup: one opening report per visit, made once the host has
// answered the events emitted before it, and one closing report when the visit ends, only for a
// visit whose opening was reported. `flips` is the effect underneath: a callback when a flag rises
// and another when it falls.

#include <functional>

namespace kiv_base::popup {

// Both run under the current owner for as long as it lives. `open_fn` is read with tracking; the
// callbacks run untracked.
void flips(std::function<bool()> open_fn, std::function<void()> rise, std::function<void()> fall);
void lifecycle(std::function<bool()> open_fn, std::function<void()> on_open, std::function<void()> on_close);

}  // namespace kiv_base::popup
