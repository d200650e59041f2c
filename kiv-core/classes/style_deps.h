#pragma once
// The style module's value types that class declarations store.

#include "kiv-core/effects/effects.h"
#include "kiv-core/effects/keywords.h"
#include "kiv-core/style/color.h"
#include "kiv-core/style/font.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/style/value.h"

namespace kiv_core::style {
struct Style;
}  // namespace kiv_core::style
