#include "kiv-host/canvas/text_faces.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

namespace kiv_host::canvas {

namespace {

struct Faces {
    std::mutex lock;
    FT_Library library = nullptr;
    std::map<const text::Face*, std::pair<text::FaceRef, cairo_font_face_t*>> made;
};

Faces& faces() {
    static Faces* f = [] {
        auto* f = new Faces;  // lives for the process: cairo may hold its faces until exit
        if (FT_Init_FreeType(&f->library) != 0) f->library = nullptr;
        return f;
    }();
    return *f;
}

const cairo_user_data_key_t FT_FACE_KEY{};

void done_face(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

}  // namespace

cairo_font_face_t* cairo_face_for(const text::FaceRef& face) {
    if (!face) return nullptr;
    auto& f = faces();
    std::lock_guard guard(f.lock);
    if (auto found = f.made.find(face.get()); found != f.made.end()) return found->second.second;
    if (!f.library) return nullptr;
    const auto bytes = face->data();
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(f.library, bytes.data(), FT_Long(bytes.size()), FT_Long(face->index()), &ft) !=
        0) {
        f.made.emplace(face.get(), std::make_pair(face, nullptr));
        return nullptr;
    }
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, 0);
    cairo_font_face_set_user_data(cf, &FT_FACE_KEY, ft, done_face);
    // The face keeps its bytes; holding it here keeps them alive as long as FreeType reads them.
    f.made.emplace(face.get(), std::make_pair(face, cf));
    return cf;
}

const cairo_font_options_t* text_font_options() {
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
}

}  // namespace kiv_host::canvas
