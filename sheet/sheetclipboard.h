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

// The size of the block textToBlock(text) gives, and where the text holds its first NUL
// character, measured on the text without building the block.
// Where the cells of a line of pasted text part: at tabs, at the one delimiter every line
// holds, at runs of blanks inside a line, or nowhere (a line is one cell).
enum class CellDelimiter { None, Tab, Semicolon, Comma, Blanks };

struct TextBlockSize
{
    CellDelimiter delimiter = CellDelimiter::None;
    qint64 rows = 0;
    qint64 columns = 0; // the cells of its widest row
    qint64 nulLine = 0; // 1-based line and column of the first NUL; 0 when there is none
    qint64 nulColumn = 0;
};
TextBlockSize measureTextBlock(const QString& text);

// How many cells the sheet holds once a block of rows x columns is pasted with its top-left
// cell at (top, left): the sheet grows to hold the block, and every cell of it has an item.
qint64 pasteCellCount(qint64 sheetRows, qint64 sheetColumns, qint64 top, qint64 left, qint64 rows, qint64 columns);

// Why the text cannot be pasted at (top, left) of a sheet of that size: it holds a NUL
// character, or the sheet would then hold more cells than one import may build. Empty when
// it can be pasted.
QString pasteRefusal(const QString& text, int sheetRows, int sheetColumns, int top, int left);

// Places the block with its top-left cell at the top-left cell of the single selected range,
// growing the sheet to hold all of it. Returns false (and places nothing) when more than one
// range or nothing is selected.
bool pasteBlock(SpreadSheetWidget* sheet, const QVector<QStringList>& block);

// The key actions: copy and cut run the sheet's slots and also put the block on the system
// clipboard as text; paste takes text that another program put there (refusing it with a
// message, the sheet unchanged, when pasteRefusal gives a reason), and otherwise runs the
// sheet's own paste.
void copyWithClipboard(SpreadSheetWidget* sheet);
void cutWithClipboard(SpreadSheetWidget* sheet);
void pasteWithClipboard(SpreadSheetWidget* sheet);
