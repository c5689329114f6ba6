// Display fitting and handle geometry of the crop dialog.
#include "gui/CropGeometry.h"

#include <gtest/gtest.h>

using namespace CropGeometry;

// Each case fits a W x H source at ratio A into a 461 x 271 panel and checks which side fills the
// panel, the shown size and the picture's offsets Ox and Oy.
TEST(CropGeometry, DisplayFitCases) {
    struct TCase {
        int W, H;
        float A;
        bool HeightFitted;
        double ShownWidth, ShownHeight, Ox, Oy;
    };
    const TCase cases[] = {
        // 720 x 576 at its own ratio: s = 271 / 576, 338.75 wide, centred at 61.125.
        {720, 576, 0, true, 338.75, 271, 61.125, 0},
        // 1920 x 800: width-fitted, s = 461 / 1920.
        {1920, 800, 0, false, 461, 800 * 461.0 / 1920, 0, (271 - 800 * 461.0 / 1920) / 2},
        // "Scale to fit": always height-fitted, the whole panel (L = nearest(979.85) = 980).
        {720, 576, -1, true, 980 * 271.0 / 576, 271, (461 - 980 * 271.0 / 576) / 2, 0},
        {1920, 800, -1, true, 1361 * 271.0 / 800, 271, (461 - 1361 * 271.0 / 800) / 2,
         0}, // L = nearest(1360.89)
        // 4:3 of 720 x 576: L = nearest(576 * 1.33333337) = 768.
        {720, 576, 4.0f / 3.0f, true, 768 * 271.0 / 576, 271, (461 - 768 * 271.0 / 576) / 2, 0},
        // 2.35:1 is wider than the panel: width-fitted, L = nearest(720 / 2.35) = 306.
        {720, 576, 2.35f, false, 461, 306 * 461.0 / 720, 0, (271 - 306 * 461.0 / 720) / 2},
    };
    for (const TCase& c : cases) {
        const TDisplayFit fit = ComputeDisplayFit(c.W, c.H, c.A, 461, 271);
        // A positive source and panel always give a valid fit.
        ASSERT_TRUE(fit.Valid);
        EXPECT_EQ(fit.HeightFitted, c.HeightFitted) << c.W << "x" << c.H << " " << c.A;
        EXPECT_NEAR(fit.ShownWidth, c.ShownWidth, 1e-9) << c.W << "x" << c.H << " " << c.A;
        EXPECT_NEAR(fit.ShownHeight, c.ShownHeight, 1e-9) << c.W << "x" << c.H << " " << c.A;
        EXPECT_NEAR(fit.Ox, c.Ox, 1e-9) << c.W << "x" << c.H << " " << c.A;
        EXPECT_NEAR(fit.Oy, c.Oy, 1e-9) << c.W << "x" << c.H << " " << c.A;
        // The whole frame maps onto the shown picture.
        EXPECT_NEAR(fit.ShownX(c.W), fit.Ox + fit.ShownWidth, 0.6);
        EXPECT_NEAR(fit.ShownY(c.H), fit.Oy + fit.ShownHeight, 0.6);
    }
    // 800 * 461 / 1920 = 192.08 shown high, so (271 - 192.08) / 2 = 39.458 above and below.
    EXPECT_NEAR(ComputeDisplayFit(1920, 800, 0, 461, 271).Oy, 39.458, 0.001);
    // 980 * 271 / 576 = 461.08 is a hair wider than the panel, so Ox is -0.04.
    EXPECT_NEAR(ComputeDisplayFit(720, 576, -1, 461, 271).Ox, 0, 0.05);
    // A zero frame or a zero panel gives an invalid fit.
    EXPECT_FALSE(ComputeDisplayFit(0, 0, 0, 461, 271).Valid);
    EXPECT_FALSE(ComputeDisplayFit(720, 576, 0, 0, 271).Valid);
}

