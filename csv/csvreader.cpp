/*
 * Splits the Open command's text into lines and fields, checks the import limits and counts cells.
 * CsvLines walks a byte buffer by position, cutting at line feeds and decoding each line up to its
 * first NUL. CsvReader keeps the first line as its columns and cuts each later row to that count
 * through leadingFields. csvCellCount counts the cells the way CsvReader would read them.
 */
#include "csv/csvreader.h"

#include <algorithm>
#include <cstring>

// The whole line is consumed even when a NUL cuts its text: "a\0b\n" advances 4 bytes and returns
// "a".
QString CsvLines::next()
{
    const char* start = data.constData() + position;
    const int left = data.size() - position;
    const void* lineFeed = std::memchr(start, '\n', left);
    const int length = lineFeed ? static_cast<int>(static_cast<const char*>(lineFeed) - start) + 1 : left;
    position += length;
    const void* nul = std::memchr(start, '\0', length);
    const int textLength = nul ? static_cast<int>(static_cast<const char*>(nul) - start) : length;
    return QString::fromUtf8(start, textLength);
}

// Counts the line feeds from the position on, plus one for a last line without one: "a\nb" gives
// 2, and so does "a\nb\n".
int CsvLines::remaining() const
{
    const int left = data.size() - position;
    if (left <= 0)
        return 0;
    const char* start = data.constData() + position;
    int lines = 0;
    for (const char* p = start; (p = static_cast<const char*>(std::memchr(p, '\n', start + left - p))); ++p)
        ++lines;
    return data.endsWith('\n') ? lines : lines + 1;
}

QStringList splitFields(const QString& line, const QString& delimiter)
{
    return line.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

ImportRefusal importRefusal(const ImportMeasures& measured)
{
    // A measure that is still missing skips its check, so before the read only the size can
    // refuse.
    if (measured.fileBytes > maximumImportBytes)
        return ImportRefusal::FileTooLarge;
    if (measured.bytesRead && *measured.bytesRead != measured.fileBytes)
        return ImportRefusal::ReadMismatch;
    if (measured.cells && *measured.cells > maximumImportCells)
        return ImportRefusal::TooManyCells;
    return ImportRefusal::None;
}

qint64 csvCellCount(const QByteArray& data, const QString& delimiter, bool firstRowAsHeader)
{
    const QByteArray utf8 = delimiter.toUtf8();
    if (utf8.size() != 1) { // not a delimiter the Open command offers: read the rows
        CsvReader reader(data, delimiter);
        qint64 cells = firstRowAsHeader ? 0 : reader.columnCount();
        while (!reader.atEnd())
            cells += reader.nextRow().size();
        return cells;
    }
    // Counted on the bytes, building no text (a file of commas only would otherwise cost what
    // the budget guards against): a one-byte delimiter appears in UTF-8 text only as itself.
    // Lines and their NUL cut are those of CsvLines.
    const char separator = utf8[0];
    const char* p = data.constData();
    const char* const end = p + data.size();
    qint64 columns = 0;
    qint64 cells = 0;
    // A do-while, so empty data still counts one line of one field, which matches CsvReader's
    // single empty first field.
    do {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
        lineEnd = lineEnd ? lineEnd + 1 : end;
        const char* textEnd = static_cast<const char*>(std::memchr(p, '\0', lineEnd - p));
        textEnd = textEnd ? textEnd : lineEnd;
        qint64 fields = 1;
        for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, separator, textEnd - q))); ++q)
            ++fields;
        if (columns == 0) { // the first line fixes the columns
            columns = fields;
            cells += firstRowAsHeader ? 0 : columns;
        } else {
            // A longer line adds only the first line's count: with 3 columns, "1,2,3,4" adds 3 and
            // "1" adds 1.
            cells += std::min(fields, columns);
        }
        p = lineEnd;
    } while (p < end);
    return cells;
}

// Stops after count fields, so the rest of a long line is never split; a line with fewer fields
// gives fewer.
QStringList leadingFields(const QString& line, const QString& delimiter, int count)
{
    if (delimiter.isEmpty())
        return splitFields(line, delimiter).mid(0, count);
    QStringList fields;
    int start = 0;
    while (fields.size() < count) {
        const int end = line.indexOf(delimiter, start);
        fields << line.mid(start, end < 0 ? -1 : end - start);
        if (end < 0)
            break;
        start = end + delimiter.size();
    }
    return fields;
}

// lines is declared before first, so it already exists when first takes the first line from it;
// swapping the two members would break this.
CsvReader::CsvReader(const QByteArray& data, const QString& fieldDelimiter)
    : lines(data)
    , delimiter(fieldDelimiter)
    , first(splitFields(lines.next(), fieldDelimiter))
{}
