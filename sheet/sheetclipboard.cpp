#include "sheetclipboard.h"

#include "spreadsheetwidget.h"

#include <QClipboard>
#include <QGuiApplication>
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
    const auto split = [&lines](const QRegularExpression& delimiter, bool trimmed) {
        QVector<QStringList> block;
        for (const QString& line : lines)
            block.append((trimmed ? line.trimmed() : line).split(delimiter));
        return block;
    };
    if (text.contains(QLatin1Char('\t')))
        return split(QRegularExpression(QStringLiteral("\t")), false);
    const QRegularExpression semicolon(QStringLiteral(";")), comma(QStringLiteral(",")), blanks(QStringLiteral("[ ]+"));
    for (const QRegularExpression* delimiter : {&semicolon, &comma, &blanks}) {
        const bool trimmed = delimiter == &blanks; // blanks around a line are no cells
        const bool everyLine = !lines.isEmpty() && std::all_of(lines.begin(), lines.end(), [&](const QString& line) {
            return (trimmed ? line.trimmed() : line).contains(*delimiter);
        });
        if (everyLine)
            return split(*delimiter, trimmed);
    }
    QVector<QStringList> block; // one cell a line
    for (const QString& line : lines)
        block.append(QStringList{line});
    return block;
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
    const bool fromElsewhere = data && data->hasText() && !data->hasFormat(sheetFormat) && !data->text().isEmpty();
    if (!fromElsewhere) {
        sheet->onPaste();
        return;
    }
    if (sheet->selectedRanges().isEmpty())
        return;
    if (!pasteBlock(sheet, textToBlock(data->text())))
        emit sheet->sPaste();
}
