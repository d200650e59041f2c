#include "kiv-base/tests/carousel_stage.h"

#include "kiv-base/tests/controls_support.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_base::testing {

namespace {

namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using namespace kiv_base::carousel;

constexpr const char* COLOURS[] = {"#ef4444", "#f59e0b", "#10b981", "#3b82f6", "#8b5cf6", "#ec4899"};

builder::ElNode with_children(builder::ElNode element, std::vector<builder::ElNode> children) {
    for (auto& c : children) element.children.push_back(std::move(c));
    return element;
}

}  // namespace

kiv_core::element::builder::ElNode Deck::build(const Notes& notes) const {
    const bool horizontal = axis == Axis::Horizontal;
    CarouselProps props = CarouselProps::initial();
    if (controlled) {
        auto owned = reactive::Signal<std::optional<uint32_t>>::new_(controlled);
        *index = owned;
        props.index = Prop<std::optional<uint32_t>>(reactive::reactive_of<std::optional<uint32_t>>(owned));
    }
    props.default_index = Prop<uint32_t>(default_index);
    props.axis = Prop<Axis>(axis);
    props.looping = Prop<bool>(looping);
    props.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Pictures"));
    const auto count = reactive::Signal<uint32_t>::new_(slides);
    *shown_slides = count;
    const auto owned = *index;
    const bool takes = obey;

    std::vector<builder::ElNode> items;
    for (uint32_t i = 0; i < slides; ++i) {
        const float along = slide;
        const float across = depth;
        const bool h = horizontal;
        items.push_back(kiv_core::element::flow::when([count, i] { return i < count.get(); }, [i, along, across, h] {
            LabelledProps item = LabelledProps::initial();
            item.accessibility_label = Prop<std::optional<SharedString>>(SharedString(fmt::format("Slide {}", i + 1)));
            builder::ElNode element = ComponentElement<CarouselItem>(std::move(item)).into_element();
            builder::View face;
            std::move(face).test_id(fmt::format("slide-{}", i));
            std::move(face).app_class(SharedString(fmt::format("bg-[{}]", COLOURS[i % 6])));
            face.w(h ? along : across).h(h ? across : along);
            element.children.push_back(std::move(face).into_element());
            return element;
        }).into_element());
    }
    // The application sizes the track: as wide as the viewport, or as tall as it.
    builder::ElNode content = with_children(
        ComponentElement<CarouselContent>(CarouselContentProps::initial())
            .app_class(SharedString(horizontal ? fmt::format("w-[{}px]", viewport) : fmt::format("h-[{}px]", viewport)))
            .into_element(),
        std::move(items));

    std::vector<builder::ElNode> row;
    auto button = [](const char* id, const char* label, auto component) {
        LabelledProps p = LabelledProps::initial();
        p.accessibility_label = Prop<std::optional<SharedString>>(SharedString(label));
        using C = decltype(component);
        builder::ElNode element = ComponentElement<C>(std::move(p)).into_element();
        element.children.push_back(builder::View()
                                       .test_id(id)
                                       .app_class(SharedString("w-6 h-6 rounded-md bg-[#334155]"))
                                       .into_element());
        return element;
    };
    if (controls) row.push_back(button("prev", "Previous", CarouselPrevious{}));
    if (dots) {
        CarouselPaginationProps p = CarouselPaginationProps::initial();
        p.accessibility_label = Prop<std::optional<SharedString>>(SharedString("Pages"));
        if (indicator) p.indicator_class = Prop<std::optional<SharedString>>(SharedString("w-3 h-3 rounded-full bg-[#2563eb]"));
        std::vector<builder::ElNode> marks;
        for (uint32_t i = 0; i < slides; ++i) {
            CarouselPaginationItemProps d = CarouselPaginationItemProps::initial();
            d.index = Prop<uint32_t>(i);
            d.selected_style = Prop<builder::Style>(style_of(R"({"backgroundColor": "transparent"})"));
            d.accessibility_label = Prop<std::optional<SharedString>>(SharedString(fmt::format("Page {}", i + 1)));
            // The dot draws itself; while selected it clears, and the indicator under it shows.
            builder::ElNode element = ComponentElement<CarouselPaginationItem>(std::move(d))
                                          .app_class(SharedString("rounded-full bg-[#cbd5e1]"))
                                          .into_element();
            element.children.push_back(builder::View().test_id(fmt::format("dot-{}", i)).w(12).h(12).into_element());
            marks.push_back(std::move(element));
        }
        builder::ElNode pagination = with_children(
            ComponentElement<CarouselPagination>(std::move(p)).into_element(),
            {with_children(builder::View().app_class(SharedString("flex-row gap-2 items-center")).into_element(),
                           std::move(marks))});
        row.push_back(std::move(pagination));
    }
    if (controls) row.push_back(button("next", "Next", CarouselNext{}));

    builder::ElNode bar =
        with_children(builder::View().app_class(SharedString("flex-row gap-3 items-center mt-2")).into_element(),
                      std::move(row));
    builder::View frame;
    frame = horizontal ? std::move(frame).w(viewport) : std::move(frame).w(depth);
    builder::ElNode sized = with_children(
        std::move(frame).app_class(SharedString("flex-col")).into_element(),
        {std::move(content)});
    builder::ElNode carousel =
        ComponentElement<Carousel>(std::move(props))
            .on_event(builder::into_listener<CarouselEvent>([notes, owned, takes](const CarouselEvent& e) {
                std::string line(e.name());
                if (e.kind == CarouselEvent::Kind::Change) {
                    line += fmt::format(":{}", e.index);
                    if (owned && takes) owned->set(e.index);
                }
                notes.add(line);
            }))
            .into_element();
    carousel.children.push_back(std::move(sized));
    carousel.children.push_back(std::move(bar));
    // Something to take focus after the carousel.
    builder::ElNode outside =
        builder::View().test_id("outside").focusable(true).app_class(SharedString("w-3 h-3")).into_element();
    return with_children(builder::View().app_class(SharedString("flex-row gap-2")).into_element(),
                         {std::move(carousel), std::move(outside)});
}

