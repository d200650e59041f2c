#pragma once
// The rows of lists laid out as roots of their own, across the width their column gives them.

namespace kiv_core::core {

struct ListScope;

// Lays out again the rows of the pending lists whose column changed or whose layout is dirty.
void lay_out_list_rows(const ListScope& scope);

}  // namespace kiv_core::core
