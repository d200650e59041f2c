#pragma once
// Software blur of premultiplied ARGB32 pixels: three box passes each way, which is close to a
// Gaussian of the given standard deviation (in pixels). Shared by shadows and backdrop blur.

#include <cstdint>

namespace kiv_host::canvas {

class Image;

void blur_pixels(uint32_t* pixels, int width, int height, int stride_bytes, double sigma);
void blur_image(Image& image, double sigma);

}  // namespace kiv_host::canvas
