#pragma once
// Where replaced content (an image) sits in its box: an offset per axis, measured from the start or
// from the end edge.

#include "kiv-core/geometry/units.h"

namespace kiv_core::style {

struct ObjectPosition {
    geometry::DefiniteLength x = geometry::DefiniteLength::fraction(0.5f);
    bool x_from_end = false;
    geometry::DefiniteLength y = geometry::DefiniteLength::fraction(0.5f);
    bool y_from_end = false;
    bool operator==(const ObjectPosition&) const = default;
};

}  // namespace kiv_core::style
