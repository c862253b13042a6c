// The mirroring window's arithmetic: tiles for each sender count and picture shape, a
// picture's fit in its cell, the close area, the hold-off after a drop and the sizes taken.
#include "DisplayLayout.h"
#include "VideoScreen.h"

#include <gtest/gtest.h>

TEST(MirrorLayout, TilesForSenderCountsAndShapes) {
    struct Case {
        const char* what;
        int count, picW, picH;
        int rows, columns, tileW, tileH;
    };
    const Case cases[] = {
        {"one sender fills the screen", 1, 1280, 720, 1, 1, 1920, 1080},
        {"two stand side by side", 2, 1280, 720, 1, 2, 960, 1080},
        {"three of the screen's shape: 2 x 2", 3, 1280, 720, 2, 2, 960, 540},
        {"five: 2 rows of 3", 5, 1280, 720, 2, 3, 640, 540},
        {"six: 2 rows of 3", 6, 1920, 1080, 2, 3, 640, 540},
        {"three 9:16 portraits: one row", 3, 608, 1080, 1, 3, 640, 1080},
        {"four 9:16 portraits: one row", 4, 608, 1080, 1, 4, 480, 1080},
        {"six 4:3 pictures", 6, 320, 240, 2, 3, 640, 540},
    };
    for (const Case& c : cases) {
        const TMirrorLayout l = ComputeLayout(c.count, c.picW, c.picH, 1920, 1080);
        EXPECT_EQ(l.rows, c.rows) << c.what;
        EXPECT_EQ(l.columns, c.columns) << c.what;
        EXPECT_EQ(l.tileW, c.tileW) << c.what;
        EXPECT_EQ(l.tileH, c.tileH) << c.what;
        EXPECT_EQ(l.canvasW, c.tileW * c.columns) << c.what;
        EXPECT_EQ(l.canvasH, c.tileH * c.rows) << c.what;
    }
    // An odd screen: the canvas is whole tiles, a little smaller than the screen.
    const TMirrorLayout odd = ComputeLayout(3, 1001, 1001, 1001, 1001);
    EXPECT_EQ(odd.canvasW, 1000);
    EXPECT_EQ(odd.canvasH, 1000);
}

TEST(MirrorLayout, PictureFitsItsCellWithEvenSides) {
    struct Case {
        int picW, picH, cellW, cellH, w, h;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, 1920, 1080}, // same shape
        {1080, 1920, 1920, 1080, 606, 1080},  // portrait in landscape: full height, 607 made even
        {320, 240, 960, 1080, 960, 720},      // wider than the cell: full width
        {321, 241, 641, 641, 640, 480},       // both rounded down to even
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        FitPicture(c.picW, c.picH, c.cellW, c.cellH, &w, &h);
        EXPECT_EQ(w, c.w) << c.picW << "x" << c.picH;
        EXPECT_EQ(h, c.h) << c.picW << "x" << c.picH;
    }
}

TEST(MirrorLayout, CloseAreaHoldOffAndPictureSizes) {
    struct Click {
        int x, y;
        bool close;
    };
    for (const Click& c : {Click{1860, 0, false}, Click{1861, 29, true}, Click{1919, 0, true},
                           Click{1900, 30, false}, Click{0, 0, false}})
        EXPECT_EQ(InCloseArea(c.x, c.y, 1920), c.close) << c.x << "," << c.y;

    struct Hold {
        uint32_t now, last;
        bool within;
    };
    for (const Hold& h : {Hold{10000 + 2999, 10000, true}, Hold{10000 + 3000, 10000, false},
                          Hold{10000, 10000, true}, Hold{2000, 0xFFFFFFFFu - 500, true}, // across the wrap
                          Hold{2600, 0xFFFFFFFFu - 500, false}})
        EXPECT_EQ(WithinHoldOff(h.now, h.last), h.within) << h.now << " after " << h.last;

    struct Size {
        int w, h;
        bool valid;
    };
    for (const Size& s :
         {Size{100, 720, false}, Size{101, 720, true}, Size{3840, 2160, true}, Size{3841, 2160, false},
          Size{1280, 100, false}, Size{1280, 101, true}, Size{1280, 3841, false}})
        EXPECT_EQ(ValidPictureSize(s.w, s.h), s.valid) << s.w << "x" << s.h;
}