WidgetStageOptions Deck::stage() const {
    const bool horizontal = axis == Axis::Horizontal;
    return WidgetStageOptions{.width = (horizontal ? viewport : depth) + 200, .height = (horizontal ? depth : viewport) + 80};
}

std::optional<std::string> slide_in_view(const WidgetStage& stage, const Deck& deck) {
    for (uint32_t i = 0; i < deck.slides; ++i) {
        const auto v = stage.view(fmt::format("slide-{}", i));
        if (!v) continue;
        const double start = deck.axis == Axis::Horizontal ? v->frame.x : v->frame.y;
        if (std::fabs(start - 16) < 0.5) return fmt::format("slide-{}", i);
    }
    return std::nullopt;
}

std::optional<std::string> slide_on_screen(WidgetStage& stage, const Deck& deck) {
    const auto image = stage.screenshot();
    const WidgetStageOptions size = deck.stage();
    const double scale = double(image->width()) / size.width;
    const bool horizontal = deck.axis == Axis::Horizontal;
    const float x = 16 + (horizontal ? deck.viewport : deck.depth) / 2;
    const float y = 16 + (horizontal ? deck.depth : deck.viewport) / 2;
    const uint32_t pixel = image->pixel(int(x * scale), int(y * scale)) & 0xffffffu;
    for (uint32_t i = 0; i < deck.slides; ++i)
        if (pixel == uint32_t(std::stoul(std::string(COLOURS[i % 6]).substr(1), nullptr, 16)))
            return fmt::format("slide-{}", i);
    return std::nullopt;
}

std::string slide_starts(const WidgetStage& stage, const Deck& deck) {
    std::string out;
    for (uint32_t i = 0; i < deck.slides; ++i) {
        const auto v = stage.view(fmt::format("slide-{}", i));
        if (!out.empty()) out += ' ';
        if (!v) {
            out += '-';
            continue;
        }
        out += fmt::format("{}", (deck.axis == Axis::Horizontal ? v->frame.x : v->frame.y) - 16);
    }
    return out;
}

}  // namespace kiv_base::testing
