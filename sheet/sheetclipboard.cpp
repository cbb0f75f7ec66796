/*
 * Moves blocks of cells between a QTableWidget and the system clipboard, and turns text copied
 * from other programs into cells. Copy puts each block on the clipboard twice: as tab-separated
 * text and as a serialized cells format. Paste prefers the cells format and otherwise reads the
 * text. For text, measureTextBlock first scans it once to find the rows, the widest row, the
 * delimiter and any NUL. pasteRefusal decides from that scan whether to go on, and only then do
 * textToBlock and readForeignBlock build the cells, convert decimal commas and split off a header.
 * textToBlock takes its delimiter from measureTextBlock, so the block it builds has the size that
 * was checked.
 */
#include "sheet/sheetclipboard.h"

#include "csv/csvreader.h"
#include "sheet/sampleextraction.h"
#include "sheet/spreadsheetwidget.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace {

// Marks the clipboard contents Zelkora's tables placed there; it carries the cells themselves.
const QString cellsFormat = QStringLiteral("application/x-zelkora-cells");

QByteArray cellsToBytes(const QVector<QStringList>& rows)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Pairs with cellsFromBytes: the rows go through QDataStream as one QVector<QStringList>.
    stream << rows;
    return bytes;
}

QVector<QStringList> cellsFromBytes(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    QVector<QStringList> rows;
    stream >> rows;
    // A truncated or malformed payload leaves the stream status other than Ok and gives an empty
    // block, which placeBlockWithin then writes nowhere.
    return stream.status() == QDataStream::Ok ? rows : QVector<QStringList>();
}

void placeOnClipboard(const QVector<QStringList>& rows)
{
    // QClipboard::setMimeData takes ownership of this object, so it is not deleted here. The text
    // format serves other programs; the cells format lets a later paste here skip reading text.
    auto* data = new QMimeData();
    data->setText(blockToText(rows));
    data->setData(cellsFormat, cellsToBytes(rows));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// The range a paste anchors at, or null after telling the user why there is none (more than
// one range); null and silent when nothing is selected.
std::optional<QTableWidgetSelectionRange> pasteRange(QTableWidget* table)
{
    const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
    if (ranges.isEmpty())
        return std::nullopt;
    if (ranges.size() != 1) {
        // A sheet reports the refusal through its sPaste signal, which bindEditingKeys connects to
        // the warning box; any other table shows the box directly.
        if (auto* sheet = qobject_cast<SpreadSheetWidget*>(table))
            emit sheet->sPaste();
        else
            showMultipleSelectionWarning(table);
        return std::nullopt;
    }
    return ranges.first();
}

bool containsNumber(const QStringList& cells)
{
    return std::any_of(cells.begin(), cells.end(), [](const QString& cell) { return readsAsNumber(cell); });
}

// A first line of text (no filled cell a number) above lines whose filled cells are all numbers.
bool startsWithHeader(const QVector<QStringList>& block)
{
    // A single line is never a header, since no line would stay below it.
    if (block.size() < 2)
        return false;
    const QStringList& first = block.first();
    const bool allText = std::all_of(first.begin(), first.end(),
                                     [](const QString& cell) { return cell.isEmpty() || !readsAsNumber(cell); });
    const bool filled = std::any_of(first.begin(), first.end(), [](const QString& cell) { return !cell.isEmpty(); });
    // A first row of only empty cells is not a header either.
    if (!allText || !filled)
        return false;
    // One number anywhere below is enough; lower rows that are entirely empty pass the check, but
    // if every lower row is empty the result is false.
    bool numbers = false;
    for (int row = 1; row < block.size(); ++row) {
        for (const QString& cell : block[row])
            if (!cell.isEmpty() && !readsAsNumber(cell))
                return false;
        numbers = numbers || containsNumber(block[row]);
    }
    return numbers;
}

} // namespace

