// The arithmetic of the mirroring window: the grid of tiles for the senders that have a
// picture, a picture's fit in its cell, the close area and the picture sizes taken.
#pragma once

struct TMirrorLayout {
    int rows = 0;
    int columns = 0;
    int tileW = 0;
    int tileH = 0;
    int canvasW = 0;
    int canvasH = 0;
};

// `count` senders (at least 1) with the largest picture maxPicW x maxPicH on a screen of
// screenW x screenH: one sender fills the screen, two share it side by side, three and more
// get as many rows and columns of their largest picture's shape as fit the count best.
TMirrorLayout ComputeLayout(int count, int maxPicW, int maxPicH, int screenW, int screenH);

// The picture picW x picH fitted into a cell with its aspect kept, both sides even.
void FitPicture(int picW, int picH, int cellW, int cellH, int* targetW, int* targetH);

// The close picture's area of a window w wide: the top-right 59 x 29 pixels.
inline bool InCloseArea(int x, int y, int w) {
    return x > w - 60 && y < 30;
}

// A decoded picture's size is taken when each side is above 100 and at most 3840.
inline bool ValidPictureSize(int w, int h) {
    return w > 100 && w <= 3840 && h > 100 && h <= 3840;
}
