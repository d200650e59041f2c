#pragma once
// Which of a view's many subviews a point may hit, so that hit testing among thousands of siblings
// (a tab bar of ten thousand tabs, a long list of rows) looks at the few whose boxes hold the point
// instead of every one. A view with fewer subviews than `INDEXED_FROM` is not indexed: its subviews
// are walked as they are.
//
// An index is built on first use from the subviews' boxes (frame and hit slop) and is kept until the
// list of subviews changes. A subview whose frame, hidden flag or state changes after the build is
// noted instead: it stays a candidate for every point until the index is rebuilt, so an index never
// passes over a subview that could take the hit. Indexes belong to the thread that builds them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv_platform_macos::view {

class NativeView;

namespace pick_index {

// Lists at least this long are indexed.
inline constexpr size_t INDEXED_FROM = 64;

// How a subview takes part in hit testing, as its holder's classifier says when the index is built.
enum class Entry : uint8_t {
    // It cannot take a hit as it is now (hidden, not targetable).
    Never,
    // It is asked for every point (transformed, not ours, or reaching past its box).
    Always,
    // It takes hits only inside its box.
    Box,
};

// A box in the coordinates the subviews' frames are in.
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Classifies one subview and, for `Entry::Box`, fills its box.
using Classify = Entry (*)(NativeView& subview, Box& box);

// The positions in `holder.subviews()` of the subviews that may take a hit at (x, y), given in the
// coordinates their frames are in, highest first (the order a hit test asks them in). False when
// the holder has too few subviews to be indexed: the caller walks them all.
bool candidates(NativeView& holder, double x, double y, Classify classify, std::vector<uint32_t>& out);

// Hooks of the view tree; cheap while nothing is indexed.
// The subview's frame, hidden flag or hit-testing state changed.
void child_changed(const NativeView& child);
// The view's list of subviews changed.
void children_changed(const NativeView& holder);
// The view is ending.
void gone(const NativeView& view);

}  // namespace pick_index
}  // namespace kiv_platform_macos::view
