#pragma once
// A deterministic text engine for tests: every character advances half its font size (an
// attachment advances its own width), lines are 1.25 font sizes tall (or the run's line height),
// and lines break greedily at spaces, at "\n", and inside a word only when the word alone does not
// fit. Results are exact binary fractions, so layout tests can compare with ==.

#include "kiv-core/text/text_engine.h"

#include <string>
#include <vector>

namespace kiv_core::testing {

class FixedTextEngine : public text::TextEngine {
public:
    // Advance per character as a multiple of the font size.
    static constexpr float ADVANCE = 0.5f;
    // Line height as a multiple of the font size, when the run gives none.
    static constexpr float LINE_HEIGHT = 1.25f;
    static constexpr float ASCENDER = 1.0f;
    static constexpr float DESCENDER = 0.25f;

    tl::expected<void, std::string> register_font(std::span<const uint8_t> font) override;
    std::unique_ptr<text::Prepared> prepare_aligned(std::shared_ptr<const text::AttributedText> text,
                                                    const text::AttachmentAlignments& alignments) override;
    text::TextLayout layout(const text::Prepared& prepared, float width, float height) override;
    geometry::Size<float> measure(const text::Prepared& prepared, bool has_width, float width) override;
    std::vector<text::TextLine> lines(const text::TextLayout& layout) override;
    std::vector<std::optional<geometry::Point<float>>> attachments(const text::TextLayout& layout) override;

    // What the tests can observe of the engine's use.
    const std::vector<std::string>& registered_families() const { return m_families; }
    int prepare_count() const { return m_prepares; }
    int measure_count() const { return m_measures; }

private:
    std::vector<std::string> m_families;
    int m_prepares = 0;
    int m_measures = 0;
};

}  // namespace kiv_core::testing
