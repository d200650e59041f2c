#pragma once
// Which surface hears a node view's input, and what taking and giving up keyboard focus does: the
// focused state bit goes to the engine, and inner views hear focus and blur events.

#include <memory>

namespace kiv_platform_macos::view {

class KivView;
class SurfaceLink;

// The state bit of a focused node.
constexpr uint16_t FOCUSED = 4;

// The surface that receives this view's pointer input: the one it is the main root or a window root
// of; none for inner views.
std::shared_ptr<SurfaceLink> input_surface(KivView& view);
// The surface that receives key input for this view: its own input surface or that of the nearest
// node-view ancestor that has one.
std::shared_ptr<SurfaceLink> keyboard_surface(KivView& view);

// Whether the view may take keyboard focus now. `clicking`: the current event is a mouse-down;
// `editing`: a native text field of the surface is being edited (a click never takes focus from it).
bool accepts_first_responder(KivView& view, bool is_key_stop, bool clicking, bool editing);
// Makes the view the window's first responder and reports it.
void become_first_responder(KivView& view);
// Gives up keyboard focus and reports it.
void resign_first_responder(KivView& view);

}  // namespace kiv_platform_macos::view
