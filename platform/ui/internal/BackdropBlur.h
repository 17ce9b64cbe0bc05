#pragma once
// The backdrop blur's pixel work, shared by the blur effect view (which blurs what lies under
// it) and the blurred image view (which blurs its own picture ahead of drawing).
#include <cstdint>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ui::backdrop {

// Three box passes along rows then columns approximate a Gaussian (premultiplied ARGB).
void boxBlur(std::uint32_t* px, int w, int h, int stride, int radius);

// Shrinks a w x h block of premultiplied ARGB by `factor` per side, each output pixel the
// rounded mean of the pixels it covers.
void shrink(const unsigned char* src, int stride, int w, int h, int factor,
            std::vector<std::uint32_t>& out);

// The shrink factor for a box radius in device pixels.
int shrinkFactor(int boxRadius);

// The box radius in device pixels of a blur of `radius` points at `fraction` strength.
int boxRadius(double radius, double fraction, double deviceScale);

// Paints a blurred picture made at 1/`factor` size back at full size at the current origin,
// replacing what is under it (the caller clips); edges extend so the border does not fade.
void paintEnlarged(cairo_t* cr, cairo_surface_t* small, double factor);

}  // namespace ui::backdrop
