#pragma once
// What runs inside an SVG helper process: the document is checked, converted and drawn there, so that
// nothing a hostile document does to the XML reader, the converter or the renderer reaches the
// application. The helper reads requests from its socket, answers each with a reply and, for a
// raster, a sealed memory file holding the pixels.

#include "kiv-core/svg/svg.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kiv_platform_macos::image::svg::helper {

// The helper's socket, as the process is started with it.
inline constexpr int SOCKET_FD = 3;
// The most data memory a helper may take beyond what it held when it started: a document that wants
// more fails there.
inline constexpr uint64_t DATA_LIMIT = 1ull << 30;

// One request: the document arrives as a sealed memory file beside it.
struct Request {
    uint32_t magic = 0;
    uint32_t longest = 0;  // the longer raster side; 0: the document's own size
    uint8_t size_only = 0;
};

// One reply; a raster reply carries the sealed memory file of width × height cairo ARGB32 pixels
// (premultiplied, rows of 4 × width bytes).
struct Reply {
    uint32_t magic = 0;
    uint8_t ok = 0;
    uint8_t kind = 0;     // kiv_core::svg::Error::Kind when not ok
    uint64_t pixels = 0;  // the layer estimate of TooManyLayerPixels
    uint64_t bytes = 0;   // the price of TooManyElements and OverDrawBudget
    float natural_width = 0, natural_height = 0;
    uint32_t width = 0, height = 0;
    // Why the raster is smaller than asked (kiv_core::svg::DrawPlan::Shrunk), the raster asked for and
    // what it would have cost.
    uint8_t shrunk = 0;
    uint32_t asked_width = 0, asked_height = 0;
    uint64_t asked_cost = 0;
    char detail[2048] = {};  // the text of Invalid
};

inline constexpr uint32_t REQUEST_MAGIC = 0x4B535651;  // "KSVQ"
inline constexpr uint32_t REPLY_MAGIC = 0x4B535652;    // "KSVR"

// The generic families' names once mapped onto the installed fonts (sans-serif, serif, monospace,
// cursive, fantasy), as text drawn in this process finds them.
struct FontMap {
    std::string serif, sans_serif, cursive, fantasy, monospace;
    // The first installed family of the fallback list; empty when none is.
    std::string fallback;
};
// Builds the map once per process and installs it in the process's font configuration.
const FontMap& system_fonts();

// Renders one document: fills the reply and, for a raster, returns the sealed memory file.
std::optional<int> render(std::span<const uint8_t> document, const Request& request, Reply& reply);

// The helper process's main loop: serves requests on SOCKET_FD until the socket closes.
int main_loop();

}  // namespace kiv_platform_macos::image::svg::helper
