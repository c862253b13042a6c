// The average hash of a picture: scaled to 8 by 8, each bit tells whether its pixel is
// brighter than the mean of all 64. Pictures that look alike get hashes that differ in few
// bits. Keeps no state: any thread.
#pragma once

#include <QImage>
#include <QtGlobal>

// The whole source scaled smoothly into a new width by height picture, which starts
// transparent black.
QImage ScaleBitmap(const QImage& source, int width, int height);

// Writes all 64 bits of the source's hash into hash: bit x * 8 + y for the pixel in column x
// and row y of the 8 by 8 picture. Leaves hash as it was when the scaled picture cannot be
// read.
void AverageHash(const QImage& source, quint64& hash);
