#include "kiv-platform-macos/picker/picker.h"

#include "kiv-core/log/log.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"
#include "kiv-host/loop/background.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/image/decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace kiv_platform_macos::picker {

namespace {

namespace core_picker = kiv_core::picker;
using core_picker::ImageEncoding;
using core_picker::PickedFile;
using core_picker::PickRequest;
using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;

constexpr std::string_view TARGET = "kiv_platform_macos::picker";

void answer(app::Shell& shell, uint32_t id, std::vector<PickedFile> files) {
    shell.link().event(1, EventKind::Pick, EventPayload(kiv_core::ops::payload::Pick{id, std::move(files)}));
}

// The part of the path after its last "/".
std::string file_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}

// Compresses rows of RGB into `out` (a buffer of malloc's that the caller frees); false on failure.
// Holds nothing that needs a destructor, so that a jump out of the library leaves nothing behind.
bool compress_rgb(const uint8_t* rgb, uint32_t width, uint32_t height, int quality, unsigned char** out,
                  unsigned long* size) {
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpeg_failed;
    errors.base.output_message = jpeg_quiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(rgb + size_t(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The image as JPEG at `quality` (0 to 1); its transparency is dropped, its colours kept.
std::optional<std::vector<uint8_t>> encode_jpeg(const kiv_host::canvas::Image& image, float quality) {
    const auto width = uint32_t(image.width()), height = uint32_t(image.height());
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    image.flush();
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* row = image.row(int(y));
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint8_t* o = &rgb[(size_t(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
                o[c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
            }
        }
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int q = int(std::lround(std::clamp(quality, 0.0f, 1.0f) * 100));
    const bool made = compress_rgb(rgb.data(), width, height, std::max(q, 1), &out, &size);
    std::optional<std::vector<uint8_t>> bytes;
    if (made && out) bytes.emplace(out, out + size);
    std::free(out);
    return bytes;
}

// The whole file, or none when it cannot be read in one piece.
std::optional<std::vector<uint8_t>> read_file(const std::filesystem::path& file, uint64_t length) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(length);
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length)) ||
        in.peek() != std::ifstream::traits_type::eof())
        return std::nullopt;
    return bytes;
}

}  // namespace

kiv_host::system::FilePanel image_panel(const PickRequest& request) {
    kiv_host::system::FilePanel panel;
    panel.kind = kiv_host::system::FilePanel::Kind::Open;
    panel.multiple = request.limit > 1;
    panel.extensions.assign(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end());
    return panel;
}

EncodedSize encoded_size(uint32_t width, uint32_t height, std::optional<uint32_t> max_dimension) {
    EncodedSize size{std::max(width, 1u), std::max(height, 1u)};
    if (!max_dimension) return size;
    const double m = std::max(*max_dimension, 1u);
    const double longest = std::max(size.width, size.height);
    if (longest <= m) return size;
    const auto scaled = [&](uint32_t side) { return uint32_t(std::max(1.0, std::round(side * m / longest))); };
    return {scaled(size.width), scaled(size.height)};
}

