// One fuzz input through the CSV reader as the Open command runs it: the first byte picks
// the delimiter item and the header option, the rest is the file. The fast field splitter is
// checked against the plain one on every line, and the import budget's cell count against the
// fields the reader yields.
#include "csv_input.h"

#include "csv/csvreader.h"

#include <cstdlib>

void runCsvInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    static const char* const delimiters[] = {",", ";", " ", "\t"};
    const QString delimiter = QString::fromLatin1(delimiters[data[0] & 3]);
    const bool header = data[0] & 4;
    const QByteArray contents(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    CsvReader reader(contents, delimiter);
    const int columns = reader.columnCount();
    CsvLines lines(contents);
    lines.next(); // the first row's line
    qint64 cells = header ? 0 : columns;
    int rows = 0;
    const int expectedRows = reader.remainingRows();
    while (!reader.atEnd()) {
        const QStringList fields = reader.nextRow();
        if (fields != splitFields(lines.next(), delimiter).mid(0, columns) || fields.isEmpty())
            abort();
        cells += fields.size();
        ++rows;
    }
    if (!lines.atEnd() || rows != expectedRows || columns < 1)
        abort();
    if (csvCellCount(contents, delimiter, header) != cells)
        abort();
}
