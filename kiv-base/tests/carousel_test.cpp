// The carousel on the widget stage: slides, controls and dots, keys, scrolls and the events the
// owner sees.

#include "kiv-base/tests/carousel_stage.h"

#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <iostream>

#include <gtest/gtest.h>

namespace kiv_base::carousel {
namespace {

using kiv_base::testing::Deck;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
namespace key = kiv_host::window::key;

TEST(CarouselExplore, Listing) {
    Deck deck;
    WidgetStage stage([&](const Notes& notes) { return deck.build(notes); }, deck.stage());
    ASSERT_TRUE(stage.started());
    std::cout << stage.listing() << std::endl;
    ASSERT_TRUE(stage.click("next"));
    std::cout << stage.listing() << std::endl;
    for (auto& n : stage.notes()) std::cout << n << "\n";
    std::cout << "starts " << kiv_base::testing::slide_starts(stage, deck) << std::endl;
    stage.app().advance(kiv_core::time::Duration::from_millis(1000));
    std::cout << "starts " << kiv_base::testing::slide_starts(stage, deck) << std::endl;
    for (auto& n : stage.notes()) std::cout << n << "\n";
    stage.app().screenshot_to("/tmp/cz/explore.png");
}

}  // namespace
}  // namespace kiv_base::carousel
