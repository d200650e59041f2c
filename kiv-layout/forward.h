#pragma once
// Forward declarations of the layout engine's records, for headers that only pass them along.

#include <cstdint>

namespace kiv_layout {

struct Length;
struct Style;
struct Layout;
struct TrackSize;
struct GridTemplate;
struct GridPlacement;
struct GridTemplateArea;
struct LayoutInput;
struct LayoutOutput;
class Cache;
class LayoutTree;
using NodeId = uint32_t;

}  // namespace kiv_layout
