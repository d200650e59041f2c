#pragma once
// A carousel on the widget stage, as an application builds it: slides of a given size in the
// content, previous and next controls and a pagination with one dot per slide in a row under it.
// The carousel's events are noted ("change:2", "dragStart", "focus", ...); a controlled carousel's
// owner takes every "change" into `index` unless told to ignore it. Beside the carousel a focusable
// view ("outside") takes focus after it.

#include "kiv-base/carousel/carousel.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/reactive/signal.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv_base::testing {

struct Deck {
    uint32_t slides = 3;
    // A slide's length along the axis, and the viewport's; the other side is `depth`.
    float slide = 160;
    float viewport = 160;
    float depth = 60;
    carousel::Axis axis = carousel::Axis::Horizontal;
    bool looping = false;
    uint32_t default_index = 0;
    // Set: the carousel is controlled and starts on this index.
    std::optional<uint32_t> controlled;
    // Whether the owner of a controlled carousel adopts the index a "change" proposes.
    bool obey = true;
    bool controls = true;
    bool dots = true;
    bool indicator = true;

    // Filled when built: the owner's index (controlled carousels) and the slide count's source.
    std::shared_ptr<std::optional<kiv_core::element::reactive::Signal<std::optional<uint32_t>>>> index =
        std::make_shared<std::optional<kiv_core::element::reactive::Signal<std::optional<uint32_t>>>>();
    std::shared_ptr<std::optional<kiv_core::element::reactive::Signal<uint32_t>>> shown_slides =
        std::make_shared<std::optional<kiv_core::element::reactive::Signal<uint32_t>>>();

    kiv_core::element::builder::ElNode build(const Notes& notes) const;
    WidgetStageOptions stage() const;
};

// The slide whose start is at the viewport's start ("slide-2"), none when no slide is there.
std::optional<std::string> slide_in_view(const WidgetStage& stage, const Deck& deck);
// The slide whose colour shows in the middle of the viewport, as the window draws it now.
std::optional<std::string> slide_on_screen(WidgetStage& stage, const Deck& deck);
// Where each slide starts along the axis, relative to the viewport's start, in slide order.
std::string slide_starts(const WidgetStage& stage, const Deck& deck);

}  // namespace kiv_base::testing
