#pragma once
// The math font table: the 19 KaTeX math fonts, numbered as the TeX layout numbers them
// (`kiv_tex::FontId`), kept in the program as one Zstandard frame (font_blob.cpp) and parsed with
// FreeType on first use, once per process. The unpacked bytes stay for the life of the process;
// the faces refer into them.
//
// A FreeType face is not safe to load glyphs from on two threads at once, so each face loads under
// its own lock; glyph boxes and outlines are cached per face once read.

#include "kiv-tex/tex.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace kiv_base::text_view::math::face {

using kiv_tex::FontId;

// Receives one glyph outline in font units, y growing upward.
class OutlineSink {
public:
    virtual ~OutlineSink() = default;
    virtual void move_to(double x, double y) = 0;
    virtual void line_to(double x, double y) = 0;
    virtual void quad_to(double x1, double y1, double x, double y) = 0;
    virtual void curve_to(double x1, double y1, double x2, double y2, double x, double y) = 0;
    virtual void close() = 0;
};

// One parsed font face.
class Face {
public:
    Face(FT_FaceRec_* face);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    uint16_t units_per_em() const { return m_units_per_em; }
    // The glyph of a character through the face's Unicode character maps, tried in order: the
    // first that maps it gives the glyph.
    std::optional<uint32_t> glyph_index(char32_t ch) const;
    // The box of a character's glyph in em (advance, ink height and depth, italic correction).
    std::optional<kiv_tex::GlyphBox> glyph_box(char32_t ch) const;
    // Delivers a glyph's outline; false when the glyph has none to give.
    bool outline(uint32_t glyph, OutlineSink& sink) const;
    // How many callbacks the glyph's outline makes (to size a drawing before recording it).
    size_t outline_size(uint32_t glyph) const;

private:
    struct Command {
        uint8_t kind;  // 0 move, 1 line, 2 quad, 3 cubic, 4 close
        std::array<float, 6> p;
    };
    struct Cached;
    const Cached* load(char32_t ch) const;
    std::optional<uint32_t> index_locked(char32_t ch) const;
    std::shared_ptr<const std::vector<Command>> outline_locked(uint32_t glyph) const;

    FT_FaceRec_* m_face;
    uint16_t m_units_per_em = 1000;
    mutable std::mutex m_lock;
    mutable std::unordered_map<char32_t, std::shared_ptr<const Cached>> m_boxes;
    mutable std::unordered_map<uint32_t, std::shared_ptr<const std::vector<Command>>> m_outlines;
};

// The font table: a face for each identifier whose font parsed.
class Table {
public:
    Table();
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const Face* get(FontId id) const { return m_faces[size_t(id)].get(); }
    size_t size() const;

    // Unpacks a blob and parses its fonts: an error line (target "kiv_base::text_view::math") and
    // an empty table when it does not unpack; a font that does not parse is left out.
    static std::unique_ptr<Table> build(std::span<const unsigned char> blob);

private:
    std::vector<unsigned char> m_bytes;
    FT_LibraryRec_* m_library = nullptr;
    std::array<std::unique_ptr<Face>, kiv_tex::FONT_COUNT> m_faces;
};

// The packed fonts as the program embeds them.
std::span<const unsigned char> font_blob();

// The process-wide table, built on the first call from any thread (the others wait for it).
const Table& FACES();
// The face stored under an identifier, or none.
const Face* face(FontId id);

// The layout engine's view of the table: glyph boxes, and the font parameters measured from them
// once per process.
const kiv_tex::Metrics& metrics();
const kiv_tex::Params& params();

}  // namespace kiv_base::text_view::math::face