std::optional<PickedFile> picked_image(std::string name, std::vector<uint8_t> bytes, const PickRequest& request) {
    const std::string mime(core_picker::sniff(bytes).value_or("application/octet-stream"));
    const auto source = image::source_size(bytes);
    const ImageEncoding encoding = request.needs_encoding(mime, int32_t(std::min<uint32_t>(source.width, INT32_MAX)),
                                                          int32_t(std::min<uint32_t>(source.height, INT32_MAX)));
    if (encoding == ImageEncoding::Keep) {
        PickedFile kept = PickedFile::make(std::move(name), mime, kiv_core::image::ImageData::from(std::move(bytes)));
        kept.size = {kiv_core::geometry::DevicePixels(int32_t(std::min<uint32_t>(source.width, INT32_MAX))),
                     kiv_core::geometry::DevicePixels(int32_t(std::min<uint32_t>(source.height, INT32_MAX)))};
        return kept;
    }
    std::optional<uint32_t> limit;
    if (request.max_dimension) limit = uint32_t(std::max(request.max_dimension->value, 0));
    const EncodedSize target = encoded_size(source.width, source.height, limit);
    // Decoded straight to the target size, turned upright.
    auto decoded = image::decode(image::ImageData::from(std::move(bytes)),
                                 image::Target{std::max({target.width, target.height, 1u}), true});
    if (!decoded || decoded->picture.frame_count() == 0) return std::nullopt;
    const kiv_host::canvas::Image& picture = *decoded->picture.first();
    std::optional<std::vector<uint8_t>> encoded;
    std::string type;
    if (encoding == ImageEncoding::Png) {
        auto png = picture.encode_png();
        if (png) encoded = std::move(*png);
        type = "image/png";
    } else {
        encoded = encode_jpeg(picture, request.jpeg_quality());
        type = "image/jpeg";
    }
    if (!encoded) return std::nullopt;
    PickedFile out = PickedFile::make(std::move(name), type, kiv_core::image::ImageData::from(std::move(*encoded)));
    out.size = {kiv_core::geometry::DevicePixels(picture.width()), kiv_core::geometry::DevicePixels(picture.height())};
    return out;
}

std::vector<PickedFile> picked_images(std::span<const std::string> paths, const PickRequest& request) {
    std::vector<PickedFile> out;
    uint64_t total = 0;
    for (const std::string& path : paths.first(std::min<size_t>(paths.size(), std::max<uint32_t>(request.limit, 1)))) {
        std::error_code error;
        const std::filesystem::path file(path);
        const auto status = std::filesystem::status(file, error);
        const uint64_t length = error ? 0 : std::filesystem::file_size(file, error);
        if (error || !std::filesystem::is_regular_file(status)) continue;
        if (length > core_picker::MAX_PICKED_FILE_BYTES) {
            kiv_core::log::warn(TARGET, "the picked {} is left out: larger than {} bytes", path,
                                core_picker::MAX_PICKED_FILE_BYTES);
            continue;
        }
        if (total + length > core_picker::MAX_PICK_BYTES) {
            kiv_core::log::warn(TARGET, "the picked {} is left out: the pick would pass {} bytes in all", path,
                                core_picker::MAX_PICK_BYTES);
            continue;
        }
        auto bytes = read_file(file, length);
        if (!bytes) continue;
        total += length;
        auto picked = picked_image(file_name_of(path), std::move(*bytes), request);
        if (!picked) continue;
        const auto written = std::filesystem::last_write_time(file, error);
        if (!error)
            picked->modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(written));
        out.push_back(std::move(*picked));
    }
    return out;
}

void pick_images(app::Shell& shell, uint32_t id, const PickRequest& request) {
    if (!shell.link().engine_running()) return;
    auto* panels = shell.services().file_panels;
    if (!panels) return answer(shell, id, {});
    std::optional<kiv_host::system::PanelWindow> window;
    if (auto* w = shell.windows().panel_window()) window = w->id();
    panels->begin(window, image_panel(request),
                  [weak = shell.weak_from_this(), id, request](std::optional<std::vector<std::string>> chosen) {
                      auto shell = weak.lock();
                      if (!shell) return;
                      std::vector<std::string> paths;
                      if (chosen)
                          for (auto& p : *chosen)
                              if (!p.empty()) paths.push_back(std::move(p));
                      if (paths.empty()) return answer(*shell, id, {});
                      auto& loop = shell->services().host.run_loop();
                      // Image bytes are read, decoded and encoded by a worker, never on the main thread.
                      shell->services().host.background().spawn(
                          [weak, &loop, id, request, paths = std::move(paths)] {
                              auto files = std::make_shared<std::vector<PickedFile>>(picked_images(paths, request));
                              loop.post([weak, id, files] {
                                  if (auto s = weak.lock()) answer(*s, id, std::move(*files));
                              });
                          });
                  });
}

}  // namespace kiv_platform_macos::picker
