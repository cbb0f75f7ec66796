#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class SpreadSheetWidget;

// The sheet's exchange with other programs through the system clipboard, behind the
// platform's copy, cut and paste keys (the sheet's own slots keep to its own buffer).

// A block of cells as text for other programs: a tab between cells, a line feed after rows.
QString blockToText(const QVector<QStringList>& rows);

// Text from another program as a block of cells: rows at line ends, cells at tabs; text
// without tabs splits at the one delimiter every line holds (semicolon, comma or a run of
// blanks, in that order of preference), otherwise a line is one cell.
QVector<QStringList> textToBlock(const QString& text);

// Places the block with its top-left cell at the top-left cell of the single selected range,
// growing the sheet to hold all of it. Returns false (and places nothing) when more than one
// range or nothing is selected.
bool pasteBlock(SpreadSheetWidget* sheet, const QVector<QStringList>& block);

// The key actions: copy and cut run the sheet's slots and also put the block on the system
// clipboard as text; paste takes text that another program put there, and otherwise runs
// the sheet's own paste.
void copyWithClipboard(SpreadSheetWidget* sheet);
void cutWithClipboard(SpreadSheetWidget* sheet);
void pasteWithClipboard(SpreadSheetWidget* sheet);
