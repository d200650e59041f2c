// The pickers' lists of the UI set "kiv/base": the date and time pickers, the colour picker, the
// emoji picker, the carousel and the tree.

#include "kiv-base/calendar/calendar.h"
#include "kiv-base/carousel/carousel.h"
#include "kiv-base/color_picker/color_picker.h"
#include "kiv-base/date_picker/date_picker.h"
#include "kiv-base/emoji_picker/emoji_picker.h"
#include "kiv-base/lib/registering.h"
#include "kiv-base/time_field/time_field.h"
#include "kiv-base/tree/tree.h"

namespace kiv_base::parts {

namespace {

using namespace registering;

// The pickers; the calendar and the date picker take their places before the time field.
constexpr Registration PICKERS[] = {
    component<calendar::Calendar>(),
    component<date_picker::DatePicker>(),
    component<time_field::TimeField>(),
};

// The colour picker: the root, then its parts.
constexpr Registration COLOR_PICKER[] = {
    component<color_picker::ColorPicker>(),  component<color_picker::ColorArea>(),
    component<color_picker::ColorSlider>(),  component<color_picker::ColorField>(),
    component<color_picker::ColorSwatch>(),  component<color_picker::ColorEyeDropper>(),
};

// The emoji picker.
constexpr Registration EMOJI_PICKER[] = {
    component<emoji_picker::EmojiPicker>(),
};

// The carousel family: the root, its track and slides, its controls, its pagination and dots.
constexpr Registration CAROUSEL[] = {
    component<carousel::Carousel>(),           component<carousel::CarouselContent>(),
    component<carousel::CarouselItem>(),       component<carousel::CarouselPrevious>(),
    component<carousel::CarouselNext>(),       component<carousel::CarouselPagination>(),
    component<carousel::CarouselPaginationItem>(),
};

// The expandable hierarchical list.
constexpr Registration TREE[] = {
    component<tree::Tree>(),
};

}  // namespace

std::span<const Registration> pickers_registrations() { return PICKERS; }

Registry pickers(Registry set) { return registering::run(std::move(set), PICKERS); }

std::span<const Registration> color_picker_registrations() { return COLOR_PICKER; }

Registry color_picker(Registry set) { return registering::run(std::move(set), COLOR_PICKER); }

std::span<const Registration> emoji_picker_registrations() { return EMOJI_PICKER; }

Registry emoji_picker(Registry set) { return registering::run(std::move(set), EMOJI_PICKER); }

std::span<const Registration> carousel_registrations() { return CAROUSEL; }

Registry carousel(Registry set) { return registering::run(std::move(set), CAROUSEL); }

std::span<const Registration> tree_registrations() { return TREE; }

Registry tree(Registry set) { return registering::run(std::move(set), TREE); }

}  // namespace kiv_base::parts
