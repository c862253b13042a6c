// The modal folder picker of the course dialog. In its own library: it needs widgets, which
// the rest of the common code does without.
#pragma once

#include <QString>

class QWidget;

// Shows a folder picker over owner with the given title; only existing folders can be
// chosen. True and the chosen folder in path when the teacher chose one; false and path
// unchanged when the picker was cancelled.
bool SelectFolder(QWidget* owner, const QString& title, QString& path);
