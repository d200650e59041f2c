#pragma once
// The property families behind `Core::set_prop`. Each family handler looks at one property: it
// answers false when the property is not of its family, and true when it took it (applied, or
// dropped because the node lacks the record the family needs).

#include "kiv-core/core/core.h"
#include "kiv-core/ops/prop.h"

#include <string_view>

namespace kiv_core::core {

struct PropDispatch {
    // Served before screening and without a kind check: components, follow relations.
    static bool early(Core& core, Key key, const ops::Prop& prop);
    // The capability screening of sources; the emptied copy of a refused property, if any.
    static std::optional<ops::Prop> screen(Core& core, Key key, const ops::Prop& prop);
    static void refuse(Core& core, Key key, std::string message);

    static bool shader(Core& core, Key key, const ops::Prop& prop);
    // A list that scrolls with its parent's view ignores its own scrolling properties.
    static bool parent_viewport(Core& core, Key key, const ops::Prop& prop);

    static bool native_components(Core& core, Key key, const ops::Prop& prop);
    static bool web_and_video(Core& core, Key key, const ops::Prop& prop);
    static bool scroll_and_list(Core& core, Key key, const ops::Prop& prop);
    static bool input(Core& core, Key key, const ops::Prop& prop);
    static bool view_props(Core& core, Key key, const ops::Prop& prop);
    static bool roots(Core& core, Key key, const ops::Prop& prop);
    static bool classes_and_root(Core& core, Key key, const ops::Prop& prop);
    static bool image_and_surface(Core& core, Key key, const ops::Prop& prop);

    // Services the families share.
    static void set_disabled(Core& core, Key key, bool disabled);
    static void warn_ignored(Core& core, Key key, uint16_t groups);
    static void measure_input(Core& core, Key key);
    static void mark_text_block(Core& core, Key key) { core.mark_text_block(key); }
    static void queue_text(Core& core, Key key) { core.queue_text(key); }
};

}  // namespace kiv_core::core
