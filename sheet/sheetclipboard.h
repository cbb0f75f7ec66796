#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QTableWidget;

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

// A block of text from another program as it is pasted: its cells (textToBlock), with decimal
// commas made points when every number in it that has a fractional part is written with a
// comma, and without its first line when that line is a header: text in every filled cell,
// above lines whose filled cells are all numbers.
struct ForeignBlock
{
    QVector<QStringList> cells;
    QStringList header; // the cells of the header line left out, empty when there is none
    bool decimalCommas = false; // numbers' commas became points
};
ForeignBlock readForeignBlock(const QString& text);

// A cell written with a decimal comma, as the number text with a point ("-0,5e-3" gives
// "-0.5e-3"); empty for any other text.
QString decimalCommaAsPoint(const QString& cell);

// The texts of the selected cells, one entry per row that has a selected cell, from top to
// bottom and in each row from left to right (the sheet's copy).
QVector<QStringList> selectedBlock(const QTableWidget* table);

// Empties the text of every selected cell that holds an item (the sheet's delete).
void clearSelectedCells(QTableWidget* table);

// Writes the block with its top-left cell at (top, left), dropping what falls below the last
// row or right of the last column (the sheet's paste of its own buffer).
void placeBlockWithin(QTableWidget* table, int top, int left, const QVector<QStringList>& block);

// Places the block with its top-left cell at the top-left cell of the single selected range,
// growing the table to hold all of it (the new cells with items). Returns false (and places
// nothing) when more than one range or nothing is selected.
bool pasteBlock(QTableWidget* table, const QVector<QStringList>& block);

// The key actions, for the sheet and for an imported table alike. Copy and cut take the
// selected cells (the sheet into its own buffer) and put them on the system clipboard, as
// text for other programs and as cells for Zelkora. Paste takes text that another program
// put there (refusing it with a message, the table unchanged, when pasteRefusal gives a
// reason); cells that Zelkora put there paste as the sheet pastes its own buffer, without
// growing the table. More than one selected range refuses a paste with the sheet's warning.
// Paste returns a line for the user about what became of the text (a header line left out,
// decimal commas read as points), empty when there is nothing to say.
void copyWithClipboard(QTableWidget* table);
void cutWithClipboard(QTableWidget* table);
QString pasteWithClipboard(QTableWidget* table);
