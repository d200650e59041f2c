#include "kiv-engine/script/measure.h"

#include "kiv-core/style/font.h"
#include "kiv-core/text/attributed.h"

#include <memory>

namespace kiv_engine::script {

double canvas_advance(kiv_core::text::TextEngine& engine, const kiv_core::canvas::CanvasFont& font,
                      std::string_view text) {
    if (text.empty()) return 0;
    kiv_core::text::ResolvedTextStyle style;
    style.font_size = font.size;
    style.font_weight = font.weight;
    if (font.family) style.family = kiv_core::style::FontFamily::intern(*font.family);
    auto attributed = std::make_shared<kiv_core::text::AttributedText>();
    attributed->no_wrap = true;
    attributed->push_run(text, style);
    auto prepared = engine.prepare_aligned(attributed, kiv_core::text::AttachmentAlignments{});
    if (!prepared) return 0;
    return engine.measure(*prepared, false, 0).width;
}

}  // namespace kiv_engine::script
