#include "sheet/sheetclipboard.h"

#include "csv/csvreader.h"
#include "sheet/spreadsheetwidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Marks the clipboard contents the sheet itself placed there.
const QString sheetFormat = QStringLiteral("application/x-zelkora-cells");

void placeOnClipboard(const QVector<QStringList>& rows)
{
    auto* data = new QMimeData();
    data->setText(blockToText(rows));
    data->setData(sheetFormat, QByteArray());
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace

QString blockToText(const QVector<QStringList>& rows)
{
    QString text;
    for (const QStringList& row : rows)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

QVector<QStringList> textToBlock(const QString& text)
{
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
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
        for (int i = first + 1; i < last; ++i)
            if (data[i] == QLatin1Char(' ') && data[i - 1] != QLatin1Char(' '))
                ++runs;
        tab.count(tabs);
        semicolon.count(semicolons);
        comma.count(commas);
        blanks.count(runs);
        if (end == length)
            break;
        start
            = end + (data[end] == QLatin1Char('\r') && end + 1 < length && data[end + 1] == QLatin1Char('\n') ? 2 : 1);
    }
    if (size.rows == 0)
        return size;
    // Tabs anywhere make the cells; otherwise the first delimiter that every line holds.
    const std::pair<CellDelimiter, const Delimiter*> choices[]
        = {{CellDelimiter::Semicolon, &semicolon}, {CellDelimiter::Comma, &comma}, {CellDelimiter::Blanks, &blanks}};
    const Delimiter* chosen = nullptr;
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
    size.columns = chosen ? chosen->most + 1 : 1;
    return size;
}

qint64 pasteCellCount(qint64 sheetRows, qint64 sheetColumns, qint64 top, qint64 left, qint64 rows, qint64 columns)
{
    return std::max(sheetRows, top + rows) * std::max(sheetColumns, left + columns);
}

QString pasteRefusal(const QString& text, int sheetRows, int sheetColumns, int top, int left)
{
    const TextBlockSize block = measureTextBlock(text);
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

bool pasteBlock(SpreadSheetWidget* sheet, const QVector<QStringList>& block)
{
    const QList<QTableWidgetSelectionRange> ranges = sheet->selectedRanges();
    if (ranges.size() != 1)
        return false;
    const int top = ranges.first().topRow();
    const int left = ranges.first().leftColumn();
    int width = 0;
    for (const QStringList& row : block)
        width = std::max(width, static_cast<int>(row.size()));
    // Every cell of the sheet has an item, the new ones too.
    if (left + width > sheet->columnCount()) {
        const int oldColumns = sheet->columnCount();
        sheet->setColumnCount(left + width);
        for (int row = 0; row < sheet->rowCount(); ++row)
            for (int column = oldColumns; column < sheet->columnCount(); ++column)
                sheet->setItem(row, column, new QTableWidgetItem());
    }
    while (sheet->rowCount() < top + block.size())
        sheet->appendRow();
    for (int k = 0; k < block.size(); ++k)
        for (int j = 0; j < block[k].size(); ++j)
            sheet->setItem(top + k, left + j, new QTableWidgetItem(block[k][j]));
    return true;
}

void copyWithClipboard(SpreadSheetWidget* sheet)
{
    sheet->onCopy();
    if (!sheet->copiedCells().isEmpty())
        placeOnClipboard(sheet->copiedCells());
}

void cutWithClipboard(SpreadSheetWidget* sheet)
{
    sheet->onCut();
    if (!sheet->copiedCells().isEmpty())
        placeOnClipboard(sheet->copiedCells());
}

void pasteWithClipboard(SpreadSheetWidget* sheet)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    const QString text = data && data->hasText() && !data->hasFormat(sheetFormat) ? data->text() : QString();
    if (text.isEmpty()) {
        sheet->onPaste();
        return;
    }
    const QList<QTableWidgetSelectionRange> ranges = sheet->selectedRanges();
    if (ranges.isEmpty())
        return;
    if (ranges.size() != 1) {
        emit sheet->sPaste();
        return;
    }
    // Measured on the text before anything is built: a block of millions of cells would
    // otherwise cost gigabytes before it could be refused.
    const QString refusal = pasteRefusal(text, sheet->rowCount(), sheet->columnCount(), ranges.first().topRow(),
                                         ranges.first().leftColumn());
    if (!refusal.isEmpty()) {
        QMessageBox::warning(sheet, SpreadSheetWidget::tr("Paste"), refusal);
        return;
    }
    pasteBlock(sheet, textToBlock(text));
}
