#include "fmx/Types.h"
#include "fmx/ViewerGeometry.h"

#include <gtest/gtest.h>

TEST(AnchorsTest, KeepDistancesToAnchoredEdges)
{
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
    EXPECT_EQ(g.VisibleSize(), (TSizeF{921, 617}));
}

TEST(ViewerGeometryTest, ScrollPositionStaysInRange)
{
    TViewerGeometry g;
    g.SetViewSize({100, 100});
    g.SetPictureSize(300, 50);
    g.ScrollBy(-1000, -1000);
    EXPECT_EQ(g.Scroll(), (TPointF{200, 0}));
    g.ScrollBy(50, 0);
    EXPECT_EQ(g.Scroll().X, 150);
    g.SetPictureSize(120, 50);   // a smaller picture clamps the position
    EXPECT_EQ(g.Scroll().X, 20);
    g.SetScrollBarsAllowed(false);
    EXPECT_FALSE(g.HorzBarVisible());
    EXPECT_EQ(g.VisibleSize(), (TSizeF{100, 100}));
}

TEST(ViewerGeometryTest, ScrolledToTheFarEndThePictureMeetsTheVisibleAreasEdge)
{
    // With a bar shown, the visible area is the view less the bar on the other axis, and
    // scrolling fully right (down) brings the picture's last column (row) exactly to its edge.
    struct Case {
        TSizeF view;
        int w, h;
        float scale;
    } cases[] = {
        {{937, 633}, 2000, 300, 1.0f},   // a horizontal bar only
        {{937, 633}, 300, 2000, 1.0f},   // a vertical bar only
        {{937, 633}, 2000, 2000, 1.0f},  // both
        {{937, 633}, 950, 625, 1.0f},    // the horizontal bar brings the vertical one
        {{100, 100}, 90, 300, 1.0f},     // the vertical bar brings the horizontal one
        {{937, 633}, 1000, 800, 1.35999965667725f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.scale);
        TViewerGeometry g;
        g.SetViewSize(c.view);
        g.SetPictureSize(c.w, c.h);
        g.SetScale(c.scale);
        ASSERT_TRUE(g.HorzBarVisible() || g.VertBarVisible());
        const TSizeF visible = g.VisibleSize();
        EXPECT_EQ(visible.Width, c.view.Width - (g.VertBarVisible() ? TViewerGeometry::ScrollBarThickness : 0));
        EXPECT_EQ(visible.Height, c.view.Height - (g.HorzBarVisible() ? TViewerGeometry::ScrollBarThickness : 0));
        g.ScrollBy(-100000, -100000);
        const TSizeF content = g.ContentSize();
        if (g.HorzBarVisible()) {
            EXPECT_FLOAT_EQ(g.PictureOrigin().X + content.Width, visible.Width);
        }
        if (g.VertBarVisible()) {
            EXPECT_FLOAT_EQ(g.PictureOrigin().Y + content.Height, visible.Height);
        }
        g.ScrollBy(100000, 100000);
        if (g.HorzBarVisible()) {
            EXPECT_EQ(g.PictureOrigin().X, 0);
        }
        if (g.VertBarVisible()) {
            EXPECT_EQ(g.PictureOrigin().Y, 0);
        }
    }
}

TEST(ViewerGeometryTest, WheelZoomStepsLimitsAndIgnoresTinySteps)
{
    struct Case {
        float from;
        int delta;
        float to;
        bool changed;
    } cases[] = {
        {1.35999965667725f, 120, 1.3999996185302734f, true},   // +0.04 in double, stored as single
        {1.35999965667725f, -120, 1.3199996948242188f, true},
        {1.0f, 60, 1.02f, true},                                 // half a notch, half a step
        {1.0f, 360, 1.12f, true},                                // three notches in one turn
        {0.03f, -120, 0.01f, true},                              // limited below
        {9.98f, 120, 10.0f, true},                               // limited above
        {10.0f, 120, 10.0f, false},
        {0.01f, -120, 0.01f, false},
        {9.999991416931152f, 120, 9.999991416931152f, false},   // 10 lies within 0.0001: ignored
        {1.0f, 0, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.delta);
        TViewerGeometry g;
        g.SetViewSize({100, 100});
        g.SetPictureSize(20000, 20000);   // larger than the view at every scale
        g.SetScale(c.from);
        g.ScrollBy(-30, -40);
        EXPECT_EQ(g.WheelZoom(c.delta), c.changed);
        EXPECT_EQ(g.Scale(), c.to);
        // A change re-centres on the middle of the picture; an ignored step leaves the view.
        const TPointF expected = c.changed ? TPointF{g.MaxScroll().X / 2, g.MaxScroll().Y / 2} : TPointF{30, 40};
        EXPECT_EQ(g.Scroll(), expected);
    }
}

TEST(ViewerGeometryTest, WheelScrollMovesVerticallyWhereItCanOtherwiseHorizontally)
{
    TViewerGeometry g;
    g.SetViewSize({100, 100});
    g.SetPictureSize(300, 300);
    g.WheelScroll(-120);   // towards the user: down
    EXPECT_EQ(g.Scroll(), (TPointF{0, TViewerGeometry::WheelScrollStep}));
    g.WheelScroll(-60);    // half a notch, as high-resolution wheels report: half a step
    EXPECT_EQ(g.Scroll(), (TPointF{0, 1.5f * TViewerGeometry::WheelScrollStep}));
    g.WheelScroll(240);
    EXPECT_EQ(g.Scroll(), (TPointF{0, 0}));
    g.SetPictureSize(300, 50);   // nothing to scroll vertically
    g.WheelScroll(-120);
    EXPECT_EQ(g.Scroll(), (TPointF{TViewerGeometry::WheelScrollStep, 0}));
}
