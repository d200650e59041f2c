#pragma once
// The estimate of what drawing an SVG document would produce, taken on its XML tree before any
// renderer sees it: every `use`, `tref`, `feImage` and resource reference expanded as drawing
// would expand it, to bound the characters of text and the nodes drawn.

#include <tl/expected.hpp>

#include "kiv-core/svg/svg.h"

struct _xmlDoc;

namespace kiv_core::svg {

// Whether the document holds any text that would be drawn; TooMuchText past 65,536 characters,
// TooComplex past 1,000,000 nodes or element visits or 1,024 levels of nesting through elements and
// references.
tl::expected<bool, Error> check_text(_xmlDoc* document);

}  // namespace kiv_core::svg
