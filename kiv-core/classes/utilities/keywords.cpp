// The keyword utilities: classes that take no value, matched on the whole text. The vocabulary is
// data (keywords.txt, compiled into keywords.inc by gen_keywords.py); this file interprets it.

#include "kiv-core/classes/utilities/parse.h"
#include "kiv-core/classes/utilities/values.h"

#include "kiv-core/fatal.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::classes::utilities {
namespace {

enum class Op : uint8_t {
    Set,
    Null,
    Default,
    Num,
    Wrap,
    SpaceReverse,
    OutlineStyle,
    Numeric,
    Filter,
    FilterNone,
    Linear,
    Corner,
    Radial,
    Conic,
    NoGradient,
    Part,
    NoLayers,
    Transition,
    Ease,
    Animation,
};

struct KeywordOp {
    Op op;
    std::string_view key;
    std::string_view text;
    float n[4];
};

struct KeywordEntry {
    std::string_view name;
    uint16_t first;
    uint8_t count;
};

#include "kiv-core/classes/utilities/keywords.inc"

PartKind part_kind_named(std::string_view name) {
    if (name == "RingInset") return PartKind::RingInset;
    if (name == "ShadowLayers") return PartKind::ShadowLayers;
    if (name == "InsetShadowLayers") return PartKind::InsetShadowLayers;
    if (name == "TextShadowLayers") return PartKind::TextShadowLayers;
    if (name == "TransformNone") return PartKind::TransformNone;
    if (name == "TranslateNone") return PartKind::TranslateNone;
    if (name == "ScaleNone") return PartKind::ScaleNone;
    if (name == "RotateNone") return PartKind::RotateNone;
    if (name == "TransitionNone") return PartKind::TransitionNone;
    throw Fatal(fmt::format("The keyword table names the unknown part kind {}.", name));
}

void run(const KeywordOp& op, Decls& out) {
    switch (op.op) {
        case Op::Set: out.push_back(sets(key_of(op.key), op.text)); break;
        case Op::Null: {
            style::StyleKey key = key_of(op.key);
            out.push_back(value(key, null_value(key)));
            break;
        }
        case Op::Default: {
            style::StyleKey key = key_of(op.key);
            auto v = parse_value(key, op.text);
            out.push_back(decl::Default{key, v ? std::move(*v) : null_value(key)});
            break;
        }
        case Op::Num: {
            style::StyleKey key = key_of(op.key);
            auto v = parse_inner(key, op.n[0]);
            out.push_back(value(key, v ? std::move(*v) : null_value(key)));
            break;
        }
        case Op::Wrap: out.push_back(decl::ExtraDecl{extra::Wrap{op.n[0] != 0}}); break;
        case Op::SpaceReverse: out.push_back(decl::ExtraDecl{extra::SpaceReverse{uint8_t(op.n[0])}}); break;
        case Op::OutlineStyle: {
            Decls decls = outline_style(op.text);
            for (Decl& d : decls) out.push_back(std::move(d));
            break;
        }
        case Op::Numeric:
            out.push_back(part(Part{PartKind::NumericVariant, NumericBits{uint8_t(op.n[0]), uint8_t(op.n[1])}}));
            break;
        case Op::Filter:
            out.push_back(part(Part{PartKind::FilterEntry,
                                    FilterSlot{filter_of(uint8_t(op.n[0]), 1.0f), op.n[2] != 0, uint8_t(op.n[1])}}));
            break;
        case Op::FilterNone: out.push_back(part(Part{PartKind::FilterNone, Backdrop{op.n[0] != 0}})); break;
        case Op::Linear: out.push_back(part(Part{PartKind::GradientAngle, linear_angle(op.n[0])})); break;
        case Op::Corner:
            out.push_back(part(Part{PartKind::GradientAngle, linear_corner(op.n[0] != 0, op.n[1] != 0)}));
            break;
        case Op::Radial: out.push_back(part(Part{PartKind::GradientAngle, radial_default()})); break;
        case Op::Conic: out.push_back(part(Part{PartKind::GradientAngle, conic_from(op.n[0])})); break;
        case Op::NoGradient: out.push_back(part(Part::of(PartKind::NoGradient))); break;
        case Op::Part: out.push_back(part(Part::of(part_kind_named(op.text)))); break;
        case Op::NoLayers: {
            PartKind kind = part_kind_named(op.text);
            if (kind == PartKind::TextShadowLayers) {
                out.push_back(part(Part{kind, Shared<TextShadow>{}}));
            } else {
                out.push_back(part(Part{kind, Shared<effects::BoxShadow>{}}));
            }
            break;
        }
        case Op::Transition: out.push_back(part(Part{PartKind::TransitionProperty, Byte{uint8_t(op.n[0])}})); break;
        case Op::Ease:
            out.push_back(part(Part{PartKind::TransitionEase, Ease{op.n[0], op.n[1], op.n[2], op.n[3]}}));
            break;
        case Op::Animation: out.push_back(part(Part{PartKind::BuiltinAnimation, Byte{uint8_t(op.n[0])}})); break;
    }
}

}  // namespace

std::optional<Decls> keyword(std::string_view utility) {
    if (utility.size() < 4 || utility.size() > 21) return std::nullopt;
    auto it = std::lower_bound(std::begin(KEYWORDS), std::end(KEYWORDS), utility,
                               [](const KeywordEntry& e, std::string_view name) { return e.name < name; });
    if (it == std::end(KEYWORDS) || it->name != utility) return std::nullopt;
    Decls out;
    for (uint16_t i = 0; i < it->count; ++i) run(KEYWORD_OPS[it->first + i], out);
    return out;
}

}  // namespace kiv_core::classes::utilities