TEST(CropGeometry, FieldsToHandlesAndBack) {
    const TDisplayFit fit = ComputeDisplayFit(720, 576, 0, 461, 271);
    // Ox = 61.125 rounds to 61 and the handle sits 4 up and left of it; the far corner, 399.875,
    // rounds to 400.
    EXPECT_EQ(HandleForSourcePoint(fit, 0, 0), QPoint(57, -4));
    EXPECT_EQ(HandleForSourcePoint(fit, 720, 576), QPoint(396, 267));
    // The two corners define the rectangle; the other six handles are derived from them.
    const THandles h = HandlesFromCorners(QPoint(57, -4), QPoint(396, 267));
    EXPECT_EQ(h.LeftBottom, QPoint(57, 267));
    EXPECT_EQ(h.RightTop, QPoint(396, -4));
    // The rectangle is 271 high and 339 wide, halved with truncation to 135 and 169.
    EXPECT_EQ(h.LeftMiddle, QPoint(57, -4 + 271 / 2));
    EXPECT_EQ(h.TopMiddle, QPoint(57 + 339 / 2, -4));
    EXPECT_EQ(h.BottomMiddle, QPoint(226, 267));
    EXPECT_EQ(h.RightMiddle, QPoint(396, 131));
    // Back to source pixels: (61 - 61.125) / (271 / 576) rounds to 0.
    EXPECT_EQ(SourceRectFromHandles(fit, h.LeftTop, h.RightBottom), (TSourceRect{0, 0, 720, 576}));
    // Round trips of whole source pixels are stable for a width-fitted source as well.
    const TDisplayFit wide = ComputeDisplayFit(1920, 800, 0, 461, 271);
    // Each call returns an optional, empty when the point cannot be placed.
    const auto lt = HandleForSourcePoint(wide, 100, 50);
    const auto rb = HandleForSourcePoint(wide, 1800, 700);
    ASSERT_TRUE(lt && rb);
    const auto back = SourceRectFromHandles(wide, *lt, *rb);
    ASSERT_TRUE(back);
    // One panel pixel covers 1920 / 461 = 4.2 source pixels, hence the tolerance of 3.
    EXPECT_NEAR(back->Left, 100, 3);
    EXPECT_NEAR(back->Bottom, 700, 3);
    // Middles halve toward zero.
    EXPECT_EQ(HandlesFromCorners(QPoint(-9, -4), QPoint(-2, -1)).LeftMiddle, QPoint(-9, -3));
    EXPECT_EQ(HandlesFromCorners(QPoint(-9, -4), QPoint(-2, -1)).TopMiddle, QPoint(-6, -4));
    // Values beyond 32 bits fail instead of wrapping.
    EXPECT_FALSE(HandleForSourcePoint(fit, 1e12, 0));
    // An invalid fit places no point.
    EXPECT_FALSE(HandleForSourcePoint(ComputeDisplayFit(0, 0, 0, 461, 271), 0, 0));
}

TEST(CropGeometry, DragTable) {
    // Every case starts from the rectangle (100, 50)-(300, 200).
    const THandles start = HandlesFromCorners(QPoint(100, 50), QPoint(300, 200));
    struct TCase {
        THandle Handle;
        QPoint Candidate;
        bool Taken;
        QPoint LeftTop, RightBottom;
    };
    // A move is refused when it would bring an edge onto or past the opposite one, as x = 300 for
    // the top left handle shows. Places outside the picture, even negative, are taken. Middle
    // handles move one edge only, so the candidate's other coordinate is ignored.
    const TCase cases[] = {
        {THandle::LeftTop, {120, 60}, true, {120, 60}, {300, 200}},
        {THandle::LeftTop, {300, 60}, false, {100, 50}, {300, 200}},
        {THandle::LeftTop, {-40, 60}, true, {-40, 60}, {300, 200}}, // left of the picture: taken
        {THandle::RightBottom, {250, 180}, true, {100, 50}, {250, 180}},
        {THandle::RightBottom, {250, 50}, false, {100, 50}, {300, 200}},
        {THandle::LeftBottom, {110, 190}, true, {110, 50}, {300, 190}},
        {THandle::LeftBottom, {110, 50}, false, {100, 50}, {300, 200}},
        {THandle::RightTop, {280, 70}, true, {100, 70}, {280, 200}},
        {THandle::RightTop, {100, 70}, false, {100, 50}, {300, 200}},
        {THandle::TopMiddle, {200, 80}, true, {100, 80}, {300, 200}},
        {THandle::TopMiddle, {200, 200}, false, {100, 50}, {300, 200}},
        {THandle::BottomMiddle, {200, 150}, true, {100, 50}, {300, 150}},
        {THandle::BottomMiddle, {200, 50}, false, {100, 50}, {300, 200}},
        {THandle::LeftMiddle, {150, 125}, true, {150, 50}, {300, 200}},
        {THandle::LeftMiddle, {301, 125}, false, {100, 50}, {300, 200}},
        {THandle::RightMiddle, {260, 125}, true, {100, 50}, {260, 200}},
        {THandle::RightMiddle, {100, 125}, false, {100, 50}, {300, 200}},
    };
    for (const TCase& c : cases) {
        THandles h = start;
        // DragHandle returns whether the move was taken; a refused move leaves both corners as
        // they were.
        EXPECT_EQ(DragHandle(h, c.Handle, c.Candidate), c.Taken) << int(c.Handle);
        EXPECT_EQ(h.LeftTop, c.LeftTop) << int(c.Handle);
        EXPECT_EQ(h.RightBottom, c.RightBottom) << int(c.Handle);
        // Whatever moved, the other six follow the two defining handles.
        EXPECT_EQ(h, HandlesFromCorners(h.LeftTop, h.RightBottom)) << int(c.Handle);
    }
}

TEST(CropGeometry, AspectItems) {
    // Index 0 is the source's own ratio (0), index 1 is scale to fit (-1), indices 2 to 5 are
    // fixed ratios, and any other index gives 0.
    EXPECT_EQ(AspectValue(0), 0.0f);
    EXPECT_EQ(AspectValue(1), -1.0f);
    EXPECT_FLOAT_EQ(AspectValue(2), 1.33333337f);
    EXPECT_FLOAT_EQ(AspectValue(3), 1.77777779f);
    EXPECT_FLOAT_EQ(AspectValue(4), 1.85000002f);
    EXPECT_FLOAT_EQ(AspectValue(5), 2.34999990f);
    EXPECT_EQ(AspectValue(6), 0.0f);
    EXPECT_EQ(AspectValue(-1), 0.0f);
    EXPECT_EQ(AspectItemText(1), QStringLiteral("Scale to fit"));
}
