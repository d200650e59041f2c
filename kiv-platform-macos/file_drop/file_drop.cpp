#include "kiv-platform-macos/file_drop/file_drop.h"

#include "kiv-platform-macos/input/input.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/surface_link.h"

namespace kiv_platform_macos::file_drop {

using kiv_core::ops::EventKind;
using view::KivView;

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool drop_listens(const KivView& v, EventKind kind) { return v.state().listeners.has(kind); }

}  // namespace

std::optional<std::string> local_file_uri(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || !ascii_equal_ignoring_case(text.substr(0, colon), "file"))
        return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    std::string_view host;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        host = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    // Another machine's file is not a local file, whatever the path says.
    if (!host.empty() && !ascii_equal_ignoring_case(host, "localhost")) return std::nullopt;
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return std::string(text);
}

std::vector<std::string> read_uris(const kiv_host::window::DragInfo& info) {
    std::vector<std::string> out;
    for (const auto& uri : info.file_uris)
        if (auto local = local_file_uri(uri)) out.push_back(std::move(*local));
    return out;
}

void Drops::events_changed(KivView& view) {
    destination_changed(view.id(), drop_listens(view, EventKind::FileDrop));
}

void Drops::destination_changed(uint32_t id, bool listens) {
    if (m_destinations.contains(id) != listens) {
        if (listens)
            m_destinations.insert(id, {});
        else
            m_destinations.remove(id);
    }
    if (!listens && m_target && m_target->id() == id) set_target(nullptr);
}

std::shared_ptr<KivView> Drops::target(const kiv_host::window::DragInfo& info) const {
    if (!(info.operations & kiv_host::window::drag_op::COPY)) return nullptr;
    auto surface = m_surface.lock();
    if (!surface) return nullptr;
    auto root = surface->key_root();
    if (!root) root = surface->root_view();
    if (!root) return nullptr;
    auto* found = input::file_drop_target(*root, info.location);
    return found ? std::static_pointer_cast<KivView>(found->shared_from_this()) : nullptr;
}

void Drops::set_target(std::shared_ptr<KivView> next) {
    if (m_target && next && m_target->id() == next->id()) return;
    if (!m_target && !next) return;
    auto surface = m_surface.lock();
    auto previous = std::exchange(m_target, nullptr);
    if (previous && surface && drop_listens(*previous, EventKind::FileDragLeave))
        surface->event(previous->id(), EventKind::FileDragLeave, kiv_core::ops::payload::Empty{});
    if (next && surface && drop_listens(*next, EventKind::FileDragEnter))
        surface->event(next->id(), EventKind::FileDragEnter, kiv_core::ops::payload::FileDrag{m_uris});
    m_target = std::move(next);
}

bool Drops::begin(const kiv_host::window::DragInfo& info) {
    if (!registered()) return false;
    m_uris = read_uris(info);
    auto found = m_uris.empty() ? nullptr : target(info);
    set_target(found);
    return found != nullptr;
}

bool Drops::updated(const kiv_host::window::DragInfo& info) {
    auto found = m_uris.empty() ? nullptr : target(info);
    set_target(found);
    return found != nullptr;
}

void Drops::exited() {
    m_uris.clear();
    set_target(nullptr);
}

bool Drops::perform(const kiv_host::window::DragInfo& info) {
    auto found = registered() ? target(info) : nullptr;
    auto uris = found ? read_uris(info) : std::vector<std::string>{};
    if (!found || uris.empty()) {
        exited();
        return false;
    }
    m_uris = uris;
    // A target that did not hear the drag enter yet hears it before the drop.
    set_target(found);
    if (auto surface = m_surface.lock()) {
        kiv_core::ops::PagePoint page{kiv_core::geometry::Points(float(info.location.x)),
                                      kiv_core::geometry::Points(float(info.location.y))};
        surface->event(found->id(), EventKind::FileDrop,
                       kiv_core::ops::payload::FileDrop{std::move(uris), page});
    }
    exited();
    return true;
}

void Drops::reset() {
    exited();
    m_destinations = {};
}

uint32_t drag_entered(Drops& drops, const kiv_host::window::DragInfo& info) {
    return drops.begin(info) ? kiv_host::window::drag_op::COPY : kiv_host::window::drag_op::NONE;
}

uint32_t drag_updated(Drops& drops, const kiv_host::window::DragInfo& info) {
    return drops.updated(info) ? kiv_host::window::drag_op::COPY : kiv_host::window::drag_op::NONE;
}

}  // namespace kiv_platform_macos::file_drop
