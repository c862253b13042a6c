// The font names of the layouts that fontconfig does not map by itself: both spellings of
// the Chinese UI font go to Noto Sans CJK (fonts-noto-cjk) and "Arial" to Liberation Sans
// (fonts-liberation2). Called once at start, after the application object exists.
#pragma once

void RegisterFontSubstitutes();
