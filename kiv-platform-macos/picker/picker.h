#pragma once
// Image picks: an open panel for image files, then, on one of the host's workers, every chosen image
// read and handed on as it is or re-encoded as PNG or JPEG (scaled down to the request's longest side,
// turned upright) when the request wants that. The answer goes to node 1 as a pick event carrying the
// request's id. Main thread only, but for `picked_images` and `picked_image`.

#include "kiv-core/picker/picker.h"
#include "kiv-host/system/file_panels.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::picker {

// The file types the panel offers, in the panel's order.
inline constexpr std::array<std::string_view, 12> IMAGE_EXTENSIONS = {
    "jpg", "jpeg", "png", "gif", "webp", "heic", "heif", "avif", "tif", "tiff", "bmp", "jpe"};

// Shows the panel and answers with the picked images once they are read; dropped, unanswered, when
// no engine runs; an empty answer where no panel can be shown.
void pick_images(app::Shell& shell, uint32_t id, const kiv_core::picker::PickRequest& request);

// The panel of an image pick: image files only, several when the limit allows.
kiv_host::system::FilePanel image_panel(const kiv_core::picker::PickRequest& request);

// The pixel size a re-encoded image gets: at least 1 × 1, its longer side brought down to
// `max_dimension` (at least 1) keeping its proportions.
struct EncodedSize {
    uint32_t width = 0, height = 0;
    bool operator==(const EncodedSize&) const = default;
};
EncodedSize encoded_size(uint32_t width, uint32_t height, std::optional<uint32_t> max_dimension);

// The images of the first `limit` chosen paths, in order; a path that cannot be read, decoded or
// re-encoded, is larger than one picked file may be, or would take the pick past its total, is left
// out (a later path does not take its place). Runs on a worker.
std::vector<kiv_core::picker::PickedFile> picked_images(std::span<const std::string> paths,
                                                        const kiv_core::picker::PickRequest& request);
// One picked image from its bytes, as the request wants it; none when it has to be re-encoded and
// cannot be.
std::optional<kiv_core::picker::PickedFile> picked_image(std::string name, std::vector<uint8_t> bytes,
                                                         const kiv_core::picker::PickRequest& request);

}  // namespace kiv_platform_macos::picker
