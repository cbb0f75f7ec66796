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
    QVector<QStringList> block;
    if (text.contains(QLatin1Char('\t'))) {
        for (const QString& line : lines)
            block.append(line.split(QLatin1Char('\t')));
        return block;
    }
    const auto everyLineHolds = [&lines](const QRegularExpression& delimiter) {
        return !lines.isEmpty() && std::all_of(lines.begin(), lines.end(), [&delimiter](const QString& line) {
            return line.contains(delimiter);
        });
    };
    const QRegularExpression blanks(QStringLiteral("[ ]+"));
    for (const QString& delimiter : {QStringLiteral(";"), QStringLiteral(",")}) {
        if (everyLineHolds(QRegularExpression(QRegularExpression::escape(delimiter)))) {
            for (const QString& line : lines)
                block.append(line.split(delimiter));
            return block;
        }
    }
    QStringList trimmed;
    for (const QString& line : lines)
        trimmed << line.trimmed();
    const bool splitAtBlanks
        = std::all_of(trimmed.begin(), trimmed.end(), [&blanks](const QString& line) { return line.contains(blanks); });
    for (const QString& line : (splitAtBlanks ? trimmed : lines))
        block.append(splitAtBlanks ? line.split(blanks) : QStringList{line});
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