QString blockToText(const QVector<QStringList>& rows)
{
    QString text;
    // Every row, the last included, ends in a line feed; textToBlock drops the empty piece after
    // that final feed, so a block read back keeps its row count.
    for (const QStringList& row : rows)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

QVector<QStringList> textToBlock(const QString& text)
{
    // The alternation tries \r\n before its parts, so a CRLF ends one line instead of leaving an
    // empty one, just as measureTextBlock counts it.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // Only the single empty piece after a final line end is dropped; empty lines in between stay
    // as rows.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Taking the delimiter from measureTextBlock keeps the built block the same size that
    // pasteRefusal measured.
    const CellDelimiter delimiter = measureTextBlock(text).delimiter;
    const QRegularExpression blanks(QStringLiteral("[ ]+"));
    QVector<QStringList> block;
    for (const QString& line : lines) {
        switch (delimiter) {
        case CellDelimiter::Tab:
            block.append(line.split(QLatin1Char('\t')));
            break;
        case CellDelimiter::Semicolon:
            block.append(line.split(QLatin1Char(';')));
            break;
        case CellDelimiter::Comma:
            block.append(line.split(QLatin1Char(',')));
            break;
        case CellDelimiter::Blanks: // blanks around a line are no cells
            block.append(line.trimmed().split(blanks));
            break;
        case CellDelimiter::None:
            block.append(QStringList{line});
            break;
        }
    }
    return block;
}

TextBlockSize measureTextBlock(const QString& text)
{
    // One pass over the lines as textToBlock splits them, noting for each delimiter how many
    // times the widest line holds it and whether every line does; the choice of delimiter
    // follows.
    struct Delimiter
    {
        qint64 most = 0;
        bool everyLine = true;
        void count(qint64 occurrences)
        {
            most = std::max(most, occurrences);
            everyLine = everyLine && occurrences > 0;
        }
    };
    Delimiter tab, semicolon, comma, blanks;
    TextBlockSize size;
    const QChar* const data = text.constData();
    const int length = text.size();
    int start = 0;
    for (;;) {
        int end = start;
        while (end < length && data[end] != QLatin1Char('\n') && data[end] != QLatin1Char('\r'))
            ++end;
        // Text that ends in a line end adds no extra row, while an empty line in the middle counts
        // as a row holding no delimiter.
        if (end == length && start == end) // nothing after the last line end
            break;
        ++size.rows;
        qint64 tabs = 0, semicolons = 0, commas = 0;
        for (int i = start; i < end; ++i) {
            const QChar c = data[i];
            if (c == QLatin1Char('\t'))
                ++tabs;
            else if (c == QLatin1Char(';'))
                ++semicolons;
            else if (c == QLatin1Char(','))
                ++commas;
            else if (c.isNull() && size.nulLine == 0) {
                size.nulLine = size.rows;
                size.nulColumn = i - start + 1;
            }
        }
        // Blanks: the runs of spaces inside the line without its surrounding white space.
        int first = start, last = end;
        while (first < last && data[first].isSpace())
            ++first;
        while (last > first && data[last - 1].isSpace())
            --last;
        qint64 runs = 0;
        // A run is counted at its first space, one that follows a non-space; trimming first means
        // leading and trailing white space adds none. For "1  2 3" the runs are 2, giving 3
        // columns.
        for (int i = first + 1; i < last; ++i)
            if (data[i] == QLatin1Char(' ') && data[i - 1] != QLatin1Char(' '))
                ++runs;
        tab.count(tabs);
        semicolon.count(semicolons);
        comma.count(commas);
        blanks.count(runs);
        if (end == length)
            break;
        // A CR followed by LF counts as one line end; a lone CR or LF counts as one each.
        start
            = end + (data[end] == QLatin1Char('\r') && end + 1 < length && data[end + 1] == QLatin1Char('\n') ? 2 : 1);
    }
    if (size.rows == 0)
        return size;
    // Tabs anywhere make the cells; otherwise the first delimiter that every line holds.
    const std::pair<CellDelimiter, const Delimiter*> choices[]
        = {{CellDelimiter::Semicolon, &semicolon}, {CellDelimiter::Comma, &comma}, {CellDelimiter::Blanks, &blanks}};
    const Delimiter* chosen = nullptr;
    // A tab in any line is enough, whereas the other delimiters must appear in every line.
    if (tab.most > 0) {
        size.delimiter = CellDelimiter::Tab;
        chosen = &tab;
    } else {
        for (const auto& [kind, delimiter] : choices)
            if (delimiter->everyLine) {
                size.delimiter = kind;
                chosen = delimiter;
                break;
            }
    }
    // Cells are one more than the delimiters in the widest line. For "a;b,c\nd;e\n" the semicolon
    // is in both lines but the comma only in the first, so Semicolon is chosen with most 1 and
    // columns 2; with nothing chosen each line is one cell.
    size.columns = chosen ? chosen->most + 1 : 1;
    return size;
}

qint64 pasteCellCount(qint64 sheetRows, qint64 sheetColumns, qint64 top, qint64 left, qint64 rows, qint64 columns)
{
    // The sheet grows only where the block reaches past it. A 10 x 2 sheet with a 5 x 3 block at
    // row 8, column 0 gives max(10, 13) x max(2, 3) = 39 cells; qint64 lets large sizes multiply
    // without int overflow.
    return std::max(sheetRows, top + rows) * std::max(sheetColumns, left + columns);
}

QString pasteRefusal(const QString& text, int sheetRows, int sheetColumns, int top, int left)
{
    const TextBlockSize block = measureTextBlock(text);
    // The NUL check comes first, so text holding a NUL is refused for that reason even when it is
    // also too large.
    if (block.nulLine > 0)
        return SpreadSheetWidget::tr("Cannot paste: the text holds a NUL character at line %1, column %2")
            .arg(block.nulLine)
            .arg(block.nulColumn);
    const qint64 cells = pasteCellCount(sheetRows, sheetColumns, top, left, block.rows, block.columns);
    if (cells > maximumImportCells)
        return SpreadSheetWidget::tr("Cannot paste: the sheet would hold %1 cells, more than the %2 cells it may hold")
            .arg(cells)
            .arg(maximumImportCells);
    return QString();
}

QString decimalCommaAsPoint(const QString& cell)
{
    // Only a cell with exactly one comma, no point, and not already reading as a number is tried;
    // the replaced text must then read as a number, otherwise the result is empty.
    if (cell.count(QLatin1Char(',')) != 1 || cell.contains(QLatin1Char('.')) || readsAsNumber(cell))
        return QString();
    QString withPoint = cell;
    withPoint.replace(QLatin1Char(','), QLatin1Char('.'));
    return readsAsNumber(withPoint) ? withPoint : QString();
}

ForeignBlock readForeignBlock(const QString& text)
{
    ForeignBlock read;
    read.cells = textToBlock(text);
    // A block that writes any number with a point is left as it is: its commas are something
    // else. (Cells parted at commas hold none.)
    bool commas = false, points = false;
    for (const QStringList& row : qAsConst(read.cells))
        for (const QString& cell : row) {
            if (readsAsNumber(cell))
                points = points || cell.contains(QLatin1Char('.'));
            else
                commas = commas || !decimalCommaAsPoint(cell).isEmpty();
        }
    // Conversion runs before the header test, and decimalCommaAsPoint only returns text that reads
    // as a number, so converted lower rows count as numbers there.
    if (commas && !points) {
        for (QStringList& row : read.cells)
            for (QString& cell : row)
                if (const QString withPoint = decimalCommaAsPoint(cell); !withPoint.isEmpty())
                    cell = withPoint;
        read.decimalCommas = true;
    }
    if (startsWithHeader(read.cells))
        read.header = read.cells.takeFirst();
    return read;
}

QVector<QStringList> selectedBlock(const QTableWidget* table)
{
    QModelIndexList indexes = table->selectionModel()->selectedIndexes();
    // QModelIndex orders by row and then column, so after sorting each row's cells are adjacent
    // and run left to right. A row's list holds only its selected cells, so a ragged selection is
    // packed to the left.
    std::sort(indexes.begin(), indexes.end());
    QVector<QStringList> block;
    for (int i = 0; i < indexes.size(); ++i) {
        if (i == 0 || indexes[i].row() != indexes[i - 1].row())
            block.append(QStringList());
        block.last().append(table->model()->data(indexes[i], Qt::DisplayRole).toString());
    }
    return block;
}

void clearSelectedCells(QTableWidget* table)
{
    for (QTableWidgetItem* item : table->selectedItems())
        item->setData(Qt::DisplayRole, QString());
}

void placeBlockWithin(QTableWidget* table, int top, int left, const QVector<QStringList>& block)
{
    // Rows and columns past the table's edge are skipped; setItem hands each new item to the table
    // in place of the cell's current item.
    for (int k = 0; k < block.size() && top + k < table->rowCount(); ++k) {
        const QStringList& texts = block[k];
        for (int j = 0; j < texts.size() && left + j < table->columnCount(); ++j)
            table->setItem(top + k, left + j, new QTableWidgetItem(texts[j]));
    }
}

bool pasteBlock(QTableWidget* table, const QVector<QStringList>& block)
{
    const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
    if (ranges.size() != 1)
        return false;
    const int top = ranges.first().topRow();
    const int left = ranges.first().leftColumn();
    // The width is the widest row, so ragged rows still fit.
    int width = 0;
    for (const QStringList& row : block)
        width = std::max(width, static_cast<int>(row.size()));
    // The new cells get items as the sheet's own cells have them.
    const int oldRows = table->rowCount();
    const int oldColumns = table->columnCount();
    // Columns grow before rows so the loop that fills new rows covers the final column count; new
    // columns get items only in the old rows, which the row loop then leaves alone.
    if (left + width > oldColumns) {
        table->setColumnCount(left + width);
        for (int row = 0; row < oldRows; ++row)
            for (int column = oldColumns; column < table->columnCount(); ++column)
                table->setItem(row, column, new QTableWidgetItem());
    }
    if (top + block.size() > oldRows) {
        table->setRowCount(top + block.size());
        for (int row = oldRows; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                table->setItem(row, column, new QTableWidgetItem());
    }
    // The block's cells then replace whatever items stand there; cells that a short row leaves
    // uncovered keep their items.
    for (int k = 0; k < block.size(); ++k)
        for (int j = 0; j < block[k].size(); ++j)
            table->setItem(top + k, left + j, new QTableWidgetItem(block[k][j]));
    return true;
}

void copyWithClipboard(QTableWidget* table)
{
    QVector<QStringList> block;
    if (auto* sheet = qobject_cast<SpreadSheetWidget*>(table)) {
        sheet->onCopy();
        block = sheet->copiedCells();
    } else {
        block = selectedBlock(table);
    }
    // An empty selection leaves the clipboard as it was.
    if (!block.isEmpty())
        placeOnClipboard(block);
}

void cutWithClipboard(QTableWidget* table)
{
    // Copy comes before clearing so the clipboard, and for a sheet its buffer, hold the texts.
    copyWithClipboard(table);
    clearSelectedCells(table);
}

QString pasteWithClipboard(QTableWidget* table)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const bool ownCells = data && data->hasFormat(cellsFormat);
    // When the cells format is present its text is ignored, so these tables' own cells never go
    // through text parsing.
    const QString text = data && data->hasText() && !ownCells ? data->text() : QString();
    if (text.isEmpty()) {
        // Zelkora's own cells, one text per cell as they were copied: the sheet pastes its
        // buffer, another table the cells the clipboard carries.
        if (auto* sheet = qobject_cast<SpreadSheetWidget*>(table))
            sheet->onPaste();
        else if (ownCells)
            if (const auto range = pasteRange(table))
                placeBlockWithin(table, range->topRow(), range->leftColumn(), cellsFromBytes(data->data(cellsFormat)));
        return QString();
    }
    // From here the text comes from another program; without a single range the paste ends, with
    // or without a warning as pasteRange decides.
    const auto range = pasteRange(table);
    if (!range)
        return QString();
    // Measured on the text before anything is built: a block of millions of cells would
    // otherwise cost gigabytes before it could be refused.
    const QString refusal
        = pasteRefusal(text, table->rowCount(), table->columnCount(), range->topRow(), range->leftColumn());
    if (!refusal.isEmpty()) {
        QMessageBox::warning(table, SpreadSheetWidget::tr("Paste"), refusal);
        return QString();
    }
    const ForeignBlock block = readForeignBlock(text);
    // pasteBlock cannot refuse here, since pasteRange has already found exactly one range.
    pasteBlock(table, block.cells);
    QStringList notes;
    if (!block.header.isEmpty()) {
        QStringList names = block.header;
        // Empty header cells are left out of the note's list of names.
        names.removeAll(QString());
        notes << SpreadSheetWidget::tr("The header line (%1) was not pasted.").arg(names.join(QStringLiteral(", ")));
    }
    if (block.decimalCommas)
        notes << SpreadSheetWidget::tr("Decimal commas were read as points.");
    return notes.join(QLatin1Char(' '));
}
