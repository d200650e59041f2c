#include "kiv-core/js/canvas/tables.h"

namespace kiv_core::js::ops {

namespace {

OpParam p(std::string_view name) { return {name, std::nullopt}; }

}  // namespace

const std::vector<OpMethod>& path_methods() {
    static const std::vector<OpMethod> methods = {
        {"moveTo", {p("x"), p("y")}, 8},
        {"lineTo", {p("x"), p("y")}, 9},
        {"quadraticCurveTo", {p("cpx"), p("cpy"), p("x"), p("y")}, 10},
        {"bezierCurveTo", {p("cp1x"), p("cp1y"), p("cp2x"), p("cp2y"), p("x"), p("y")}, 11},
        {"arc", {p("x"), p("y"), p("radius"), p("startAngle"), p("endAngle"), {"counterclockwise", "false"}}, 12},
        {"arcTo", {p("x1"), p("y1"), p("x2"), p("y2"), p("radius")}, 13},
        {"ellipse",
         {p("x"), p("y"), p("radiusX"), p("radiusY"), p("rotation"), p("startAngle"), p("endAngle"),
          {"counterclockwise", "false"}},
         14},
        {"rect", {p("x"), p("y"), p("w"), p("h")}, 15},
        {"closePath", {}, 17},
    };
    return methods;
}

const std::vector<OpMethod>& canvas_methods() {
    static const std::vector<OpMethod> methods = {
        {"translate", {p("x"), p("y")}, 2},
        {"scale", {p("x"), p("y")}, 3},
        {"rotate", {p("angle")}, 4},
        {"transform", {p("a"), p("b"), p("c"), p("d"), p("e"), p("f")}, 5},
        {"setTransform", {p("a"), p("b"), p("c"), p("d"), p("e"), p("f")}, 6},
        {"beginPath", {}, 7},
        {"fillRect", {p("x"), p("y"), p("w"), p("h")}, 21},
        {"strokeRect", {p("x"), p("y"), p("w"), p("h")}, 22},
        {"clearRect", {p("x"), p("y"), p("w"), p("h")}, 23},
    };
    return methods;
}

const std::vector<OpProperty>& canvas_properties() {
    static const std::vector<OpProperty> properties = {
        {"lineWidth", "1", 26},
        {"lineCap", "\"butt\"", 27},
        {"lineJoin", "\"miter\"", 28},
        {"miterLimit", "10", 29},
        {"lineDashOffset", "0", 31},
        {"globalAlpha", "1", 32},
        {"globalCompositeOperation", "\"source-over\"", 33},
        {"shadowColor", "\"rgba(0,0,0,0)\"", 34},
        {"shadowBlur", "0", 35},
        {"font", "\"10px sans-serif\"", 37},
        {"fontVariantNumeric", "\"normal\"", 43},
        {"textAlign", "\"start\"", 38},
        {"textBaseline", "\"alphabetic\"", 39},
    };
    return properties;
}

}  // namespace kiv_core::js::ops
