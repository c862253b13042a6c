// The one way the tiles and their dialogs put a message in front of the teacher: a modal box
// with a single OK button, which tests answer like any other modal widget.
#pragma once

class QString;
class QWidget;

// An error box with the text and OK as its only (and default) button; returns when closed.
void ShowErrorBox(QWidget* parent, const QString& text);
