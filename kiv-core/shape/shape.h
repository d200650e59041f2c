#pragma once
// Parameters of a smoothed ("continuous") rounded corner: a circular arc blended into the sides by
// two cubic segments. The rounded-rectangle path builder draws one corner from these.

namespace kiv_core::shape {

struct CornerParams {
    double p = 0;    // length along each side that the corner takes
    double a = 0;    // control distances of the blending curves
    double b = 0;
    double c = 0;
    double d = 0;
    double arc = 0;  // angle still covered by the circular arc, in radians
};

// `radius` of the corner, `smoothing` 0 (a quarter circle) to 1, `room` the length of side available.
CornerParams params(double radius, double smoothing, double room);

}  // namespace kiv_core::shape
