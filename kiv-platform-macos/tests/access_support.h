#pragma once
// Accessibility tests: mounting node views with accessibility props through a real mounter, and the
// small form whose exported tree the tests compare with an expected listing.

#include "kiv-core/mount/item.h"
#include "kiv-core/mount/records.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-platform-macos/mount/mounter.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::testing {

namespace item = kiv_core::mount::item;

// Builds the items of one batch.
struct Batch {
    kiv_core::mount::MountBatch batch;

    // A node of that view kind inserted under `parent`, placed at (x, y, w, h).
    Batch& node(uint32_t id, uint32_t parent, view::ViewKind kind, float x, float y, float w, float h);
    // Props as `edit` leaves them, starting from empty ones.
    Batch& props(uint32_t id, const std::function<void(kiv_core::mount::ViewProps&)>& edit);
    Batch& text(uint32_t id, std::string_view text);
    Batch& listens(uint32_t id, std::initializer_list<kiv_core::ops::EventKind> kinds);
    Batch& hidden(uint32_t id, bool hidden);
    Batch& add(kiv_core::mount::MountItem item);
};

// The form: a label, a text input, a button holding its title, a check box, a table of two rows (a
// header row and a story) and a vertical scroll view whose two texts were mounted bottom one first.
void mount_form(mount::Mounter& mounter, view::SurfaceLink* surface);

// The form's exported tree.
inline constexpr std::string_view FORM_LISTING =
    "AXGroup\n"
    "  AXStaticText = Feed address\n"
    "  AXTextField \"Feed address\" = https://example.org/feed\n"
    "  AXButton \"Subscribe\"\n"
    "  AXCheckBox \"Unread only\" = 1 on\n"
    "  AXTable \"Stories\"\n"
    "    AXRow\n"
    "      AXCell \"Title\"\n"
    "      AXCell \"Date\"\n"
    "    AXRow\n"
    "      AXCell \"Hello\"\n"
    "      AXCell \"Monday\"\n"
    "  AXScrollArea \"Archive\"\n"
    "    AXStaticText = First\n"
    "    AXStaticText = Second\n"
    "    AXScrollBar = 0\n";

}  // namespace kiv_platform_macos::testing
