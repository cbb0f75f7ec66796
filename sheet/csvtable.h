#pragma once

#include <QByteArray>
#include <QString>

class QTableWidget;

// A new table holding the text (read as CsvReader reads it): the first line fixes the column
// count and either names the columns or is the first row; every further line is a row. Cells
// past a short line's last field get no item.
QTableWidget* tableFromCsv(const QByteArray& data, const QString& delimiter, bool firstRowAsHeader);
