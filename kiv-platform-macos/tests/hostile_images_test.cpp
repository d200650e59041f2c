// Hostile pictures, made here at test time: a few bytes or kilobytes each that declare huge sizes, long
// animations or turned JPEGs. Each is decoded three ways, as applications reach the decoder: the decode
// function alone at the natural size, a 64-point thumbnail in an image view (through the loader and the
// decoded-image cache), and an image view showing the natural size. Every run stays under the image
// memory budget in the process's own peak resident memory (the kernel's high-water mark, reset before
// each run), and pictures that cannot fit are refused with the budget's message before their pixels
// exist.
#include "hostile_images_support.h"
#include "surface_support.h"

#include "kiv-core/image/memory.h"
#include "kiv-core/log/log.h"
#include "kiv-host/testing/sanitized.h"
#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/image_view.h"
#include "kiv-platform-macos/image/loader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace image = kiv_platform_macos::image;
namespace loader = kiv_platform_macos::image::loader;
namespace item = kiv_core::mount::item;
namespace hostile = kiv_platform_macos::testing::hostile;
namespace fs = std::filesystem;
using kiv_core::ops::EventKind;
using kiv_core::ops::ImageSource;
using kiv_platform_macos::testing::TestSurface;

namespace {

std::string hostile_budget_error(uint32_t w, uint32_t h) {
    const uint64_t limit = kiv_core::image::memory::budget()->limit();
    return fmt::format("the image does not fit in the image memory budget: {}×{} pixels take {} bytes (at most {})", w,
                       h, uint64_t(w) * h * 8, limit);
}

// How a decode is asked for.
enum class HostileMode { Direct, Thumbnail, Natural };

const char* hostile_mode_name(HostileMode m) {
    switch (m) {
    case HostileMode::Direct: return "direct decode";
    case HostileMode::Thumbnail: return "64-point thumbnail";
    default: return "natural size";
    }
}

// What a run gives: the picture's first frame size and frame count, or the error.
struct HostileOutcome {
    std::string error;
    int width = 0, height = 0;
    size_t frames = 0;
    uint64_t peak = 0;  // bytes the resident set rose above where it stood
};

// How far the high-water mark rose above `before`, read once: the engine's threads can still
// raise it between two reads, and a second read above the first wrapped the difference around.
uint64_t rise_above(uint64_t before) {
    const uint64_t high = hostile::status_bytes("VmHWM:");
    return high - std::min(before, high);
}

struct HostileImageDir {
    fs::path dir = fs::temp_directory_path() / ("kiv-hostile-images-" + std::to_string(::getpid()));
    HostileImageDir() { fs::create_directories(dir); }
    ~HostileImageDir() { fs::remove_all(dir); }
};

kiv_core::mount::EventSet hostile_events() {
    kiv_core::mount::EventSet set;
    for (auto kind : {EventKind::Load, EventKind::Error, EventKind::LoadEnd}) set.set(kind, true);
    return set;
}

// Shows asset:/name in a 64-point image view, fitted (contain) or at its natural size (none), until it
// has loaded or failed.
HostileOutcome hostile_view(const HostileImageDir& assets, const std::string& name, bool natural) {
    auto s = TestSurface::make(200, 200);
    s->images.context.asset_base = loader::asset_base(image::AssetBase::directory(assets.dir));
    loader::Images::shared().clear();
    hostile::reset_peak();
    const uint64_t before = hostile::status_bytes("VmRSS:");
    kiv_core::mount::MountBatch batch;
    const uint32_t id = 9;
    batch.items.push_back(item::Create{id, 2, kiv_core::ops::Tag::Image});
    batch.items.push_back(item::Insert{std::nullopt, 1, id});
    batch.items.push_back(item::Listeners{hostile_events(), id});
    item::Frame frame;
    frame.id = id;
    frame.width = 64, frame.height = 64;
    batch.items.push_back(frame);
    item::Image props;
    props.id = id;
    props.source = ImageSource::of("asset:/" + name);
    props.object_fit = natural ? 3 : 1;  // none, contain
    batch.items.push_back(props);
    s->apply(batch);
    auto ended = [&] { return std::count(s->events.begin(), s->events.end(), std::pair{id, EventKind::LoadEnd}) > 0; };
    s->on_event = [&] {
        if (ended()) s->host.loop().stop();
    };
    if (!ended()) s->host.loop().run();
    s->on_event = nullptr;
    HostileOutcome out;
    out.peak = rise_above(before);
    for (size_t i = 0; i < s->events.size(); ++i) {
        if (s->events[i] != std::pair{id, EventKind::Error}) continue;
        const auto* m = s->payloads[i].get_if<kiv_core::ops::payload::Message>();
        out.error = m ? m->message : "(no message)";
    }
    if (out.error.empty()) {
        auto st = s->view(id)->state().parts().image;
        if (st && st->picture) {
            out.width = st->picture->first()->width();
            out.height = st->picture->first()->height();
            out.frames = st->picture->frame_count();
        }
    }
    loader::Loader::shared().wait_idle();
    loader::Images::shared().clear();
    return out;
}

HostileOutcome hostile_direct(const hostile::Bytes& bytes) {
    hostile::reset_peak();
    const uint64_t before = hostile::status_bytes("VmRSS:");
    HostileOutcome out;
    {
        auto d = image::decode(image::ImageData::from(bytes), {0, false});
        if (!d) {
            out.error = d.error();
        } else {
            out.width = d->picture.first()->width();
            out.height = d->picture.first()->height();
            out.frames = d->picture.frame_count();
        }
    }
    out.peak = rise_above(before);
    return out;
}

}  // namespace

