// Hostile SVG documents through the decode function, as the image loader calls it: a blur as wide as
// a large raster is drawn at a raster that fits, elements by the hundred thousand are refused before
// the renderer holds them, and opacity groups over a large raster are drawn at a raster whose layers
// take their time's share. Each decode logs why, and the helper process that drew it (a helper of its
// own for each document) peaks within 256 MiB of resident memory.

#include "hostile_images_support.h"

#include "kiv-core/log/log.h"
#include "kiv-host/testing/sanitized.h"
#include "kiv-platform-macos/image/decode.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv_platform_macos::image {
namespace {

namespace hostile = kiv_platform_macos::testing::hostile;

TEST(SvgBudget, HostileDocumentsAreDrawnSmallerOrRefusedWithinTheHelpersMemory) {
    struct Expected {
        std::string error;       // empty: drawn
        int width, height;       // the raster drawn
        std::string logged;      // the line logged for the decode
    };
    // The reading stops once the elements read would not fit: the price is read off the whole text.
    const auto elements = [](int mib) {
        return fmt::format("holding the SVG's elements would take about {} MiB, over the 224 MiB a drawing may take", mib);
    };
    const Expected expected[] = {
        {"", 2709, 2709,
         "the SVG is drawn at 2709×2709 pixels instead of 4096×4096: at that size it would take about 513 MiB, over the "
         "224 MiB a drawing may take"},
        {elements(361), 0, 0, "the SVG is not drawn: " + elements(361)},
        {elements(576), 0, 0, "the SVG is not drawn: " + elements(576)},
        {"", 327, 327,
         "the SVG is drawn at 327×327 pixels instead of 2000×2000: at that size its layers would clear and composite about "
         "80004000000 pixels, over the 2147483648 a drawing may"},
    };
    const auto& cases = hostile::svg_cases();
    ASSERT_EQ(std::size(expected), cases.size());
    constexpr uint64_t MOST = kiv_host::testing::resident_budget(256ull << 20);
    for (size_t i = 0; i < cases.size(); ++i) {
        const hostile::HostileSvg& c = cases[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(c.name);
        kiv_core::log::Capture log;
        std::optional<tl::expected<Decoded, std::string>> decoded;
        const uint64_t peak = hostile::svg_helper_peak([&] { decoded = decode(ImageData::from(c.bytes), {c.longest, true}); });
        // The helper answered (it was not stopped) and stayed within its budget.
        ASSERT_GT(peak, 0u);
        EXPECT_LT(peak, MOST) << "peak " << (peak >> 20) << " MiB";
        ASSERT_TRUE(decoded);
        EXPECT_EQ(log.messages("kiv::image"), std::vector<std::string>{want.logged});
        if (!want.error.empty()) {
            ASSERT_FALSE(*decoded);
            EXPECT_EQ(decoded->error(), want.error);
            continue;
        }
        ASSERT_TRUE(*decoded) << decoded->error();
        const auto& picture = (*decoded)->picture;
        EXPECT_EQ(picture.first()->width(), want.width);
        EXPECT_EQ(picture.first()->height(), want.height);
        // The picture keeps its natural size: shown there, the smaller raster is scaled up.
        const Natural natural = (*decoded)->natural;
        EXPECT_EQ(natural.kind, Natural::Kind::Svg);
        EXPECT_GT(natural.svg_width, float(want.width));
    }
}

}  // namespace
}  // namespace kiv_platform_macos::image
