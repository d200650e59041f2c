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
#include <string_view>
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
// What one drawing may take of its helper's memory, all told: the renderer's element tree (and the
// checking reader's, held beside it while both read), the raster, its layers and filter surfaces,
// and the embedded pictures once decoded. The 32 MiB left of 256 are for what a helper holds of its own.
inline constexpr uint64_t MAX_DRAW_BYTES = 224ull << 20;
// What the layers of one drawing may cost in time: the pixels of layers cleared and composited, each
// layer as large as the raster (about a second's work at 0.2 ns a pixel, minus the document's reading).
inline constexpr uint64_t MAX_LAYER_WORK = 2ull << 30;

struct Error {
    enum class Kind : uint8_t {
        Invalid,
        TooLarge,
        TooMuchText,
        NoArea,
        EmptyRaster,
        TooManyLayerPixels,
        TooComplex,
        TooManyElements,
        OverDrawBudget,
        Panicked,
        TimedOut,
    };
    Kind kind = Kind::Invalid;
    std::string detail;   // Invalid
    uint64_t pixels = 0;  // TooManyLayerPixels
    uint64_t bytes = 0;   // TooManyElements, OverDrawBudget

    static Error invalid(std::string why) { return {Kind::Invalid, std::move(why), 0, 0}; }
    static Error of(Kind kind) { return {kind, {}, 0, 0}; }
    // The text callers log or report.
    std::string message() const;
    bool operator==(const Error&) const = default;
};

// Whether the bytes are an SVG document: after a byte-order mark, white space, processing
// instructions, comments and a document type declaration, an "svg" start tag. Gzip data is judged on
// its first 4,096 inflated bytes.
bool sniff(std::span<const uint8_t> bytes);

// What the layer estimate and the drawing's price need, found on the one reading of a document: its
// nodes, their deepest nesting, the most layers any node is drawn inside, and each embedded picture
// with the layers it is drawn inside and the pixels it holds once decoded; for the price, its
// elements, their attributes, its other nodes and its size, the most raster-sized surfaces held at
// once (the raster itself, group layers, filters' inputs, results and scratch) and the work of every
// layer drawn through, in quarters of a raster's pixels composited once.
struct LayerFacts {
    uint64_t nodes = 0;
    uint32_t depth = 0;
    uint64_t most_held = 1;
    std::vector<std::pair<uint64_t, double>> images;
    uint64_t elements = 0, attributes = 0, bytes = 0;
    uint64_t most_surfaces = 1;
    uint64_t layer_work = 0;
};

// What holding a document's element tree costs a helper, in bytes: the renderer's tree and the
// checking reader's, per element, attribute and other node, and the copies of its text.
uint64_t tree_bytes(uint64_t elements, uint64_t attributes, uint64_t other_nodes, uint64_t text_bytes);
// The same price read off a document's text without reading it as XML: every start tag an element,
// every "=" an attribute (no fewer than it has, no more than its text allows).
uint64_t rough_tree_bytes(std::string_view text);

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
// XML reader's message), TooComplex, TooMuchText, or TooManyElements when its element tree alone
// would take more than MAX_DRAW_BYTES (the reading stops as soon as it would).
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

// The raster a document is drawn at, for a raster of `width` × `height` asked for: smaller when the
// asked one would take more than MAX_DRAW_BYTES with everything the drawing holds, its layers more than
// MAX_LAYER_WORK, or its layer estimate more than MAX_LAYER_PIXELS. The picture is then scaled up
// where it is shown.
struct DrawPlan {
    enum class Shrunk : uint8_t { No, Memory, Time, Layers };
    uint32_t width = 0, height = 0;
    uint32_t asked_width = 0, asked_height = 0;
    Shrunk shrunk = Shrunk::No;
    // What the asked raster would have cost: bytes (Memory), pixels of layer work (Time) or of layers
    // held at once (Layers).
    uint64_t asked_cost = 0;
    // The text logged for a smaller raster; empty when it is the one asked for.
    std::string message() const;
};

// Prices a drawing before anything of it exists. TooComplex past the node or nesting limits;
// TooManyLayerPixels when even a raster of one pixel is over the layer estimate's limit (an embedded
// picture claiming a huge size), with the estimate at the asked raster; OverDrawBudget when even a
// raster of one pixel does not fit in MAX_DRAW_BYTES.
tl::expected<DrawPlan, Error> plan_draw(const Document& document, uint32_t width, uint32_t height);

}  // namespace kiv_core::svg
