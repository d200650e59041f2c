// The three recording classes: the generic table methods and properties, the context's own
// methods, gradients and paths.
#include "kiv-js/canvas/canvas.h"

#include "kiv-js/state/state.h"

#include "kiv-core/canvas/font.h"
#include "kiv-core/style/value.h"

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <variant>

namespace kiv_js::canvas {

namespace {

constexpr std::string_view NOT_RECORDING = "not a canvas context or path";

// Process-wide class ids; each runtime registers the classes on first use and each context builds
// their prototypes and constructors.
struct Ids {
    JSClassID context = 0, path = 0, gradient = 0, holder = 0;
};
const Ids& ids() {
    static const Ids all = [] {
        Ids i;
        JS_NewClassID(&i.context);
        JS_NewClassID(&i.path);
        JS_NewClassID(&i.gradient);
        JS_NewClassID(&i.holder);
        return i;
    }();
    return all;
}

JSValue not_recording(JSContext* ctx) {
    web::js::type_error(ctx, NOT_RECORDING);
    return JS_EXCEPTION;
}

// One argument of a native call: a script value to convert, or a record made here.
using Arg = std::variant<JSValueConst, Rec>;

JSValue record_args(JSContext* ctx, JSValueConst this_value, uint32_t op, std::span<const Arg> args) {
    Recording* r = recording_of(ctx, this_value);
    if (!r) return not_recording(ctx);
    if (r->finished) return JS_UNDEFINED;
    RecItems recs;
    recs.reserve(1 + args.size());
    recs.push_back(Rec::number(op));
    std::vector<V> kept;
    size_t weight = 1;
    ArrayBudget budget;
    for (const Arg& a : args) {
        if (const Rec* made = std::get_if<Rec>(&a)) {
            recs.push_back(*made);
            weight += 1 + made->size();
        } else {
            recs.push_back(to_rec(ctx, std::get<JSValueConst>(a), kept, 0, budget, weight));
        }
    }
    // Reading an argument can run script; one that finished this context leaves it finished.
    if (r->finished) return JS_UNDEFINED;
    if (!append(ctx, *r, std::move(recs), weight, std::move(kept))) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

double number_arg(JSContext* ctx, JSValueConst value) {
    auto [failed, n] = web::js::to_number(ctx, value);
    if (failed) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return std::numeric_limits<double>::quiet_NaN();
    }
    return n;
}

// --- properties ---

// The table's properties, then the paints and the shadow offsets.
constexpr uint32_t FILL_STYLE = 24, STROKE_STYLE = 25, SHADOW_OFFSET = 36;
constexpr std::array<std::string_view, 4> OWN_PROPERTIES = {"fillStyle", "strokeStyle", "shadowOffsetX", "shadowOffsetY"};

struct Property {
    std::string_view name;
    const Rec* table_default;  // null for the properties handled here
};

Property property_of(int magic) {
    const auto& table = specs().properties;
    if (size_t(magic) < table.size()) return {table[size_t(magic)].name, &table[size_t(magic)].default_value};
    return {OWN_PROPERTIES[size_t(magic) - table.size()], nullptr};
}

JSValue property_get(JSContext* ctx, JSValueConst this_value, int magic) {
    const Property p = property_of(magic);
    if (Recording* r = recording_of(ctx, this_value))
        if (const V* v = stored(*r, p.name)) return JS_DupValue(ctx, v->get());
    if (p.table_default) return rec_value(ctx, *p.table_default);
    if (p.name == "fillStyle" || p.name == "strokeStyle") return JS_NewString(ctx, "#000");
    return JS_NewInt32(ctx, 0);
}

JSValue property_set(JSContext* ctx, JSValueConst this_value, JSValueConst value, int magic) {
    Recording* r = recording_of(ctx, this_value);
    if (!r) return not_recording(ctx);
    const Property p = property_of(magic);
    keep(*r, p.name, V::dup(ctx, value));
    const auto& table = specs().properties;
    if (size_t(magic) < table.size()) {
        const Arg args[] = {value};
        return record_args(ctx, this_value, table[size_t(magic)].code, args);
    }
    if (p.name == "fillStyle" || p.name == "strokeStyle") {
        const Arg args[] = {value};
        return record_args(ctx, this_value, p.name == "fillStyle" ? FILL_STYLE : STROKE_STYLE, args);
    }
    // Both offsets go together; one never set is 0. The values are held here while they convert.
    const V* sx = stored(*r, "shadowOffsetX");
    const V* sy = stored(*r, "shadowOffsetY");
    V x = sx ? sx->copy() : V(), y = sy ? sy->copy() : V();
    const Arg args[] = {sx ? Arg(x.get()) : Arg(Rec::number(0)), sy ? Arg(y.get()) : Arg(Rec::number(0))};
    return record_args(ctx, this_value, SHADOW_OFFSET, args);
}

JSValue context_size(JSContext* ctx, JSValueConst this_value) {
    if (Recording* r = recording_of(ctx, this_value)) return JS_DupValue(ctx, r->size.get());
    return JS_UNDEFINED;
}

// --- the context's own methods ---

JSValue save(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    Recording* r = recording_of(ctx, this_value);
    if (!r) return not_recording(ctx);
    StateList copy;
    copy.reserve(r->state.size());
    for (const auto& [name, v] : r->state) copy.emplace_back(name, v.copy());
    if (!hold_saved(ctx, *r, copy.size() + 1)) return JS_EXCEPTION;
    r->saved.push_back(std::move(copy));
    return record_args(ctx, this_value, 0, {});
}

JSValue restore(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    Recording* r = recording_of(ctx, this_value);
    if (!r || r->saved.empty()) return JS_UNDEFINED;
    r->state = std::move(r->saved.back());
    r->saved.pop_back();
    r->saved_entries -= std::min(r->saved_entries, r->state.size() + 1);
    return record_args(ctx, this_value, 1, {});
}

JSValue reset_transform(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    const Arg args[] = {Rec::number(1), Rec::number(0), Rec::number(0), Rec::number(1), Rec::number(0), Rec::number(0)};
    return record_args(ctx, this_value, 6, args);
}

JSValue number_array(JSContext* ctx, const std::vector<double>& values) {
    V array = V::take(ctx, JS_NewArray(ctx));
    if (array.is_exception()) return JS_EXCEPTION;
    for (size_t i = 0; i < values.size(); ++i)
        if (JS_SetPropertyUint32(ctx, array.get(), uint32_t(i), JS_NewFloat64(ctx, values[i])) < 0) return JS_EXCEPTION;
    return array.release();
}

JSValue set_line_dash(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Recording* r = recording_of(ctx, this_value);
    if (!r) return not_recording(ctx);
    V dash = V::take(ctx, number_array(ctx, numbers(ctx, arg(argc, argv, 0))));
    if (dash.is_exception()) return JS_EXCEPTION;
    keep(*r, "lineDash", dash.copy());
    const Arg args[] = {dash.get()};
    return record_args(ctx, this_value, 30, args);
}

JSValue get_line_dash(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
    std::vector<double> values;
    if (Recording* r = recording_of(ctx, this_value))
        if (const V* v = stored(*r, "lineDash")) {
            V held = v->copy();
            values = numbers(ctx, held.get());
        }
    if (values.size() % 2 == 1) values.insert(values.end(), values.begin(), values.end());
    return number_array(ctx, values);
}

// fill (18) and clip (20): a path when the first argument is one, then the fill rule.
JSValue fill_like(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int op) {
    Arg path = Rec::undefined(), rule = Rec::undefined();
    if (argc > 0 && is_path(ctx, argv[0])) {
        path = argv[0];
        rule = arg(argc, argv, 1);
    } else if (argc > 0) {
        rule = argv[0];
    }
    if (auto* v = std::get_if<JSValueConst>(&rule); !v || JS_IsUndefined(*v)) rule = Rec::string("nonzero");
    const Arg args[] = {path, rule};
    return record_args(ctx, this_value, uint32_t(op), args);
}

JSValue stroke(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const Arg args[] = {argc > 0 && is_path(ctx, argv[0]) ? Arg(argv[0]) : Arg(Rec::undefined())};
    return record_args(ctx, this_value, 19, args);
}

// fillText (40) and strokeText (41).
JSValue text_like(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int op) {
    if (!recording_of(ctx, this_value)) return not_recording(ctx);
    std::string text = "undefined";
    if (argc > 0) {
        auto s = web::js::to_string(ctx, argv[0]);
        if (!s) return JS_EXCEPTION;
        text = std::move(*s);
    }
    const Arg args[] = {Rec::string(text), arg(argc, argv, 1), arg(argc, argv, 2), arg(argc, argv, 3)};
    return record_args(ctx, this_value, uint32_t(op), args);
}

JSValue measure_text(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    std::string text;
    if (JS_IsString(arg(argc, argv, 0))) {
        auto s = web::js::to_string(ctx, argv[0]);
        if (!s) return JS_EXCEPTION;
        text = std::move(*s);
    }
    kiv_core::canvas::CanvasFont font;
    if (Recording* r = recording_of(ctx, this_value)) {
        auto text_of = [&](std::string_view name) -> std::optional<std::string> {
            const V* v = stored(*r, name);
            if (!v || !JS_IsString(v->get())) return std::nullopt;
            return *rc_str(ctx, v->get());
        };
        if (auto spec = text_of("font"))
            if (auto parsed = kiv_core::canvas::CanvasFont::parse(*spec)) font = std::move(*parsed);
        if (auto variant = text_of("fontVariantNumeric"))
            if (auto flags = kiv_core::style::parse_font_variant(*variant)) font.variant |= *flags;
    }
    double width = 0;
    if (state::State* s = state::of(ctx); s && s->shared && s->shared->measure) width = s->shared->measure(font, text);
    V out = V::take(ctx, JS_NewObject(ctx));
    if (out.is_exception()) return JS_EXCEPTION;
    if (JS_SetPropertyStr(ctx, out.get(), "width", JS_NewFloat64(ctx, width)) < 0) return JS_EXCEPTION;
    return out.release();
}

JSValue round_rect(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    if (!recording_of(ctx, this_value)) return not_recording(ctx);
    const JSValueConst radii = arg(argc, argv, 4);
    std::array<Arg, 4> r = {Rec::number(0), Rec::number(0), Rec::number(0), Rec::number(0)};
    // Array elements are held here while they convert.
    std::array<V, 4> held;
    const int is_array = JS_IsArray(ctx, radii);
    if (is_array < 0) JS_FreeValue(ctx, JS_GetException(ctx));
    if (is_array > 0) {
        std::vector<Arg> given;
        V length = V::take(ctx, JS_GetPropertyStr(ctx, radii, "length"));
        auto [failed, n] = length.is_exception() ? std::pair<bool, uint64_t>{true, 0} : web::js::to_index(ctx, length.get());
        if (failed) JS_FreeValue(ctx, JS_GetException(ctx));
        for (uint64_t i = 0; i < std::min<uint64_t>(n, 4); ++i) {
            held[i] = V::take(ctx, JS_GetPropertyUint32(ctx, radii, uint32_t(i)));
            if (held[i].is_exception()) {
                JS_FreeValue(ctx, JS_GetException(ctx));
                held[i] = V::undefined();
            }
            given.push_back(JS_IsUndefined(held[i].get()) ? Arg(Rec::number(0)) : Arg(held[i].get()));
        }
        switch (given.size()) {
        case 0: break;
        case 1: r = {given[0], given[0], given[0], given[0]}; break;
        case 2: r = {given[0], given[1], given[0], given[1]}; break;
        case 3: r = {given[0], given[1], given[2], given[1]}; break;
        default: r = {given[0], given[1], given[2], given[3]}; break;
        }
    } else if (!JS_IsUndefined(radii)) {
        r = {radii, radii, radii, radii};
    }
    const Arg args[] = {arg(argc, argv, 0), arg(argc, argv, 1), arg(argc, argv, 2), arg(argc, argv, 3), r[0], r[1], r[2], r[3]};
    return record_args(ctx, this_value, 16, args);
}

JSValue draw_image(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    if (!recording_of(ctx, this_value)) return not_recording(ctx);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const JSValueConst image = arg(argc, argv, 0);
    Arg source = Rec::undefined();
    V url;
    double width = nan, height = nan;
    if (JS_IsString(image)) {
        source = image;
    } else if (JS_IsObject(image)) {
        url = V::take(ctx, JS_GetPropertyStr(ctx, image, "url"));
        if (url.is_exception()) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            url = V::undefined();
        }
        source = url.get();
        V size = V::take(ctx, JS_GetPropertyStr(ctx, image, "size"));
        if (size.is_exception()) JS_FreeValue(ctx, JS_GetException(ctx));
        if (size.is_object()) {
            auto dimension = [&](const char* name) {
                V v = V::take(ctx, JS_GetPropertyStr(ctx, size.get(), name));
                if (v.is_exception()) {
                    JS_FreeValue(ctx, JS_GetException(ctx));
                    return nan;
                }
                return JS_IsNumber(v.get()) ? number_arg(ctx, v.get()) : nan;
            };
            width = dimension("width");
            height = dimension("height");
        }
    }
    if (argc >= 9) {
        // The source box is an array of the four arguments after the image.
        V box = V::take(ctx, JS_NewArray(ctx));
        if (box.is_exception()) return JS_EXCEPTION;
        for (int i = 1; i <= 4; ++i)
            if (JS_SetPropertyUint32(ctx, box.get(), uint32_t(i - 1), JS_DupValue(ctx, argv[i])) < 0) return JS_EXCEPTION;
        const Arg args[] = {source, box.get(), argv[5], argv[6], argv[7], argv[8]};
        return record_args(ctx, this_value, 42, args);
    }
    if (argc >= 5) {
        const Arg args[] = {source, Rec::undefined(), argv[1], argv[2], argv[3], argv[4]};
        return record_args(ctx, this_value, 42, args);
    }
    auto or_zero = [&](int i) { return JS_IsUndefined(arg(argc, argv, i)) ? Arg(Rec::number(0)) : Arg(argv[i]); };
    const Arg args[] = {source, Rec::undefined(), or_zero(1), or_zero(2), Rec::number(width), Rec::number(height)};
    return record_args(ctx, this_value, 42, args);
}

// --- gradients ---

JSValue gradient(JSContext* ctx, int kind, int count, int argc, JSValueConst* argv) {
    V object = V::take(ctx, new_recording(ctx, classes(ctx).gradient));
    if (object.is_exception()) return JS_EXCEPTION;
    Recording* r = recording_of(ctx, object.get());
    RecItems recs;
    recs.push_back(Rec::number(kind));
    for (int i = 0; i < count; ++i) recs.push_back(Rec::number(number_arg(ctx, arg(argc, argv, i))));
    recs.push_back(Rec::list({}));
    const size_t weight = recs.size();
    if (!append(ctx, *r, std::move(recs), weight, {})) return JS_EXCEPTION;
    return object.release();
}

JSValue linear_gradient(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) { return gradient(ctx, 0, 4, argc, argv); }
JSValue radial_gradient(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) { return gradient(ctx, 1, 6, argc, argv); }
JSValue conic_gradient(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) { return gradient(ctx, 2, 3, argc, argv); }

JSValue add_color_stop(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    const double offset = number_arg(ctx, arg(argc, argv, 0));
    Rec::Text colour = rc_str(ctx, arg(argc, argv, 1));
    Recording* r = recording_of(ctx, this_value);
    if (!r || r->records.empty() || !r->records.back().is_list()) return JS_UNDEFINED;
    if (!append(ctx, *r, {}, 2, {})) return JS_EXCEPTION;
    Rec& stops = r->records.back();
    // A recorded assignment of this gradient keeps the stops it was recorded with.
    if (std::get<Rec::List>(stops.value).use_count() > 1) stops = Rec::list(stops.items());
    auto& list = *std::get<Rec::List>(stops.value);
    list.push_back(Rec::number(offset));
    list.push_back(Rec::string(std::move(colour)));
    return JS_UNDEFINED;
}

// --- paths ---

// Appends another recording's records and kept values; finished or not.
JSValue append_path(JSContext* ctx, Recording& to, const Recording& from) {
    std::vector<V> kept;
    kept.reserve(from.kept.size());
    for (const V& v : from.kept) kept.push_back(v.copy());
    if (!append(ctx, to, from.records, from.weight, std::move(kept))) return JS_EXCEPTION;
    return JS_UNDEFINED;
}

JSValue add_path(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
    Recording* to = recording_of(ctx, this_value);
    Recording* from = recording_of(ctx, arg(argc, argv, 0));
    if (!to || !from) return JS_UNDEFINED;
    return append_path(ctx, *to, *from);
}

JSValue path_2d(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
    const ClassIds c = classes(ctx);
    V proto = V::take(ctx, JS_GetPropertyStr(ctx, new_target, "prototype"));
    if (proto.is_exception()) return JS_EXCEPTION;
    if (!proto.is_object()) proto = V::take(ctx, JS_GetClassProto(ctx, c.path));
    V object = V::take(ctx, JS_NewObjectProtoClass(ctx, proto.get(), c.path));
    if (object.is_exception()) return JS_EXCEPTION;
    auto* r = new Recording();
    JS_SetOpaque(object.get(), r);
    const JSValueConst given = arg(argc, argv, 0);
    if (JS_IsString(given)) {
        RecItems recs = {Rec::number(50), Rec::string(rc_str(ctx, given))};
        if (!append(ctx, *r, std::move(recs), 2, {})) return JS_EXCEPTION;
    } else if (Recording* from = is_path(ctx, given) ? recording_of(ctx, given) : nullptr) {
        if (JS_IsException(append_path(ctx, *r, *from))) return JS_EXCEPTION;
    }
    return object.release();
}

JSValue illegal_constructor(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    web::js::type_error(ctx, "Illegal constructor");
    return JS_EXCEPTION;
}

// --- building the classes ---

void define_method(JSContext* ctx, JSValueConst proto, const char* name, JSCFunction* fn, int length) {
    JS_DefinePropertyValueStr(ctx, proto, name, JS_NewCFunction(ctx, fn, name, length), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
}

void define_magic(JSContext* ctx, JSValueConst proto, const char* name, JSCFunctionMagic* fn, int length, int magic) {
    JS_DefinePropertyValueStr(ctx, proto, name, JS_NewCFunctionMagic(ctx, fn, name, length, JS_CFUNC_generic_magic, magic),
                              JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
}

void define_accessor(JSContext* ctx, JSValueConst proto, const char* name, int magic, bool settable) {
    JSCFunctionListEntry e{};
    e.name = name;
    e.prop_flags = JS_PROP_CONFIGURABLE;
    e.def_type = JS_DEF_CGETSET_MAGIC;
    e.magic = int16_t(magic);
    e.u.getset.get.getter_magic = property_get;
    if (settable) e.u.getset.set.setter_magic = property_set;
    JS_SetPropertyFunctionList(ctx, proto, &e, 1);
}

void define_path_methods(JSContext* ctx, JSValueConst proto) {
    const Specs& s = specs();
    for (size_t i = 0; i < s.path_methods; ++i)
        define_magic(ctx, proto, s.methods[i].name.data(), record_method, int(s.methods[i].params.size()), int(i));
}

V context_prototype(JSContext* ctx) {
    V proto = V::take(ctx, JS_NewObject(ctx));
    const Specs& s = specs();
    define_path_methods(ctx, proto.get());
    for (size_t i = s.path_methods; i < s.methods.size(); ++i)
        define_magic(ctx, proto.get(), s.methods[i].name.data(), record_method, int(s.methods[i].params.size()), int(i));
    for (size_t i = 0; i < s.properties.size(); ++i) define_accessor(ctx, proto.get(), s.properties[i].name.data(), int(i), true);
    for (size_t i = 0; i < OWN_PROPERTIES.size(); ++i)
        define_accessor(ctx, proto.get(), OWN_PROPERTIES[i].data(), int(s.properties.size() + i), true);
    JSCFunctionListEntry size{};
    size.name = "canvas";
    size.prop_flags = JS_PROP_CONFIGURABLE;
    size.def_type = JS_DEF_CGETSET;
    size.u.getset.get.getter = context_size;
    JS_SetPropertyFunctionList(ctx, proto.get(), &size, 1);
    define_method(ctx, proto.get(), "roundRect", round_rect, 5);
    define_method(ctx, proto.get(), "save", save, 0);
    define_method(ctx, proto.get(), "restore", restore, 0);
    define_method(ctx, proto.get(), "resetTransform", reset_transform, 0);
    define_method(ctx, proto.get(), "setLineDash", set_line_dash, 1);
    define_method(ctx, proto.get(), "getLineDash", get_line_dash, 0);
    define_magic(ctx, proto.get(), "fill", fill_like, 2, 18);
    define_method(ctx, proto.get(), "stroke", stroke, 1);
    define_magic(ctx, proto.get(), "clip", fill_like, 2, 20);
    define_magic(ctx, proto.get(), "fillText", text_like, 4, 40);
    define_magic(ctx, proto.get(), "strokeText", text_like, 4, 41);
    define_method(ctx, proto.get(), "measureText", measure_text, 1);
    define_method(ctx, proto.get(), "isPointInPath", is_point_in_path, 4);
    define_method(ctx, proto.get(), "isPointInStroke", is_point_in_stroke, 3);
    define_method(ctx, proto.get(), "createLinearGradient", linear_gradient, 4);
    define_method(ctx, proto.get(), "createRadialGradient", radial_gradient, 6);
    define_method(ctx, proto.get(), "createConicGradient", conic_gradient, 3);
    define_method(ctx, proto.get(), "drawImage", draw_image, 9);
    return proto;
}

V path_prototype(JSContext* ctx) {
    V proto = V::take(ctx, JS_NewObject(ctx));
    define_path_methods(ctx, proto.get());
    define_method(ctx, proto.get(), "roundRect", round_rect, 5);
    define_method(ctx, proto.get(), "addPath", add_path, 1);
    return proto;
}

V gradient_prototype(JSContext* ctx) {
    V proto = V::take(ctx, JS_NewObject(ctx));
    define_method(ctx, proto.get(), "addColorStop", add_color_stop, 2);
    return proto;
}

void register_classes(JSRuntime* rt) {
    const Ids& i = ids();
    const std::pair<JSClassID, const char*> named[] = {
        {i.context, "CanvasRenderingContext2D"}, {i.path, "Path2D"}, {i.gradient, "CanvasGradient"}};
    for (const auto& [id, name] : named) {
        if (JS_IsRegisteredClass(rt, id)) continue;
        JSClassDef def{};
        def.class_name = name;
        def.finalizer = recording_finalize;
        def.gc_mark = recording_mark;
        JS_NewClass(rt, id, &def);
    }
    if (!JS_IsRegisteredClass(rt, i.holder)) {
        JSClassDef def{};
        def.class_name = "KivCanvasClasses";
        JS_NewClass(rt, i.holder, &def);
    }
}

// The constructors of this context, kept in the prototype slot of a private class so that they
// live exactly as long as the context; made on first use.
V holder(JSContext* ctx) {
    const Ids& i = ids();
    register_classes(JS_GetRuntime(ctx));
    V held = V::take(ctx, JS_GetClassProto(ctx, i.holder));
    if (held.is_object()) return held;
    V record = V::take(ctx, JS_NewObject(ctx));
    struct Made {
        JSClassID id;
        const char* name;
        V proto;
        JSCFunction* body;
        int length;
    };
    Made made[] = {{i.path, "Path2D", path_prototype(ctx), path_2d, 1},
                   {i.context, "CanvasRenderingContext2D", context_prototype(ctx), illegal_constructor, 0},
                   {i.gradient, "CanvasGradient", gradient_prototype(ctx), illegal_constructor, 0}};
    for (Made& m : made) {
        JSValue ctor = JS_NewCFunction2(ctx, m.body, m.name, m.length, m.id == i.path ? JS_CFUNC_constructor : JS_CFUNC_constructor_or_func, 0);
        JS_SetConstructor(ctx, ctor, m.proto.get());
        JS_SetPropertyStr(ctx, record.get(), m.name, ctor);
        JS_SetClassProto(ctx, m.id, m.proto.release());
    }
    JS_SetClassProto(ctx, i.holder, record.copy().release());
    return record;
}

JSValue constructor(JSContext* ctx, const char* name) {
    V record = holder(ctx);
    return JS_GetPropertyStr(ctx, record.get(), name);
}

}  // namespace

ClassIds classes(JSContext* ctx) {
    holder(ctx);
    const Ids& i = ids();
    return {i.context, i.path, i.gradient};
}

JSValue new_recording(JSContext* ctx, JSClassID class_id) {
    classes(ctx);
    JSValue object = JS_NewObjectClass(ctx, int(class_id));
    if (JS_IsException(object)) return object;
    JS_SetOpaque(object, new Recording());
    return object;
}

Recording* recording_of(JSContext*, JSValueConst value) {
    if (!JS_IsObject(value)) return nullptr;
    const Ids& i = ids();
    for (JSClassID id : {i.context, i.path, i.gradient})
        if (auto* r = static_cast<Recording*>(JS_GetOpaque(value, id))) return r;
    return nullptr;
}

bool is_path(JSContext*, JSValueConst value) { return JS_IsObject(value) && JS_GetOpaque(value, ids().path) != nullptr; }

void recording_finalize(JSRuntime*, JSValue value) {
    const Ids& i = ids();
    for (JSClassID id : {i.context, i.path, i.gradient})
        if (auto* r = static_cast<Recording*>(JS_GetOpaque(value, id))) {
            delete r;
            return;
        }
}

void recording_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
    const Ids& i = ids();
    for (JSClassID id : {i.context, i.path, i.gradient}) {
        auto* r = static_cast<Recording*>(JS_GetOpaque(value, id));
        if (!r) continue;
        for (const V& v : r->kept) JS_MarkValue(rt, v.get(), mark);
        for (const auto& [name, v] : r->state) JS_MarkValue(rt, v.get(), mark);
        for (const StateList& s : r->saved)
            for (const auto& [name, v] : s) JS_MarkValue(rt, v.get(), mark);
        JS_MarkValue(rt, r->size.get(), mark);
        return;
    }
}

JSValue record_method(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv, int magic) {
    const MethodSpec& m = specs().methods[size_t(magic)];
    std::vector<Arg> args;
    args.reserve(m.params.size());
    for (size_t i = 0; i < m.params.size(); ++i) {
        const JSValueConst given = arg(argc, argv, int(i));
        if (JS_IsUndefined(given) && m.params[i].second)
            args.emplace_back(*m.params[i].second);
        else
            args.emplace_back(given);
    }
    return record_args(ctx, this_value, m.code, args);
}

JSValue record(JSContext* ctx, JSValueConst this_value, uint32_t op, std::span<const JSValueConst> args) {
    std::vector<Arg> converted(args.begin(), args.begin() + std::min<size_t>(args.size(), 8));
    return record_args(ctx, this_value, op, converted);
}

JSValue path_2d_constructor(JSContext* ctx) { return constructor(ctx, "Path2D"); }
JSValue context_constructor(JSContext* ctx) { return constructor(ctx, "CanvasRenderingContext2D"); }
JSValue gradient_constructor(JSContext* ctx) { return constructor(ctx, "CanvasGradient"); }

}  // namespace kiv_js::canvas
