/*
 * Places a control after its parent is resized, applying one rule to each axis separately.
 */
#include "fmx/Types.h"

namespace {

std::pair<float, float> ArrangeAxis(float pos, float size, float placedIn, float now, bool nearEdge, bool farEdge)
{
    const float grow = now - placedIn;
    // Stretching stops at zero: a size of 50 placed in 100 that is now 40 would be -10, so it
    // becomes 0.
    if (nearEdge && farEdge) return {pos, size + grow > 0 ? size + grow : 0.0f};
    if (farEdge) return {pos + grow, size};
    return {pos, size};
}

} // namespace

TRectF ArrangeAnchored(const TRectF& Placed, const TSizeF& PlacedIn, const TSizeF& Now, const TAnchors& Anchors)
{
    const auto [x, w] = ArrangeAxis(Placed.Left, Placed.Width, PlacedIn.Width, Now.Width,
                                    Anchors.Contains(akLeft), Anchors.Contains(akRight));
    const auto [y, h] = ArrangeAxis(Placed.Top, Placed.Height, PlacedIn.Height, Now.Height,
                                    Anchors.Contains(akTop), Anchors.Contains(akBottom));
    return {x, y, w, h};
}
