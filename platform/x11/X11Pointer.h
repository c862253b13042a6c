// Where the pointer is, in physical pixels of the root window. Qt hands widgets whole
// logical positions, which at a fractional scale cannot name every physical pixel.
// UI thread only: it asks over Qt's own connection.
#pragma once

#include <QPoint>

// False when the program does not run on X11 or the server does not answer.
bool X11PointerPosition(QPoint* physical);
