#pragma once
// Changes reaching picture-taking shaders: a view whose drawing or geometry changed is reported here
// (before the change with `backdrop_only`, after it without), and every shader that may see it, in its
// content or in its backdrop, is marked and queued. The surfaces that have such shaders or live
// navigation marks are listed, so reports reach only them.

#include "kiv-platform-macos/shader/layers.h"
#include "kiv-platform-macos/shader/pictures.h"

namespace kiv_platform_macos::shader {

void changed_in_surfaces(KivView& view, bool backdrop_only);
void ui_changed_in(Shaders& shaders, KivView& view, bool backdrop_only);
void sync_picturing(Shaders& shaders);
// The surfaces currently listed as taking pictures.
size_t picturing_surfaces();

enum class Order : uint8_t { Front, Behind, Apart };
// Where the changed layer's chain (the layer up to its root) stands against the reader's chain.
Order order(const std::vector<Layer*>& changed, const std::vector<Layer*>& reader);
bool layer_behind(Layer& changed, Layer& reader, double ov);
bool meets_reader(const std::vector<Layer*>& chain, Layer& reader, double ov);
bool reaches(Layer& layer, Rect rect, int& budget);

}  // namespace kiv_platform_macos::shader
