/*
 * Draws the default window icon pixel by pixel. A pixel's distance from the ring sets its
 * brightness and its horizontal place sets its colour; their product is stored as opaque RGBA. The
 * first call draws, later calls return the same stored icon.
 */
#include <algorithm>
#include <cmath>

#include "app/context.hpp"

namespace kestrine {

namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour orange{255, 122, 24};
constexpr Colour cyan{0, 212, 255};
constexpr Colour white{255, 255, 255};

// Rises from 0 to 1 without a sharp edge: between -0.3 and 0.3, x = 0 gives t = 0.5 and returns
// 0.5.
double smoothstep(double from, double to, double x) {
    double t = std::clamp((x - from) / (to - from), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// u runs from -1 (left edge of the ring) to 1 (right edge).
Colour ring_colour(double u) {
    Colour base = mix(orange, cyan, smoothstep(-0.3, 0.3, u));
    return mix(base, white, 0.85 * smoothstep(0.3, 1.0, u));
}

// A sharp core with a soft halo around the ring's radius.
double glow(double distance_from_ring) {
    double d2 = distance_from_ring * distance_from_ring;
    // On the ring the two terms add to 1.45; the cap keeps colour times light within a byte.
    return std::min(1.0, std::exp(-d2 / (2 * 1.2 * 1.2)) + 0.45 * std::exp(-d2 / (2 * 3.0 * 3.0)));
}

WindowIcon draw_ring() {
    constexpr double centre = WindowIcon::size / 2.0;
    constexpr double radius = 10.5;
    WindowIcon icon{};
    for (int y = 0; y < WindowIcon::size; ++y) {
        for (int x = 0; x < WindowIcon::size; ++x) {
            // Adding 0.5 measures from the pixel's middle, so the ring is symmetric about the
            // icon's centre.
            double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
            double light = glow(std::hypot(dx, dy) - radius);
            Colour colour = ring_colour(std::clamp(dx / radius, -1.0, 1.0));
            auto* pixel = &icon.rgba[static_cast<std::size_t>((y * WindowIcon::size + x) * 4)];
            pixel[0] = static_cast<std::uint8_t>(std::lround(colour.r * light));
            pixel[1] = static_cast<std::uint8_t>(std::lround(colour.g * light));
            pixel[2] = static_cast<std::uint8_t>(std::lround(colour.b * light));
            pixel[3] = 255;
        }
    }
    return icon;
}

}  // namespace

const WindowIcon& default_window_icon() {
    static const WindowIcon icon = draw_ring();
    return icon;
}

}  // namespace kestrine
