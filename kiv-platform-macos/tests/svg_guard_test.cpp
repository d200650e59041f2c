// SVG documents are drawn in helper processes: what a hostile document does there (nest, multiply,
// claim a huge size, embed a picture claiming a huge size, keep the renderer busy, crash it) ends as
// an image failure or a bounded raster, and the next document draws again.

#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/svg.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kiv_platform_macos::image {
namespace {

std::span<const uint8_t> document_bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

const std::string PANICKED = "the SVG renderer panicked on this document";
const std::string TIMED_OUT = "drawing the SVG took longer than 2000 ms";

std::string deep_nesting(int levels) {
    std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
    for (int i = 0; i < levels; ++i) text += "<g>";
    text += "<rect width='1' height='1'/>";
    for (int i = 0; i < levels; ++i) text += "</g>";
    return text + "</svg>";
}

// Ten groups, each using the one before ten times: a billion rectangles from a few hundred bytes.
std::string uses_of_uses() {
    std::string text = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                       "width='10' height='10'><defs><g id='g0'><rect width='1' height='1'/></g>";
    for (int level = 1; level <= 9; ++level) {
        text += fmt::format("<g id='g{}'>", level);
        for (int i = 0; i < 10; ++i) text += fmt::format("<use xlink:href='#g{}'/>", level - 1);
        text += "</g>";
    }
    return text + "</defs><use xlink:href='#g9'/></svg>";
}

void put_u32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put_u32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG of a signature, a header claiming the size and an end: no pixel data at all.
std::string claiming_png(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    put_u32(header, width);
    put_u32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IEND", "");
    return png;
}

std::string base64_text(const std::string& in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t n = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += table[(n >> k) & 63];
    }
    if (i + 1 == in.size()) {
        const uint32_t n = uint8_t(in[i]) << 16;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const uint32_t n = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += table[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// A turbulence of many octaves over a large raster: seconds of work for the renderer.
std::string busy_document() {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'><filter id='t' x='0' y='0' "
           "width='1' height='1'><feTurbulence baseFrequency='0.01' numOctaves='100000'/></filter>"
           "<rect width='4000' height='4000' filter='url(#t)'/></svg>";
}

const std::string SQUARE = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                           "<rect width='10' height='10' fill='#ff0000'/></svg>";

TEST(SvgGuard, HostileDocumentsFailWithTheirLimitOrDrawWithinTheRasterBudget) {
    struct Case {
        std::string name;
        std::string document;
        uint32_t longest;
        std::string error;       // empty: it draws
        uint32_t width, height;  // the raster when it draws
    };
    const std::string png = claiming_png(60000, 60000);
    const Case cases[] = {
        {"10,000 nested groups", deep_nesting(10000), 64,
         "walking or drawing the SVG would visit more than 1000000 nodes, or nest more than 1024 elements deep", 0, 0},
        {"1,100 nested groups (deeper than the scan allows)", deep_nesting(1100), 64,
         "walking or drawing the SVG would visit more than 1000000 nodes, or nest more than 1024 elements deep", 0, 0},
        {"300 nested groups (deeper than the XML reader's default)", deep_nesting(300), 64, "", 64, 64},
        {"1,022 nested groups (as deep as the scan allows)", deep_nesting(1022), 64, "", 64, 64},
        {"a billion rectangles through uses of uses", uses_of_uses(), 64,
         "walking or drawing the SVG would visit more than 1000000 nodes, or nest more than 1024 elements deep", 0, 0},
        {"a document claiming 60000 x 60000", "<svg xmlns='http://www.w3.org/2000/svg' width='60000' height='60000'>"
                                               "<rect width='60000' height='60000' fill='blue'/></svg>",
         8192, "", 4096, 4096},
        {"an embedded " + std::to_string(png.size()) + "-byte PNG claiming 60000 x 60000",
         "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><image width='100' height='100' href='data:image/png;base64," +
             base64_text(png) + "'/></svg>",
         100, "drawing the SVG would hold about 3600010000 pixels of layers at once, over the 67108864 allowed", 0, 0},
        {"a renderer kept busy past its time", busy_document(), 4000, TIMED_OUT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto raster = svg::rasterize(document_bytes(c.document), c.longest);
        if (c.error.empty()) {
            ASSERT_TRUE(raster) << raster.error();
            EXPECT_EQ(raster->image->width(), int(c.width));
            EXPECT_EQ(raster->image->height(), int(c.height));
        } else {
            ASSERT_FALSE(raster);
            EXPECT_EQ(raster.error(), c.error);
        }
    }
    // After all of that the thread's renderer draws again.
    auto square = svg::rasterize(document_bytes(SQUARE), 20);
    ASSERT_TRUE(square) << square.error();
    EXPECT_EQ(square->image->pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(square->image->pixel(15, 5), 0u);
}

TEST(SvgGuard, APictureClaimingAHugeSizeIsRefusedBeforeDecoding) {
    const std::string png = claiming_png(60000, 60000);
    ASSERT_LE(png.size(), 60u);
    auto decoded = decode(ImageData::from({png.begin(), png.end()}), Target{0, true});
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(),
              "the image is too large: 60000×60000 pixels (at most 16384 a side and 268435456 in all)");
}

// The children of one thread of this process.
std::string children_of(pid_t thread) {
    std::ifstream in(fmt::format("/proc/self/task/{}/children", thread));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The helper process of the thread whose id `thread` will hold, once that thread has started one.
pid_t helper_of(const std::atomic<pid_t>& thread) {
    while (thread.load() == 0) std::this_thread::yield();
    for (;;) {
        const std::string children = children_of(thread.load());
        if (!children.empty()) return pid_t(std::stol(children));
        std::this_thread::yield();
    }
}

TEST(SvgGuard, ARendererThatCrashesIsAnImageFailureAndTheNextDocumentDraws) {
    std::atomic<pid_t> thread_id{0};
    tl::expected<svg::Raster, std::string> busy = tl::unexpected(std::string("not run"));
    tl::expected<svg::Raster, std::string> after = tl::unexpected(std::string("not run"));
    std::thread drawing([&] {
        thread_id = pid_t(::syscall(SYS_gettid));
        busy = svg::rasterize(document_bytes(busy_document()), 4000);
        after = svg::rasterize(document_bytes(SQUARE), 20);
    });
    // The drawing thread's helper, as soon as it runs, is made to crash.
    ::kill(helper_of(thread_id), SIGSEGV);
    drawing.join();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), PANICKED);
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->image->width(), 20);
}

// The "Max data size" line of a process's limits: its soft and hard limits; empty once it is gone.
std::string data_limit_of(pid_t process) {
    std::ifstream in(fmt::format("/proc/{}/limits", process));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Max data size", 0) == 0) {
            std::istringstream fields(line.substr(std::strlen("Max data size")));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    return "";
}

// The data a process has mapped (its "VmData"), in bytes; 0 once it is gone.
uint64_t data_of(pid_t process) {
    std::ifstream in(fmt::format("/proc/{}/status", process));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(std::strlen("VmData:"))) * 1024;
    return 0;
}

// A helper draws within 1 GiB of data beyond what it held when it started (a sanitized build holds
// terabytes of shadow memory from the start): past it, its allocations fail there, not in the
// application.
TEST(SvgGuard, TheHelperDrawsWithinOneGibibyteOfData) {
    std::atomic<pid_t> thread_id{0};
    tl::expected<svg::Raster, std::string> busy = tl::unexpected(std::string("not run"));
    std::thread drawing([&] {
        thread_id = pid_t(::syscall(SYS_gettid));
        busy = svg::rasterize(document_bytes(busy_document()), 4000);
    });
    const pid_t helper = helper_of(thread_id);
    // The helper sets its limit before it reads the document, so it holds by the time it draws.
    std::string limit;
    for (limit = data_limit_of(helper); limit.rfind("unlimited", 0) == 0; limit = data_limit_of(helper))
        std::this_thread::yield();
    const uint64_t data = data_of(helper);
    ::kill(helper, SIGSEGV);
    drawing.join();
    ASSERT_FALSE(limit.empty()) << "the helper ended before it set its limit";
    const size_t space = limit.find(' ');
    const uint64_t soft = std::stoull(limit.substr(0, space)), hard = std::stoull(limit.substr(space + 1));
    EXPECT_EQ(soft, hard);
    constexpr uint64_t GIB = 1ull << 30;
    ASSERT_GE(soft, GIB);
    // What it held at the start is no more than it holds while drawing.
    EXPECT_LE(soft - GIB, data);
    ASSERT_FALSE(busy);
}

TEST(SvgGuard, ARasterAndTheNaturalSizeComeBackFromTheHelper) {
    auto natural = svg::size(document_bytes(SQUARE));
    ASSERT_TRUE(natural) << natural.error();
    EXPECT_EQ(*natural, (std::pair<float, float>{20, 10}));
    auto raster = svg::rasterize(document_bytes(SQUARE), 40);
    ASSERT_TRUE(raster) << raster.error();
    EXPECT_EQ(raster->width, 20);
    EXPECT_EQ(raster->height, 10);
    ASSERT_EQ(raster->image->width(), 40);
    ASSERT_EQ(raster->image->height(), 20);
    EXPECT_EQ(raster->image->pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(raster->image->pixel(30, 10), 0u);
    auto none = svg::size(document_bytes("<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "the SVG has no area: a zero width or height, or nothing to size it by");
}

TEST(SvgGuard, ADocumentSizedThenDrawnIsReadOnceAndAnotherOneIsReadAfresh) {
    // The image store asks for the size and then the raster of one document; a document that
    // differs in one byte afterwards is its own.
    std::string wide = SQUARE;
    auto natural = svg::size(document_bytes(wide));
    ASSERT_TRUE(natural) << natural.error();
    EXPECT_EQ(*natural, (std::pair<float, float>{20, 10}));
    auto raster = svg::rasterize(document_bytes(wide), 20);
    ASSERT_TRUE(raster) << raster.error();
    EXPECT_EQ(raster->image->pixel(5, 5), 0xFFFF0000u);
    std::string tall = wide;
    tall.replace(tall.find("height='10'"), 11, "height='40'");
    auto other = svg::size(document_bytes(tall));
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(*other, (std::pair<float, float>{20, 40}));
    // A failing document fails the same way each time it is asked for.
    const std::string deep = deep_nesting(1100);
    for (int i = 0; i < 2; ++i) {
        auto refused = svg::size(document_bytes(deep));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  "walking or drawing the SVG would visit more than 1000000 nodes, or nest more than 1024 elements deep");
    }
    auto again = svg::rasterize(document_bytes(wide), 40);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->image->width(), 40);
}

// Text in a generic family is drawn in the family the font map gives it: with the pinned fonts, where
// none of the usual names is installed, every generic family falls back to the first installed family
// of the fallback list, DejaVu Sans.
TEST(SvgGuard, TextInAGenericFamilyIsDrawnInTheMappedFont) {
    const auto text_in = [](const std::string& family) {
        auto raster = svg::rasterize(
            document_bytes("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40'><text x='4' y='30' font-size='28' "
                     "font-family='" + family + "'>Hgfi</text></svg>"),
            120);
        EXPECT_TRUE(raster) << raster.error();
        return raster ? raster->image : nullptr;
    };
    const auto same = [](const kiv_host::canvas::Image& a, const kiv_host::canvas::Image& b) {
        if (a.width() != b.width() || a.height() != b.height()) return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) return false;
        return true;
    };
    auto sans = text_in("DejaVu Sans");
    auto serif_face = text_in("DejaVu Serif");
    ASSERT_TRUE(sans && serif_face);
    EXPECT_FALSE(same(*sans, *serif_face));
    for (const char* generic : {"serif", "sans-serif", "monospace", "cursive", "fantasy"}) {
        SCOPED_TRACE(generic);
        auto drawn = text_in(generic);
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(same(*drawn, *sans));
    }
}

// The renderer may read a document while its checks run: what comes back is still the checked
// document's, whether the checks refused it, changed it, or the renderer's reading failed where the
// checks passed; documents the renderer may not read early (an inclusion, a document type with
// entities) draw as checked too, and what they refer to outside is never read.
TEST(SvgGuard, WhatIsDrawnIsTheCheckedDocumentWhateverTheRendererReadBeside) {
    struct SvgBesideCase {
        std::string name;
        std::string document;
        std::string error;  // empty: it draws
        std::pair<float, float> natural;
        uint32_t red_x = 0;  // a pixel of the 40-pixel raster that is red
    };
    const std::string ns = "xmlns='http://www.w3.org/2000/svg'";
    // A file that would paint the whole picture green, were it ever included.
    const std::string outside = ::testing::TempDir() + "svg_beside_included.svg";
    std::ofstream(outside) << "<rect " << ns << " width='20' height='10' fill='#00ff00'/>";
    const SvgBesideCase cases[] = {
        {"a size completed from the view box", "<svg " + ns + " viewBox='0 0 20 10' width='40'><rect width='10' height='10' fill='#ff0000'/></svg>",
         "", {40, 20}, 5},
        {"an outside picture taken out", "<svg " + ns + " width='20' height='10'><image href='file:///nowhere/x.png' width='20' height='10'/>"
                                         "<rect x='10' width='10' height='10' fill='#ff0000'/></svg>",
         "", {20, 10}, 30},
        {"an inclusion of another file", "<svg " + ns + " xmlns:xi='http://www.w3.org/2001/XInclude' width='20' height='10'>"
                                         "<rect width='10' height='10' fill='#ff0000'/><xi:include href='file://" + outside +
                                             "' parse='xml'/></svg>",
         "", {20, 10}, 5},
        {"too much text", "<svg " + ns + " width='20' height='10'><text>" + std::string(70000, 'a') + "</text></svg>",
         "the SVG holds more than 65536 characters of text", {0, 0}, 0},
        {"malformed after the renderer's first reads", "<svg " + ns + " width='20' height='10'>" + std::string(100000, ' ') + "<rect></svg>",
         "invalid SVG: Premature end of data in tag svg line 1", {0, 0}, 0},
        {"a root the renderer does not draw", "<g " + ns + "><rect width='10' height='10' fill='#ff0000'/></g>",
         "invalid SVG: XML does not have <svg> root", {0, 0}, 0},
        {"an entity of the document's own", "<!DOCTYPE svg [<!ENTITY red '#ff0000'>]><svg " + ns + " width='20' height='10'>"
                                            "<rect width='10' height='10' fill='&red;'/></svg>",
         "", {20, 10}, 5},
    };
    for (const SvgBesideCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto natural = svg::size(document_bytes(c.document));
        auto raster = svg::rasterize(document_bytes(c.document + " "), 40);
        if (!c.error.empty()) {
            ASSERT_FALSE(natural);
            EXPECT_EQ(natural.error(), c.error);
            ASSERT_FALSE(raster);
            EXPECT_EQ(raster.error(), c.error);
            continue;
        }
        ASSERT_TRUE(natural) << natural.error();
        EXPECT_EQ(*natural, c.natural);
        ASSERT_TRUE(raster) << raster.error();
        EXPECT_EQ(raster->image->width(), 40);
        EXPECT_EQ(raster->image->pixel(int(c.red_x), 5), 0xFFFF0000u);
        EXPECT_EQ(raster->image->pixel(int(c.red_x) < 20 ? 35 : 5, 5) & 0xFF000000u, 0u);
    }
}

}  // namespace
}  // namespace kiv_platform_macos::image
