// The file of a content the teacher pushes, taken into the lesson's folder: the devices
// fetch it from there, so it is a copy under a name of its own that the source's later fate
// cannot touch, and a picture's copy has its thumbnail beside it.
#pragma once

#include <QString>

// The extension of a path (last dot onwards), lower-cased; "" without one.
QString LowerExtOf(const QString& path);

enum class TCopyFailure {
    None,
    Copy,    // the source cannot be read or the folder cannot be written
    Picture, // a picture that cannot be read; nothing is left in the folder
};

struct TContentFileCopy {
    QString fileName; // of the copy in the folder; empty when it failed
    TCopyFailure failure = TCopyFailure::None;
};

// Copies source into folder as a new GUID followed by its lower-cased extension. For a
// picture (IsImageExt) also writes "<GUID>_small.jpg" beside it, rendered from the source
// (which rewrites the program folder's "tmp_small.jpg" too); a thumbnail that cannot be
// written is only logged, since the devices then make their own. UI thread, no model lock
// needed: nothing of the lesson is read.
TContentFileCopy CopyContentFile(const QString& folder, const QString& source);
