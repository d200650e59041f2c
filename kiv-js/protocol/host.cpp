#include "kiv-js/protocol/host.h"

#include "kiv-core/js/animation/decode.h"

namespace kiv_js::protocol {

namespace decode = kiv_core::js::animation::decode;

namespace {

// A `Js` in the shape the animation decoders read: lists and entries are absent for values that
// are not lists or objects, and entry names live in the decode's `Reads`.
class AnimationInput {
public:
    explicit AnimationInput(Js in) : m_in(std::move(in)) {}

    bool is_object() const { return m_in.is_object(); }
    std::optional<AnimationInput> field(std::string_view name) const {
        auto f = m_in.field(name);
        if (!f) return std::nullopt;
        return AnimationInput(std::move(*f));
    }
    std::optional<double> number() const { return m_in.as_number(); }
    std::optional<std::string_view> text() const { return m_in.as_string(); }
    std::optional<std::vector<AnimationInput>> items() const {
        if (!m_in.is_list()) return std::nullopt;
        std::vector<AnimationInput> out;
        for (Js& item : m_in.items()) out.emplace_back(std::move(item));
        return out;
    }
    std::optional<std::vector<std::pair<std::string_view, AnimationInput>>> entries() const {
        if (!m_in.is_object()) return std::nullopt;
        std::vector<std::pair<std::string_view, AnimationInput>> out;
        for (auto& [name, item] : m_in.entries()) out.emplace_back(m_in.reads().keep(std::move(name)), AnimationInput(std::move(item)));
        return out;
    }

private:
    Js m_in;
};

static_assert(decode::Input<AnimationInput>);

}  // namespace

Result<std::optional<kiv_core::animation::ops::Easing>> easing(JSContext* ctx, JSValueConst value, uint32_t& budget) {
    return decode_host(ctx, value, budget, [](const Js& in) { return decode::easing(AnimationInput(in)); });
}

Result<std::optional<kiv_core::animation::motion::MotionSpec>> motion_spec(JSContext* ctx, JSValueConst value,
                                                                          uint32_t& budget) {
    return decode_host(ctx, value, budget, [](const Js& in) { return decode::motion_spec(AnimationInput(in)); });
}

Result<kiv_core::animation::ops::Composite> keyframes(JSContext* ctx, JSValueConst value, uint32_t node, uint32_t& budget) {
    return decode_host(ctx, value, budget, [node](const Js& in) {
        const AnimationInput input(in);
        std::vector<kiv_core::animation::motion::Keyframe> list;
        if (auto frames = input.field("keyframes")) list = decode::keyframe_list(*frames);
        return kiv_core::animation::motion::keyframes(node, list, decode::keyframe_timing(input));
    });
}

}  // namespace kiv_js::protocol
