#include "kiv-core/element/element_ref.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/measuring.h"
#include "kiv-core/ops/command.h"

#include <algorithm>

namespace kiv_core::element::element_ref {

namespace cmd = ops::command;

Reach ElementRef::reach(std::shared_ptr<task::Executor>& executor, uint32_t& node) const {
    reactive::Value cell = reactive::kept_cell(m_target.handle());
    if (!cell) return Reach::Gone;
    if (!cell.holds<Target>()) return Reach::NotTarget;
    const Target& target = cell.as<Target>();
    executor = target.executor.lock();
    node = target.node ? *target.node : 0;
    if (!executor || node == 0) return Reach::NotBound;
    return Reach::Sent;
}

Reach ElementRef::send(ops::Command command) const {
    std::shared_ptr<task::Executor> executor;
    uint32_t node = 0;
    const Reach r = reach(executor, node);
    if (r == Reach::Sent)
        executor->act(task::Action::of(ambient::action::NodeCommand{node, std::move(command)}));
    return r;
}

Reach ElementRef::focus() const { return send(ops::Command(cmd::Focus{})); }
Reach ElementRef::blur() const { return send(ops::Command(cmd::Blur{})); }
Reach ElementRef::scroll_to(double x, double y, bool animated) const {
    return send(ops::Command(cmd::ScrollTo{x, y, animated}));
}
Reach ElementRef::scroll_to_index(uint32_t index, float view_position, float view_offset,
                                  bool animated) const {
    cmd::ScrollToIndex c;
    c.index = index;
    c.view_position = view_position;
    c.view_offset = view_offset;
    c.animated = animated;
    return send(ops::Command(c));
}
Reach ElementRef::cancel_press() const { return send(ops::Command(cmd::CancelPress{})); }
Reach ElementRef::set_selection(uint32_t start, uint32_t end) const {
    return send(ops::Command(cmd::SetSelection{start, end}));
}
Reach ElementRef::set_accessibility_focus() const { return send(ops::Command(cmd::AccessibilityFocus{})); }
Reach ElementRef::close_edit_menu() const { return send(ops::Command(cmd::CloseEditMenu{})); }
Reach ElementRef::animate_layout(const ops::LayoutAnimation& animation) const {
    return send(ops::Command(cmd::LayoutAnimation{animation}));
}

task::Answer<std::optional<core::measure::Measurement>> ElementRef::measure() const {
    task::Answer<std::optional<core::measure::Measurement>> answer;
    std::shared_ptr<task::Executor> executor;
    uint32_t node = 0;
    if (reach(executor, node) == Reach::Sent)
        executor->act(task::Action::of(action::Measure{node, answer}));
    else
        answer.deliver(std::nullopt);
    return answer;
}

size_t Measuring::add(const ElementRef& ref) {
    const uint32_t place = m_count++;
    // As `ElementRef::reach`: a live target cell, an executor and a placed node.
    reactive::Value cell = reactive::kept_cell(ref.handle());
    if (!cell || !cell.holds<Target>()) return place;
    const Target& target = cell.as<Target>();
    const uint32_t node = target.node ? *target.node : 0;
    if (node == 0) return place;
    std::shared_ptr<task::Executor> executor = target.executor.lock();
    if (!executor) return place;
    if (!m_executor) m_executor = executor;
    if (executor == m_executor) {
        m_first.emplace_back(place, node);
        return place;
    }
    auto part =
        std::find_if(m_others.begin(), m_others.end(), [&](const Part& p) { return p.executor == executor; });
    if (part == m_others.end()) part = m_others.insert(m_others.end(), Part{executor, {}});
    part->nodes.emplace_back(place, node);
    return place;
}

task::Answer<Measurements> Measuring::send() {
    auto places = std::make_shared<action::MeasuredPlaces>();
    places->values.resize(m_count);
    task::Answer<Measurements> answer = places->answer;
    if (!m_executor) {
        answer.deliver(std::move(places->values));
        return answer;
    }
    places->parts = 1 + m_others.size();
    m_executor->act(task::Action::of(action::MeasureMany{std::move(m_first), places}));
    for (Part& part : m_others)
        part.executor->act(task::Action::of(action::MeasureMany{std::move(part.nodes), places}));
    *this = Measuring{};
    return answer;
}

task::Answer<time::Duration> ElementRef::transition_time() const {
    task::Answer<time::Duration> answer;
    std::shared_ptr<task::Executor> executor;
    uint32_t node = 0;
    if (reach(executor, node) == Reach::Sent)
        executor->act(task::Action::of(action::TransitionTime{node, answer}));
    else
        answer.deliver(time::Duration{});
    return answer;
}

task::Answer<bool> ElementRef::press_at(geometry::Point<geometry::Points> point) const {
    task::Answer<bool> answer;
    std::shared_ptr<task::Executor> executor;
    uint32_t node = 0;
    if (reach(executor, node) == Reach::Sent)
        executor->act(task::Action::of(action::PressAt{node, point, answer}));
    else
        answer.deliver(false);
    return answer;
}

std::optional<uint32_t> FollowTarget::node() const {
    if (!target || !target->node || *target->node == 0) return std::nullopt;
    return *target->node;
}

}  // namespace kiv_core::element::element_ref
