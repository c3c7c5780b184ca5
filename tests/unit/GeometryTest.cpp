/*
 * Checks layout arithmetic against numbers worked out by hand, without a window. The first tests
 * resize a parent and compare where anchored controls end up. The others feed view and picture
 * sizes to a TViewerGeometry and read back its bars, visible size, origin and scroll range,
 * reusing one object so that later steps also check the change from an earlier state.
 */
#include "fmx/Types.h"
#include "fmx/ViewerGeometry.h"

#include <gtest/gtest.h>

TEST(AnchorsTest, KeepDistancesToAnchoredEdges)
{
    // The parent grows by 250 x 137. Opposite anchors stretch a control (937 + 250 = 1187), a
    // right or bottom anchor alone moves it (808 + 250 = 1058), and no anchors leave it in place.
    const TSizeF was{950, 663}, now{1200, 800};
    struct Case {
        TAnchors anchors;
        TRectF placed, expected;
    } cases[] = {
        {{akLeft, akTop, akRight, akBottom}, {8, 0, 937, 633}, {8, 0, 1187, 770}},
        {{akLeft, akRight, akBottom}, {-8, 632, 959, 34}, {-8, 769, 1209, 34}},
        {{akLeft, akTop}, {48, 8, 729, 16}, {48, 8, 729, 16}},
        {{akRight, akBottom}, {808, 8, 41, 17}, {1058, 145, 41, 17}},
        {{}, {10, 10, 5, 5}, {10, 10, 5, 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(ArrangeAnchored(c.placed, was, now, c.anchors), c.expected);
}

TEST(AnchorsTest, StretchedControlNeverGetsANegativeSize)
{
    // Unclamped, the width would be 937 - 945 = -8 and the height 633 - 643 = -10.
    const TRectF r = ArrangeAnchored({8, 0, 937, 633}, {950, 663}, {5, 20}, {akLeft, akTop, akRight, akBottom});
    EXPECT_EQ(r.Width, 0);
    EXPECT_EQ(r.Height, 0);
}

TEST(ViewerGeometryTest, CentresWhereThePictureFitsAndScrollsWhereItDoesNot)
{
    TViewerGeometry g;
    g.SetViewSize({937, 633});
    g.SetScale(1.0f);
    g.SetPictureSize(400, 300);
    EXPECT_FALSE(g.HorzBarVisible());
    EXPECT_FALSE(g.VertBarVisible());
    // Half of what is left over: (937 - 400) / 2 and (633 - 300) / 2.
    EXPECT_EQ(g.PictureOrigin(), (TPointF{268.5f, 166.5f}));
    EXPECT_EQ(g.MaxScroll(), (TPointF{0, 0}));

    g.SetPictureSize(2000, 300);   // wider only: a horizontal bar takes 16 from the height
    EXPECT_TRUE(g.HorzBarVisible());
    EXPECT_FALSE(g.VertBarVisible());
    EXPECT_EQ(g.VisibleSize(), (TSizeF{937, 617}));
    EXPECT_EQ(g.MaxScroll().X, 2000 - 937);
    EXPECT_EQ(g.PictureOrigin().Y, (617 - 300) / 2.0f);

    g.SetPictureSize(930, 625);
    EXPECT_FALSE(g.HorzBarVisible() || g.VertBarVisible());
    g.SetPictureSize(950, 625);   // the horizontal bar leaves too little height: both bars
    EXPECT_TRUE(g.HorzBarVisible());
    EXPECT_TRUE(g.VertBarVisible());
    // Each bar takes 16: 937 - 16 = 921 and 633 - 16 = 617, which is less than the picture's 625.
    EXPECT_EQ(g.VisibleSize(), (TSizeF{921, 617}));
}

TEST(ViewerGeometryTest, ScrollPositionStaysInRange)
{
    TViewerGeometry g;
    g.SetViewSize({100, 100});
    g.SetPictureSize(300, 50);
    g.ScrollBy(-1000, -1000);
    // Negative steps raise the position, here up to 300 - 100 = 200; the height of 50 fits, so Y
    // stays 0.
    EXPECT_EQ(g.Scroll(), (TPointF{200, 0}));
    g.ScrollBy(50, 0);
    EXPECT_EQ(g.Scroll().X, 150);
    g.SetPictureSize(120, 50);   // a smaller picture clamps the position
    // The new limit is 120 - 100 = 20, below the 150 reached before.
    EXPECT_EQ(g.Scroll().X, 20);
    g.SetScrollBarsAllowed(false);
    EXPECT_FALSE(g.HorzBarVisible());
    EXPECT_EQ(g.VisibleSize(), (TSizeF{100, 100}));
}
