// How every tile shows a student: grey with the number and a dark name while not signed in;
// green, or red when the owner highlights the tile, with a white name beside the head picture
// otherwise, the picture telling whether the device is connected.
#pragma once

#include "TControl.h"

// A label of a tile's strip with its own text settings: "Microsoft YaHei", centred.
TTextLabel* MakeLabel(QWidget* parent, const QString& name, const QRectF& bounds, qreal fontSize);
// The round head picture of a strip, 54 x 54 at 8, 8.
TShape* MakeHead(QWidget* parent);

void ShowStudentStrip(TShape* strip, TTextLabel* name, TTextLabel* number, TShape* head, qint32 signinState,
                      bool online, bool highlighted);
