#pragma once
// The Myers search the histogram diff hands its dense regions to (see script.h).

#include "kiv-base/diff/model/script.h"

namespace kiv_base::diff::model {

// The cost past which a search over n and m tokens splits instead of finishing: the steps of its
// forward and its backward direction together.
int64_t myers_cost_limit(size_t n, size_t m);
// Marks the changes between a[a0, a1) and b[b0, b1).
void myers_range(const uint32_t* a, const uint32_t* b, uint8_t* a_changed, uint8_t* b_changed, size_t a0,
                 size_t a1, size_t b0, size_t b1);

}  // namespace kiv_base::diff::model
