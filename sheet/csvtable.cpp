/*
 * Builds a QTableWidget from CSV text in one pass over a CsvReader. The first row fixes the column
 * count and becomes either the header labels or row 0, and the remaining rows follow. The row
 * count is set before filling, so each setItem lands inside the table.
 */
#include "sheet/csvtable.h"

#include "csv/csvreader.h"

#include <QSignalBlocker>
#include <QTableWidget>

QTableWidget* tableFromCsv(const QByteArray& data, const QString& delimiter, bool firstRowAsHeader)
{
    CsvReader reader(data, delimiter);
    auto* table = new QTableWidget();
    table->setColumnCount(reader.columnCount());
    if (firstRowAsHeader)
        table->setHorizontalHeaderLabels(reader.firstRow());

    // For a file whose first row is the header followed by 9 more rows, the table gets 9 rows;
    // without a header it gets 10.
    table->setRowCount((firstRowAsHeader ? 0 : 1) + reader.remainingRows());
    // The table is not shown yet: per-cell change signals would only cost time.
    const QSignalBlocker quiet(table->model());
    // Each field becomes a new item that the table owns.
    const auto fillRow = [table](int row, const QStringList& fields) {
        for (int column = 0; column < fields.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem(fields[column]));
    };
    int row = 0;
    if (!firstRowAsHeader)
        fillRow(row++, reader.firstRow());
    while (!reader.atEnd())
        fillRow(row++, reader.nextRow());
    return table;
}
