#pragma once

#include "fitting/report.h"

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// The size a results window needs to show the report without scrolling: the width of its
// widest table (a one-line message: the width of the line) and the height of the whole.
QSize reportContentSize(const Report& report);

// The frame moved the least distance that shows it whole within the available area (or at
// its top-left when it is larger); a frame that fits stays where it is.
QRect keepOnScreen(const QRect& frame, const QRect& available);

// Sizes a results window to its report within the screen of the main window, and puts it at
// position where it fits there, otherwise the least distance from it that shows it whole.
void placeResultsWindow(QWidget* window, const Report& report, const QPoint& position, const QWidget* mainWindow);
