// Reply pictures for the tiles, decoded on a small pool of worker threads at the size a tile
// shows them, so a wall of a class's photos opens without the UI thread reading each file.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QThreadPool;

// The picture at path fitted within box (device pixels; never enlarged, at most maxSide a side;
// an empty box: maxSide by maxSide),
// read with the reader's scaled decode. full receives the picture's own size (invalid when the
// file cannot be read). A null image when the file does not decode. Any thread.
QImage ReadFittedPicture(const QString& path, QSize box, int maxSide, QSize* full = nullptr);

// The pool the tiles decode on: created with the first use, stopped and joined when the
// application object goes away. UI thread.
QThreadPool* TilePicturePool();
// Runs work on that pool, its thread giving way to the UI thread: a wall's decodes fill the
// processor's spare time and never stretch the UI thread's passes. UI thread.
void StartTilePicture(std::function<void()> work);
