// The whiteboard's start-up settings: the attributes of the root element of "Tolvane.bin" in
// the program folder. The shell only reads the file; nothing writes it.
#pragma once

#include <QString>

#include <cstdint>

class TSysConfig {
public:
    // Reads the file at path. No file keeps the defaults; a file that is not well-formed XML,
    // or an integer attribute that is not a decimal number, throws std::runtime_error.
    explicit TSysConfig(const QString& path);

    bool autoEnter = false;
    std::int32_t maxWidth = 5760;  // widest page picture, pixels
    std::int32_t maxHeight = 3240; // tallest page picture, pixels
    std::int32_t bkg = 0;          // new pages: 0 green, 1 black, 2 white, 3 screen
    std::int32_t penColor = 0;     // 0..5; read but never used (the page's background decides)
    std::int32_t penWidth = 0;     // 0..2
    std::int32_t penModel = 1;     // 0 soft, 1 hard
    std::int32_t gridType = 0;     // 0 none, 1 tian, 2 xian
    std::int32_t gridSize = 0;     // 0 small, 1 medium, 2 large
};
