#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// The size a results window needs to show the report without scrolling: the width of its
// widest table (a one-line message: the width of the line) and the height of the whole.
QSize reportContentSize(const QString& report);

// The frame moved the least distance that shows it whole within the available area (or at
// its top-left when it is larger); a frame that fits stays where it is.
QRect keepOnScreen(const QRect& frame, const QRect& available);
