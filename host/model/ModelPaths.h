// Names that come from devices and the folders the model keeps its files in. File names
// and extensions from outside are reduced here, and every path the model hands out is
// checked to stay inside its folder.
#pragma once

#include <QString>

// "." plus 1 to 10 ASCII letters or digits, lower-cased; anything else gives "".
QString SafeExtension(const QString& extension);

// The extension of a name (last dot onwards), lower-cased and reduced as above.
QString SafeExtensionOf(const QString& fileName);

// The last path component with control characters removed; "" when nothing usable
// ("", ".", "..") remains.
QString SafeFileName(const QString& name);

// folder + "/" + name, refusing (TModelException) a name that would leave the folder.
QString PathInFolder(const QString& folder, const QString& name);

// The system's temporary folder for work files: a private per-user folder (0700, owned by
// us) under the temporary path, ending with "/". Raises "Create WorkDir FAILED!".
QString PrivateTempPath();

// Creates the folder with its parents; raises "Create WorkDir FAILED!" when it cannot.
void ForceFolder(const QString& folder);

// A large upload is written into a lesson's folder (or the private temporary folder) under a
// hidden name of this prefix and suffix while it arrives, held by its writer as a live leftover
// (posix/Leftover.h); opening the course, and the host's start, sweep what a killed host left.
inline constexpr char UploadSpoolPrefix[] = ".upload-";
inline constexpr char UploadSpoolSuffix[] = ".part";

// Removes the upload spools in folder that no live process holds.
void SweepUploadSpools(const QString& folder);

// At the host's start: what killed hosts of this user left in the temporary folders (the
// upload spools of the private one, the parts writer's folders).
void SweepTempLeftovers();
