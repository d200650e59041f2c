#pragma once
// SVG documents as images: whether bytes are one (plain or gzip-compressed), the checks a document
// passes before anything draws it (size once inflated, UTF-8, XML without network, external DTDs or
// entities, nodes, nesting and text), the document a renderer may be given (embedded images only from
// data: URLs, no other outside references, a one-sided size completed from the view box), the raster
// size for a wanted size, and the errors of all of it.

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::svg {

// Documents larger than this, counted after gzip inflation, are refused.
inline constexpr uint64_t MAX_DOCUMENT = 16ull << 20;
// The longest raster side, and the most pixels of one raster.
inline constexpr uint32_t MAX_SIDE = 8192;
inline constexpr uint64_t MAX_RASTER_PIXELS = 16777216;
// What the scan of a document allows.
inline constexpr uint64_t MAX_TEXT = 65536;
inline constexpr uint64_t MAX_NODES = 1000000;
inline constexpr uint32_t MAX_DEPTH = 1024;
inline constexpr uint64_t MAX_LAYER_PIXELS = 67108864;
// How long a helper may draw before it is stopped.
inline constexpr uint32_t DRAW_TIMEOUT_MS = 2000;

struct Error {
    enum class Kind : uint8_t {
        Invalid,
        TooLarge,
        TooMuchText,
        NoArea,
        EmptyRaster,
        TooManyLayerPixels,
        TooComplex,
        Panicked,
        TimedOut,
    };
    Kind kind = Kind::Invalid;
    std::string detail;   // Invalid
    uint64_t pixels = 0;  // TooManyLayerPixels

    static Error invalid(std::string why) { return {Kind::Invalid, std::move(why), 0}; }
    static Error of(Kind kind) { return {kind, {}, 0}; }
    // The text callers log or report.
    std::string message() const;
    bool operator==(const Error&) const = default;
};

// Whether the bytes are an SVG document: after a byte-order mark, white space, processing
// instructions, comments and a document type declaration, an "svg" start tag. Gzip data is judged on
// its first 4,096 inflated bytes.
bool sniff(std::span<const uint8_t> bytes);

// What the layer estimate of a document needs, found on the one reading of it: its nodes, their
// deepest nesting, the most layers any node is drawn inside, and each embedded picture with the
// layers it is drawn inside and the pixels it holds once decoded.
struct LayerFacts {
    uint64_t nodes = 0;
    uint32_t depth = 0;
    uint64_t most_held = 1;
    std::vector<std::pair<uint64_t, double>> images;
};

// A document that passed every check, written out again for a renderer.
struct Document {
    std::string text;
    bool has_text = false;
    LayerFacts layers;
};

// Sets up the process's XML reading as documents here need it: nothing outside a document is ever
// loaded, by any reader in the process, documents may nest deeper than the reader's default (up to
// twice the scan's limit, which is then met first), and the reader prints nothing on the calling
// thread. `prepare` does so itself; a renderer reading a document's text before or beside `prepare`
// calls it first on its own thread.
void init_reader();

// Inflates, checks and cleans a document: TooLarge, Invalid ("malformed gzip data", "not UTF-8", the
// XML reader's message), TooComplex or TooMuchText.
tl::expected<Document, Error> prepare(std::span<const uint8_t> bytes);

// The pixel size of a raster of a document of natural size `width` × `height` with its longer side
// `size` pixels: sides at most `largest`, and at most 16,777,216 pixels in all. EmptyRaster when size
// is not above 0; NoArea when the document has no area.
tl::expected<std::pair<uint32_t, uint32_t>, Error> raster_size(float width, float height, float size,
                                                               uint32_t largest = MAX_SIDE);

// The integer pixel size reported for a natural size: rounded, at least 1, at most 2,147,483,647;
// 0 for a side that is not a number.
std::pair<uint32_t, uint32_t> reported_size(float width, float height);

// The estimated peak of layer pixels held at once while drawing the document at `width` × `height`
// pixels, each layer box counted as the whole raster; TooComplex past the node or nesting limits.
// Worked out from what `prepare` found: the document is not read again.
tl::expected<uint64_t, Error> layer_pixels(const Document& document, uint32_t width, uint32_t height);

}  // namespace kiv_core::svg
