// Definition links: the symbol test and the link underline.

#include "kiv-base/editor/language/definition.h"

#include "kiv-base/editor/view/part.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_base::editor::definition {

bool is_symbol(const State& st, std::pair<uint64_t, uint64_t> range) {
    if (range.first >= range.second) return false;
    const std::string text = st.buffer.slice(range.first, range.second);
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (st.language->is_word_char(c)) return true;
        i += n;
    }
    return false;
}

kiv_core::element::builder::ElNode link_marks(const Ed& ed, view::OriginMemo origin) {
    namespace flow = kiv_core::element::flow;
    using kiv_core::element::builder::ElNode;
    return flow::dynamic(flow::render_fn([ed, origin]() -> std::vector<ElNode> {
        std::vector<ElNode> out;
        const auto link = ed.link.get();
        (void)ed.content_rev.get();
        (void)ed.layout_rev.get();
        if (!link) return out;
        const std::pair<uint64_t, uint64_t> window = ed.visible_rows();
        const auto [rects, drop, lh] = ed.with_state([&](const State& st) {
            auto list = st.range_rects(link->first, link->second, window.first, window.second, false);
            return std::make_tuple(std::move(list), 0.45f * st.font.size + 0.5f * st.font.line_height,
                                   double(st.font.line_height));
        });
        const view::Origin o = origin.get();
        for (const rows::Rect& r : rects) {
            const double top = r.y + std::min(double(drop), r.height - 1);
            out.push_back(view::part(view::rect(view::from_origin(r.x, o.x), view::from_origin(top, view::origin_y(o, lh)),
                                                float(r.width), 1)
                                         .bg([] { return theme::current()->primary; }),
                                     ed.props.classes, ed.props.styles, parts::EditorPart::DefinitionLink)
                              .into_element());
        }
        return out;
    }));
}

}  // namespace kiv_base::editor::definition
