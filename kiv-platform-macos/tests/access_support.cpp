#include "access_support.h"

#include "kiv-core/style/style.h"
#include "kiv-core/text/attributed.h"

namespace kiv_platform_macos::testing {

using kiv_core::mount::ViewProps;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::EventKind;
using view::ViewKind;

Batch& Batch::add(kiv_core::mount::MountItem it) {
    batch.items.push_back(std::move(it));
    return *this;
}

Batch& Batch::node(uint32_t id, uint32_t parent, ViewKind kind, float x, float y, float w, float h) {
    auto tag = kind == ViewKind::Scroll  ? kiv_core::ops::Tag::Scroll
               : kind == ViewKind::Input ? kiv_core::ops::Tag::Input
               : kind == ViewKind::Text  ? kiv_core::ops::Tag::Text
                                         : kiv_core::ops::Tag::View;
    add(item::Create{id, uint8_t(kind), tag});
    add(item::Insert{std::nullopt, parent, id});
    return add(item::Frame{x, y, w, h, id});
}

Batch& Batch::props(uint32_t id, const std::function<void(ViewProps&)>& edit) {
    auto p = std::make_shared<ViewProps>();
    edit(*p);
    return add(item::ViewProps{p, id});
}

Batch& Batch::text(uint32_t id, std::string_view text) {
    auto t = std::make_shared<kiv_core::text::AttributedText>();
    t->push_run(text, {});
    return add(item::Text{t, {}, {0, 0, 100, 20}, id});
}

Batch& Batch::listens(uint32_t id, std::initializer_list<EventKind> kinds) {
    kiv_core::mount::EventSet set;
    for (auto k : kinds) set.set(k, true);
    return add(item::Listeners{set, id});
}

Batch& Batch::hidden(uint32_t id, bool hidden) {
    auto s = std::make_shared<kiv_core::style::ViewStyle>();
    s->visibility = hidden ? 1 : 0;
    return add(item::ViewStyle{s, id});
}

void mount_form(mount::Mounter& mounter, view::SurfaceLink* surface) {
    using R = AccessibilityRole;
    auto role = [](R r) { return [r](ViewProps& p) { p.accessibility.role = r; }; };
    Batch b;
    b.node(2, 1, ViewKind::Text, 10, 10, 200, 20).text(2, "Feed address");
    b.node(3, 1, ViewKind::Input, 10, 40, 300, 24).props(3, [](ViewProps& p) {
        p.accessibility.label = kiv_core::element::SharedString("Feed address");
        p.accessibility.value = kiv_core::ops::AccessibilityValue{
            .text = kiv_core::element::SharedString("https://example.org/feed")};
    });
    b.node(4, 1, ViewKind::View, 10, 80, 100, 30).listens(4, {EventKind::Press});
    b.node(5, 4, ViewKind::Text, 8, 5, 84, 20).text(5, "Subscribe");
    b.node(6, 1, ViewKind::View, 10, 120, 150, 24).listens(6, {EventKind::Press}).props(6, [](ViewProps& p) {
        p.accessibility.role = R::Checkbox;
        p.accessibility.label = kiv_core::element::SharedString("Unread only");
        p.accessibility.state.checked = 1;
    });
    b.node(7, 1, ViewKind::View, 10, 150, 300, 60).props(7, [](ViewProps& p) {
        p.accessibility.role = R::Table;
        p.accessibility.label = kiv_core::element::SharedString("Stories");
    });
    b.node(8, 7, ViewKind::View, 0, 0, 300, 30).props(8, role(R::Row));
    b.node(9, 8, ViewKind::Text, 0, 0, 150, 30).text(9, "Title").props(9, role(R::Columnheader));
    b.node(10, 8, ViewKind::Text, 150, 0, 150, 30).text(10, "Date").props(10, role(R::Columnheader));
    b.node(11, 7, ViewKind::View, 0, 30, 300, 30).props(11, role(R::Row));
    b.node(12, 11, ViewKind::Text, 0, 0, 150, 30).text(12, "Hello").props(12, role(R::Cell));
    b.node(13, 11, ViewKind::Text, 150, 0, 150, 30).text(13, "Monday").props(13, role(R::Cell));
    b.node(14, 1, ViewKind::Scroll, 10, 220, 300, 60).props(14, [](ViewProps& p) {
        p.accessibility.label = kiv_core::element::SharedString("Archive");
    });
    b.add(item::ScrollConfig{.id = 14});
    b.add(item::ScrollContent{300, 200, 14});
    b.node(15, 14, ViewKind::Text, 0, 40, 300, 20).text(15, "Second");
    b.node(16, 14, ViewKind::Text, 0, 0, 300, 20).text(16, "First");
    mounter.apply_batch(surface, b.batch);
}

}  // namespace kiv_platform_macos::testing
