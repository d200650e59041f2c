#pragma once
// The dock area's 34 props, in their fixed order: the controlled and the starting layout, the lock,
// the presentation, the panels' options, six render hooks, and the class and style of every part
// it draws. A script's values go through the decoders of the layout, the panel options, booleans,
// texts, styles and render hooks, each with its own messages.

#include "kiv-base/dock/dock_area/options.h"
#include "kiv-base/dock/dock_area/render_values.h"
#include "kiv-base/dock/value.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/lib/renderer.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <optional>
#include <vector>

namespace kiv_base::dock::dock_area {

using kiv_core::element::builder::Style;
using OptionalLayout = std::optional<value::DockAreaLayout>;
using PanelOptionsList = std::vector<DockPanelOptions>;
using OptionalClass = std::optional<kiv_core::element::SharedString>;
using TabRenderer = std::optional<render::Renderer<DockTab>>;
using PanelRenderer = std::optional<render::Renderer<DockPanel>>;
using IndicatorRenderer = std::optional<render::Renderer<DockDropIndicator>>;
using DockRenderer = std::optional<render::Renderer<DockInfo>>;
using EmptyRenderer = std::optional<render::Renderer<PlacementValue>>;

#define KIV_DOCK_AREA_PROPS(X)                                                                                   \
    X(value, layout, "layout", OptionalLayout, std::nullopt, "")                                                 \
    X(value, default_layout, "defaultLayout", OptionalLayout, std::nullopt, "")                                  \
    X(value, locked, "locked", bool, false, "")                                                                  \
    X(value, compact, "compact", std::optional<bool>, std::nullopt, "")                                          \
    X(value, panels, "panels", PanelOptionsList, PanelOptionsList{}, "")                                         \
    X(custom, render_panel, "renderPanel", PanelRenderer, std::nullopt, render::renderer_row<DockPanel>)         \
    X(custom, render_tab, "renderTab", TabRenderer, std::nullopt, render::renderer_row<DockTab>)                 \
    X(custom, render_drop_indicator, "renderDropIndicator", IndicatorRenderer, std::nullopt,                     \
      render::renderer_row<DockDropIndicator>)                                                                   \
    X(custom, render_dock, "renderDock", DockRenderer, std::nullopt, render::renderer_row<DockInfo>)             \
    X(custom, render_empty, "renderEmpty", EmptyRenderer, std::nullopt, render::renderer_row<PlacementValue>)    \
    X(custom, render_drag_preview, "renderDragPreview", TabRenderer, std::nullopt, render::renderer_row<DockTab>) \
    X(value, group_class, "groupClass", OptionalClass, std::nullopt, "")                                         \
    X(value, group_style, "groupStyle", Style, Style{}, "")                                                      \
    X(value, tab_bar_class, "tabBarClass", OptionalClass, std::nullopt, "")                                      \
    X(value, tab_bar_style, "tabBarStyle", Style, Style{}, "")                                                   \
    X(value, tab_class, "tabClass", OptionalClass, std::nullopt, "")                                             \
    X(value, tab_style, "tabStyle", Style, Style{}, "")                                                          \
    X(value, content_class, "contentClass", OptionalClass, std::nullopt, "")                                     \
    X(value, content_style, "contentStyle", Style, Style{}, "")                                                  \
    X(value, drop_indicator_class, "dropIndicatorClass", OptionalClass, std::nullopt, "")                        \
    X(value, drop_indicator_style, "dropIndicatorStyle", Style, Style{}, "")                                     \
    X(value, handle_class, "handleClass", OptionalClass, std::nullopt, "")                                       \
    X(value, handle_style, "handleStyle", Style, Style{}, "")                                                    \
    X(value, handle_thumb_class, "handleThumbClass", OptionalClass, std::nullopt, "")                            \
    X(value, handle_thumb_style, "handleThumbStyle", Style, Style{}, "")                                         \
    X(value, handle_accessibility_label, "handleAccessibilityLabel", OptionalClass, std::nullopt, "")            \
    X(value, dock_class, "dockClass", OptionalClass, std::nullopt, "")                                           \
    X(value, dock_style, "dockStyle", Style, Style{}, "")                                                        \
    X(value, drawer_class, "drawerClass", OptionalClass, std::nullopt, "")                                       \
    X(value, drawer_style, "drawerStyle", Style, Style{}, "")                                                    \
    X(value, sheet_class, "sheetClass", OptionalClass, std::nullopt, "")                                         \
    X(value, sheet_style, "sheetStyle", Style, Style{}, "")                                                      \
    X(value, backdrop_class, "backdropClass", OptionalClass, std::nullopt, "")                                   \
    X(value, backdrop_style, "backdropStyle", Style, Style{}, "")

struct DockAreaProps {
    KIV_PROPS_RECORD(DockAreaProps, KIV_DOCK_AREA_PROPS)
};

}  // namespace kiv_base::dock::dock_area