TEST(HostileImages, EveryDecodeStaysWithinTheImageMemoryBudget) {
    const uint64_t limit = kiv_core::image::memory::budget()->limit();
    ASSERT_TRUE(hostile::peak_resettable()) << "the kernel's high-water mark cannot be reset here";
    HostileImageDir assets;
    const std::string too_large = "the image is too large: 60000×60000 pixels";
    int n = 0;
    for (const hostile::HostileCase& c : hostile::cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(c.bytes.size(), c.most_bytes);
        // A name of its own: the loader remembers what it read under each.
        const std::string name = "case-" + std::to_string(n++);
        std::ofstream(assets.dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        for (HostileMode mode : {HostileMode::Direct, HostileMode::Thumbnail, HostileMode::Natural}) {
            SCOPED_TRACE(hostile_mode_name(mode));
            const HostileOutcome got = mode == HostileMode::Direct ? hostile_direct(c.bytes)
                                                                   : hostile_view(assets, name, mode == HostileMode::Natural);
            EXPECT_LT(got.peak, limit) << "peak " << got.peak / 1048576 << " MiB";
            std::printf("%-50s %-20s %4llu MiB  %s\n", c.name.c_str(), hostile_mode_name(mode),
                        (unsigned long long)(got.peak >> 20), got.error.empty() ? "decoded" : got.error.c_str());
            const bool small = mode == HostileMode::Thumbnail;
            const std::string& wanted = small ? c.thumbnail_error : c.natural_error;
            const std::string expected = wanted == hostile::BUDGET ? hostile_budget_error(c.width, c.height)
                                         : wanted == hostile::TOO_LARGE ? too_large
                                                                        : wanted;
            if (!expected.empty()) {
                EXPECT_EQ(got.error.substr(0, expected.size()), expected);
                continue;
            }
            ASSERT_EQ(got.error, "");
            if (small) {
                // Contained in 64 points, decoded at 64 pixels on the longer side.
                EXPECT_EQ(std::max(got.width, got.height), 64);
            } else {
                EXPECT_EQ(got.width, int(c.width));
                EXPECT_EQ(got.height, int(c.height));
            }
            EXPECT_EQ(got.frames, small ? c.thumbnail_frames : c.natural_frames);
        }
    }
}

// The hostile SVG documents shown in an image view at their natural size, the loader decoding them
// on its own threads: each is drawn at a raster that fits or refused with its price, the reason is
// logged, and the helper that drew it peaks within 256 MiB.
TEST(HostileImages, SvgDocumentsInAnImageViewStayWithinTheHelpersBudget) {
    struct Shown {
        std::string error;  // empty: shown
        int width, height;  // the raster shown
        std::string logged;
    };
    const auto elements = [](int mib) {
        return fmt::format("holding the SVG's elements would take about {} MiB, over the 224 MiB a drawing may take", mib);
    };
    const Shown expected[] = {
        {"", 2709, 2709,
         "the SVG is drawn at 2709×2709 pixels instead of 4096×4096: at that size it would take about 513 MiB, over the "
         "224 MiB a drawing may take"},
        {elements(361), 0, 0, "the SVG is not drawn: " + elements(361)},
        {elements(576), 0, 0, "the SVG is not drawn: " + elements(576)},
        // The view asks for its raster in steps: 2048 pixels for a document of 2000 points.
        {"", 327, 327,
         "the SVG is drawn at 327×327 pixels instead of 2048×2048: at that size its layers would clear and composite about "
         "83890274304 pixels, over the 2147483648 a drawing may"},
    };
    const auto& cases = hostile::svg_cases();
    ASSERT_EQ(std::size(expected), cases.size());
    HostileImageDir assets;
    for (size_t i = 0; i < cases.size(); ++i) {
        const hostile::HostileSvg& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string name = "document-" + std::to_string(i) + ".svg";
        std::ofstream(assets.dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        kiv_core::log::Capture log;
        hostile::reset_svg_helper_peaks();
        const HostileOutcome got = hostile_view(assets, name, true);
        const uint64_t peak = hostile::svg_helpers_peak();
        std::printf("%-50s %4llu MiB (helper)  %s\n", c.name.c_str(), (unsigned long long)(peak >> 20),
                    got.error.empty() ? "shown" : got.error.c_str());
        EXPECT_GT(peak, 0u);
        EXPECT_LT(peak, kiv_host::testing::resident_budget(256ull << 20)) << "peak " << (peak >> 20) << " MiB";
        const auto lines = log.messages("kiv::image");
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected[i].logged), lines.end()) << ::testing::PrintToString(lines);
        EXPECT_EQ(got.error, expected[i].error);
        EXPECT_EQ(got.width, expected[i].width);
        EXPECT_EQ(got.height, expected[i].height);
    }
}
