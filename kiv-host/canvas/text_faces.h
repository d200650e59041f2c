#pragma once
// cairo font faces for the text engine's faces: one per face for the life of the process, made from the
// face's own bytes through FreeType, so drawing uses exactly the glyphs layout measured.

#include "kiv-host/text/font_system.h"

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_font_options cairo_font_options_t;

namespace kiv_host::canvas {

// Null when FreeType cannot read the face.
cairo_font_face_t* cairo_face_for(const text::FaceRef& face);
// Unhinted outlines with grey antialiasing: the same pixels on every machine with the same fonts.
const cairo_font_options_t* text_font_options();

}  // namespace kiv_host::canvas
