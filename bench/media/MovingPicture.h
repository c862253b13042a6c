// A moving picture on the X display for the push benchmark: bands, a gradient and boxes
// that scroll a few pixels every 100 ms, like a slide being scrolled or a video playing.
#pragma once

// Paints until `seconds` have passed.
int RunMovingPicture(int seconds);
