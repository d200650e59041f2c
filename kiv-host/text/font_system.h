#pragma once
// The process-wide font system: finds faces by family name or generic class through fontconfig, finds a
// face for a character the chosen face lacks, and holds the fonts an application registers. Layout
// uses it on the engine thread and drawing on the main thread, so every entry point is thread-safe;
// the faces it hands out are immutable and may be shaped with from any thread.

#include <tl/expected.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct hb_font_t;
struct hb_blob_t;
struct hb_shape_plan_t;
struct hb_set_t;

namespace kiv_host::text {

// Metrics of a face at one size, in points; descent is positive below the baseline.
struct FontMetrics {
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double x_height = 0;
    double cap_height = 0;
    double underline_position = 0;  // below the baseline, positive downwards
    double underline_thickness = 0;
};

// One font face: the bytes of its file (kept in memory for shaping and, later, rasterising) and what
// matching needs to know about it.
class Face {
public:
    Face(std::shared_ptr<hb_blob_t> blob, unsigned index, std::string family, uint16_t weight, bool italic,
         std::string path);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    const std::string& family() const { return m_family; }
    uint16_t weight() const { return m_weight; }
    bool italic() const { return m_italic; }
    // Where the face came from: a file path, or empty for registered font data.
    const std::string& path() const { return m_path; }
    unsigned index() const { return m_index; }
    std::span<const uint8_t> data() const;

    // A HarfBuzz font at the face's design units; immutable after construction, so shaping with it
    // from several threads at once is safe.
    hb_font_t* hb_font() const { return m_font; }
    double units_per_em() const { return m_upem; }
    FontMetrics metrics(double size) const;
    // (Inline for ASCII: asked for nearly every character of every text prepared.)
    bool has_glyph(char32_t c) const {
        return c < 128 ? ((m_ascii[c >> 6] >> (c & 63)) & 1) != 0 : has_glyph_beyond_ascii(c);
    }
    double advance_of(char32_t c, double size) const;

    // A number no other face of the process has had or will have: what caches of shaped text key a
    // face by, where an address could be taken by a later face.
    uint64_t serial() const { return m_serial; }

    // Which characters split text of the face into pieces that shape alone, for one of the scripts the
    // shaper splits text of (by slot): found by `find` on first use, from any thread, and kept.
    struct Splits {
        bool usable = false;         // whether text of the script may be shaped piecewise at all
        uint64_t ascii[2] = {0, 0};  // the ASCII characters after which a piece ends
        // The plan pieces are shaped with: the one shaping the whole text would look up each time.
        std::shared_ptr<hb_shape_plan_t> plan;
        // The glyphs mark attachment moves: a piece that starts with one is not shaped alone.
        std::shared_ptr<hb_set_t> marks;
        bool ends_piece(char16_t c) const { return c < 128 && ((ascii[c >> 6] >> (c & 63)) & 1) != 0; }
    };
    static constexpr size_t SPLIT_SCRIPTS = 2;
    const Splits& splits(size_t slot, Splits (*find)(const Face&, size_t)) const {
        // Asked for on every shaping: once found, a load answers without the once flag's call.
        if (!m_splits_ready[slot].load(std::memory_order_acquire)) {
            std::call_once(m_splits_found[slot], [&] { m_splits[slot] = find(*this, slot); });
            m_splits_ready[slot].store(true, std::memory_order_release);
        }
        return m_splits[slot];
    }

private:
    bool has_glyph_beyond_ascii(char32_t c) const;

    std::shared_ptr<hb_blob_t> m_blob;
    hb_font_t* m_font = nullptr;
    unsigned m_index = 0;
    std::string m_family;
    uint16_t m_weight = 400;
    bool m_italic = false;
    std::string m_path;
    double m_upem = 1000;
    FontMetrics m_unit_metrics;    // at 1 point
    uint64_t m_ascii[2] = {0, 0};  // which ASCII characters have a glyph: asked for nearly every character
    uint64_t m_serial = 0;
    mutable std::once_flag m_splits_found[SPLIT_SCRIPTS];
    mutable std::atomic<bool> m_splits_ready[SPLIT_SCRIPTS] = {};
    mutable Splits m_splits[SPLIT_SCRIPTS];
};

using FaceRef = std::shared_ptr<const Face>;

// The generic classes a family list may name instead of a family.
enum class Generic : uint8_t { System, Serif, Monospace, Rounded };

class FontSystem {
public:
    // The one font system of the process (fontconfig is initialised on first use).
    static FontSystem& shared();

    FontSystem();
    ~FontSystem();
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;

    // The face of the family called `family` closest to the weight (CSS scale 1..1000) and slant, or
    // null when no installed or registered family has that name (compared with ASCII case folding).
    // A face of another family that fontconfig would substitute does not count.
    FaceRef match_family(std::string_view family, uint16_t weight, bool italic);
    // The face of a generic class; always a face while any font is installed.
    FaceRef generic(Generic kind, uint16_t weight, bool italic);
    // The italic face of the face's own family and weight, or null when the family has none.
    FaceRef italic_of(const FaceRef& face);
    // The most (face style, character) answers of `fallback_for` remembered at once.
    static constexpr size_t FALLBACK_CACHE_CAPACITY = 4096;

    // A face that has a glyph for `c`, preferring faces like `like`; null when no font has one.
    FaceRef fallback_for(char32_t c, const Face& like);
    // The colour emoji face: the first face fontconfig sorts for the family "emoji" that holds colour
    // glyphs (a bitmap or colour-layer table) and draws U+1F600; null when no such font is installed.
    // Looked up once.
    FaceRef emoji();
    // How many answers of `fallback_for` are remembered now.
    size_t fallback_cache_size() const;

    // Registers the bytes of a TrueType/OpenType font (face 0 of a collection). The data stays in memory;
    // nothing is written to disk. The same bytes registered again are accepted and change nothing.
    tl::expected<void, std::string> register_data(std::span<const uint8_t> bytes);
    // Grows whenever a registration changes what families exist.
    uint64_t generation() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kiv_host::text
