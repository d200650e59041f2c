// The TeX math layout with arbitrary input: the parser refuses or reads it, a laid-out formula
// within the limits has finite numbers everywhere and records onto a painter, and the TeX-to-text
// reader gives some text for the same input.
#include "kiv-base/text_view/math/face.h"
#include "kiv-base/text_view/math/formula.h"
#include "kiv-base/text_view/tex_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace math = kiv_base::text_view::math;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view tex(reinterpret_cast<const char*>(data), size);
    (void)kiv_base::text_view::tex_text::tex_text(tex);
    for (bool display : {false, true}) {
        const std::optional<math::Formula> f = math::lay_out(tex, display);
        if (!f) continue;
        if (f->items.size() > kiv_tex::MAX_ITEMS) std::abort();
        for (const kiv_tex::Item& item : f->items)
            if (!std::isfinite(item.x) || !std::isfinite(item.y) || !std::isfinite(item.width) ||
                !std::isfinite(item.height))
                std::abort();
        const math::Drawn drawn = math::draw(*f, display, 15);
        if (!std::isfinite(drawn.width) || !std::isfinite(drawn.height) || drawn.height < 0) std::abort();
    }
    return 0;
}
