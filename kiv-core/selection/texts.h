#pragma once
// The runs of selectable text a selection can span, as the platform's selectable area presents
// them: numbered in reading order, each with its text, its frame in the area, whether it continues
// the run before it inline, a key that survives rebuilds, and its geometry. Offsets are UTF-16 code
// units within one run's text.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv_core::text {
class AttributedText;
}

namespace kiv_core::selection {

// A rectangle in the area's coordinates, y growing downward (y is the top edge).
struct Frame {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};

class SelectionTexts {
public:
    virtual ~SelectionTexts() = default;
    virtual size_t count() const = 0;
    virtual const kiv_core::text::AttributedText& text(size_t run) const = 0;
    virtual Frame frame(size_t run) const = 0;
    virtual bool continues_previous(size_t run) const = 0;
    virtual uint32_t key(size_t run) const = 0;
    // The offset in the run nearest to a point inside its frame.
    virtual uint32_t offset_at(size_t run, float x, float y) const = 0;
    // The rectangle enclosing the run's text between two offsets, if it has one.
    virtual std::optional<Frame> range_bounds(size_t run, uint32_t start, uint32_t end) const = 0;
};

}  // namespace kiv_core::selection
