#include "kiv-base/rich_editor/state/decoration.h"

#include "kiv-base/kit/sort/sort.h"

namespace kiv_base::rich_editor::state {

const Decoration::Parts& Decoration::no_parts() {
    static const Parts none;
    return none;
}

std::shared_ptr<const Decoration::Parts> Decoration::parts_of(model::Attrs attrs, model::Attrs spec, std::string widget) {
    if (attrs.empty() && spec.empty() && widget.empty()) return nullptr;
    return std::make_shared<const Parts>(Parts{std::move(attrs), std::move(spec), std::move(widget)});
}

Decoration Decoration::inline_(size_t from, size_t to, model::Attrs attrs, bool inclusive_start, bool inclusive_end,
                               model::Attrs spec) {
    Decoration d;
    d.m_kind = Kind::Inline;
    d.m_from = from;
    d.m_to = to;
    d.m_parts = parts_of(std::move(attrs), std::move(spec), {});
    d.m_inclusive_start = inclusive_start;
    d.m_inclusive_end = inclusive_end;
    return d;
}

Decoration Decoration::widget(size_t pos, std::string widget, int32_t side, model::Attrs spec) {
    Decoration d;
    d.m_kind = Kind::Widget;
    d.m_from = pos;
    d.m_to = pos;
    d.m_parts = parts_of({}, std::move(spec), std::move(widget));
    d.m_side = side;
    return d;
}

Decoration Decoration::node(size_t from, size_t to, model::Attrs attrs, model::Attrs spec) {
    Decoration d;
    d.m_kind = Kind::Node;
    d.m_from = from;
    d.m_to = to;
    d.m_parts = parts_of(std::move(attrs), std::move(spec), {});
    return d;
}

Decoration Decoration::over(const Decoration& like, size_t from, size_t to) {
    Decoration d = like;
    d.m_from = from;
    d.m_to = like.m_kind == Kind::Widget ? from : to;
    return d;
}

std::optional<Decoration> Decoration::map(const transform::Mappable& mapping) const {
    Decoration out = *this;
    switch (m_kind) {
        case Kind::Inline: {
            out.m_from = mapping.map(m_from, m_inclusive_start ? -1 : 1);
            out.m_to = mapping.map(m_to, m_inclusive_end ? 1 : -1);
            if (out.m_from >= out.m_to) return std::nullopt;
            return out;
        }
        case Kind::Widget: {
            transform::MappedPos mapped = mapping.map_result(m_from, m_side < 0 ? -1 : 1);
            if (mapped.deleted) return std::nullopt;
            out.m_from = out.m_to = mapped.pos;
            return out;
        }
        case Kind::Node: break;
    }
    transform::MappedPos start = mapping.map_result(m_from, 1);
    transform::MappedPos end = mapping.map_result(m_to, -1);
    if (start.deleted || end.deleted || start.pos >= end.pos) return std::nullopt;
    out.m_from = start.pos;
    out.m_to = end.pos;
    return out;
}

bool Decoration::operator==(const Decoration& other) const {
    if (m_from != other.m_from || m_to != other.m_to || m_kind != other.m_kind) return false;
    const bool shared = m_parts == other.m_parts;
    if (!shared && !(spec() == other.spec())) return false;
    switch (m_kind) {
        case Kind::Inline:
            return m_inclusive_start == other.m_inclusive_start && m_inclusive_end == other.m_inclusive_end &&
                   (shared || attrs() == other.attrs());
        case Kind::Widget: return m_side == other.m_side && (shared || widget_name() == other.widget_name());
        case Kind::Node: break;
    }
    return shared || attrs() == other.attrs();
}

DecorationSet DecorationSet::sorted(std::vector<Decoration> decorations) {
    DecorationSet set;
    if (decorations.size() >= 2) {
        auto order = sort::sorted_order(decorations.size(), [&](size_t a, size_t b) -> sort::Comparison {
            const Decoration& x = decorations[a];
            const Decoration& y = decorations[b];
            if (x.from() != y.from()) return x.from() < y.from() ? -1 : 1;
            if (x.to() != y.to()) return x.to() < y.to() ? -1 : 1;
            return 0;
        });
        sort::permute(std::move(order), decorations,
                      +[](std::vector<Decoration>& list, size_t a, size_t b) { std::swap(list[a], list[b]); });
    }
    if (!decorations.empty()) set.m_decorations = std::make_shared<const std::vector<Decoration>>(std::move(decorations));
    return set;
}

const std::vector<Decoration>& DecorationSet::none() {
    static const std::vector<Decoration> empty;
    return empty;
}

DecorationSet DecorationSet::create(const model::Node& doc, std::vector<Decoration> decorations) {
    const size_t limit = doc.content_size();
    std::erase_if(decorations, [limit](const Decoration& d) { return d.to() > limit; });
    return sorted(std::move(decorations));
}

DecorationSet DecorationSet::map(const transform::Mappable& mapping, const model::Node& doc) const {
    size_t limit = doc.content_size();
    std::vector<Decoration> kept;
    kept.reserve(decorations().size());
    for (const Decoration& d : decorations())
        if (auto mapped = d.map(mapping); mapped && mapped->to() <= limit) kept.push_back(std::move(*mapped));
    return sorted(std::move(kept));
}

}  // namespace kiv_base::rich_editor::state
