#include "kiv-host/testing/pixel_diff.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kiv_host::testing {

namespace {

std::filesystem::path source_dir() {
    const char* dir = std::getenv("KIV_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

std::string stem_of(const std::string& name) {
    std::string out = std::filesystem::path(name).stem().string();
    return out.empty() ? "image" : out;
}

// Failure copies go beside the test program, in the build tree, wherever the test is run from:
// never into the source tree.
std::filesystem::path failure_dir() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto base = !ec && program.has_parent_path() ? program.parent_path() : std::filesystem::current_path();
    return base / "screenshot-failures";
}

bool updating() {
    const char* v = std::getenv("KIV_UPDATE_REFERENCES");
    return v && std::string(v) == "1";
}

}  // namespace

namespace {

ImageMatch compare_pixels(const canvas::Image& actual, const canvas::Image& expected, const std::string& name,
                          Tolerance tolerance, bool keep_failure) {
    actual.flush();
    expected.flush();
    const auto dir = failure_dir();
    const std::string stem = stem_of(name);
    auto write_failure = [&](const std::string& why, const canvas::Image* diff) {
        if (!keep_failure) return ImageMatch{false, why};
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const auto actual_path = dir / (stem + ".actual.png");
        std::string message = why + fmt::format("; actual image: {}", actual_path.string());
        (void)actual.write_png(actual_path.string());
        if (diff) {
            const auto diff_path = dir / (stem + ".diff.png");
            (void)diff->write_png(diff_path.string());
            message += fmt::format("; difference image: {}", diff_path.string());
        }
        return ImageMatch{false, message};
    };
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        return write_failure(
            fmt::format("{}: the image is {}x{} pixels, the reference {}x{}", name, actual.width(),
                        actual.height(), expected.width(), expected.height()),
            nullptr);
    }
    const int w = actual.width(), h = actual.height();
    canvas::Image diff(w, h);
    size_t over = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t a = actual.pixel(x, y), e = expected.pixel(x, y);
            int d = 0;
            for (int c = 0; c < 32; c += 8)
                d = std::max(d, std::abs(int((a >> c) & 255) - int((e >> c) & 255)));
            worst = std::max(worst, d);
            if (d > tolerance.channel) {
                ++over;
                diff.set_pixel(x, y, 0xffff0000u);  // red where they differ
            } else {
                // A faint copy of the picture where they agree, for orientation.
                const uint32_t g = (((a >> 16) & 255) + ((a >> 8) & 255) + (a & 255)) / 3 / 4 + 160;
                diff.set_pixel(x, y, 0xff000000u | (g << 16) | (g << 8) | g);
            }
        }
    }
    diff.mark_dirty();
    const double share = (w > 0 && h > 0) ? double(over) / double(size_t(w) * size_t(h)) : 0;
    if (over == 0 || share <= tolerance.pixel_share) return ImageMatch{true, {}};
    return write_failure(fmt::format("{}: {} of {} pixels differ by more than {} (largest difference {})",
                                     name, over, size_t(w) * size_t(h), tolerance.channel, worst),
                         &diff);
}

}  // namespace

ImageMatch compare_images(const canvas::Image& actual, const canvas::Image& expected, const std::string& name,
                          Tolerance tolerance) {
    return compare_pixels(actual, expected, name, tolerance, true);
}

bool images_match(const canvas::Image& actual, const canvas::Image& expected, Tolerance tolerance) {
    return compare_pixels(actual, expected, "image", tolerance, false).ok;
}

ImageMatch compare_to_reference(const canvas::Image& actual, const std::string& reference,
                                Tolerance tolerance) {
    const auto path = source_dir() / reference;
    auto expected = canvas::Image::read_png(path.string());
    if (updating()) {
        if (!expected || !compare_images(actual, **expected, reference, tolerance)) {
            std::filesystem::create_directories(path.parent_path());
            auto written = actual.write_png(path.string());
            if (!written) return ImageMatch{false, written.error()};
            return ImageMatch{true, "reference written: " + path.string()};
        }
        return ImageMatch{true, {}};
    }
    if (!expected) {
        canvas::Image empty(0, 0);
        auto result = compare_images(actual, empty, reference, tolerance);
        result.message = expected.error() + " (set KIV_UPDATE_REFERENCES=1 to make it); " + result.message;
        return result;
    }
    return compare_images(actual, **expected, reference, tolerance);
}

}  // namespace kiv_host::testing
