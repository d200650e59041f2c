#pragma once
// File and image picks: the requests that travel to the platform's open panel, the record of one
// picked file, and what every station does with picked files: reading them within limits, naming
// them, telling their media type, and deciding whether a picked image is re-encoded.

#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/image/data.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_core::file_dialog {
struct OpenDialog;
}

namespace kiv_core::picker {

// One file filter: a name to show and the extensions it admits (lower case, without dot or star).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

// What to do with picked images in formats that are not widely readable.
enum class PickFormat : uint8_t { Compatible, Current };

// How a picked image is handed on: its own bytes, or re-encoded.
enum class ImageEncoding : uint8_t { Keep, Png, Jpeg };

// An image pick.
class PickRequest {
public:
    uint32_t limit = 1;
    // The longest side an image keeps; larger images are scaled down.
    std::optional<geometry::DevicePixels> max_dimension;
    // JPEG quality from 0 to 1 for re-encoded images.
    std::optional<float> quality;
    PickFormat format = PickFormat::Compatible;

    // `quality`, else 0.9, within 0 to 1.
    float jpeg_quality() const;
    // Whether an image of this type and size is kept or re-encoded, and how.
    ImageEncoding needs_encoding(std::string_view mime, int32_t width, int32_t height) const;
    bool operator==(const PickRequest&) const = default;
};

// A document pick.
class FilePickRequest {
public:
    std::vector<FileFilter> filters;
    // How many files may be picked (1 to 100).
    uint32_t limit = 1;

    // The open panel that shows this pick.
    file_dialog::OpenDialog dialog() const;
    bool operator==(const FilePickRequest&) const = default;
};

// One picked file as it is answered.
class PickedFile {
public:
    std::string name;
    // The media type; empty while not known.
    std::string mime;
    std::optional<std::chrono::system_clock::time_point> modified;
    image::ImageData data;
    // An image's pixel size; 0 while not known.
    geometry::Size<geometry::DevicePixels> size;

    // A file of that name, type and bytes, filled in.
    static PickedFile make(std::string name, std::string mime, image::ImageData data);
    // Fills in the type (from the bytes, else the name), an image's size from its header, and a name
    // whose extension agrees with the type. A second pass changes nothing.
    void fill_in();
    // Field by field, the bytes by content.
    bool operator==(const PickedFile& o) const;
};

// A pick in flight.
struct Pick {
    std::variant<FilePickRequest, PickRequest> request;
    // The answer of the pick: the list cut to its limit and filled in.
    std::vector<PickedFile> finish(std::vector<PickedFile> files) const;
};

// The most bytes one picked document may have, and all of one pick's documents together.
inline constexpr uint64_t MAX_PICKED_FILE_BYTES = 536'870'912;
inline constexpr uint64_t MAX_PICK_BYTES = 536'870'912;

// Reads the first `limit` (at least one) of the chosen paths; a file that cannot be read, is larger
// than a document may be or would take the pick past its total is left out with a warning.
std::vector<PickedFile> read_picked_files(std::span<const std::string> paths, const FilePickRequest& request);
// The documents cut to the limit, named without directories and typed.
std::vector<PickedFile> finish_files(const FilePickRequest& request, std::vector<PickedFile> files);
// The images cut to the limit, each filled in.
std::vector<PickedFile> finish(const PickRequest& request, std::vector<PickedFile> files);

// The image type the bytes' header announces, if any.
std::optional<std::string_view> sniff(std::span<const uint8_t> bytes);
// The image type of a file name's extension, if any.
std::optional<std::string_view> mime_for_name(std::string_view name);
// The type of a file: its content first, then its name; "application/octet-stream" at worst.
std::string_view mime_for_file(std::string_view name, std::span<const uint8_t> bytes);
// The usual extension of an image type, if any.
std::optional<std::string_view> extension(std::string_view mime);
// A name for an image of this type whose extension agrees with the type.
std::string file_name(std::string_view name, std::string_view mime);

}  // namespace kiv_core::picker
