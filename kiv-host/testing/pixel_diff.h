#pragma once
// The one pixel comparison every screenshot test uses: an image against a committed reference PNG,
// within a per-channel tolerance. On a mismatch it writes the actual image and a difference image into
// "screenshot-failures/" beside the test program (in the build tree, wherever the test runs from)
// and names both files in the message. With KIV_UPDATE_REFERENCES=1 in the environment a missing or differing
// reference is written instead (for making new references; look at each one before committing it).

#include "kiv-host/canvas/image.h"

#include <string>

namespace kiv_host::testing {

struct ImageMatch {
    bool ok = false;
    std::string message;
    explicit operator bool() const { return ok; }
};

struct Tolerance {
    int channel = 2;           // largest difference of one channel (0..255) that still counts as equal
    double pixel_share = 0.0;  // share of pixels (0..1) allowed beyond that
};

// `reference` is a path relative to the source tree (KIV_SOURCE_DIR), e.g.
// "kiv-host/tests/layer/reference/rounded_border.png".
ImageMatch compare_to_reference(const canvas::Image& actual, const std::string& reference,
                                Tolerance tolerance = {});

// The same comparison between two images in memory; `name` names the failure files.
ImageMatch compare_images(const canvas::Image& actual, const canvas::Image& expected, const std::string& name,
                          Tolerance tolerance = {});

// The same comparison, writing nothing: for a test that looks again and again until the picture
// settles, and compares with `compare_images` once it stops looking.
bool images_match(const canvas::Image& actual, const canvas::Image& expected, Tolerance tolerance = {});

}  // namespace kiv_host::testing
