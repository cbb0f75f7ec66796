#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The CSV reader of the Open command, on Qt Core alone: bytes in, rows of fields out. No
// quoting: a field is the text between two delimiters.

// Splits delimited text into lines the way the Open command reads a file: a line is the
// bytes up to and including the next line feed (or to the end), decoded as UTF-8 up to the
// first NUL byte, with its line end kept.
class CsvLines
{
public:
    explicit CsvLines(const QByteArray& text)
        : data(text)
    {}
    bool atEnd() const { return position >= data.size(); }
    QString next();
    // How many lines next() still returns.
    int remaining() const;

private:
    QByteArray data;
    int position = 0;
};

// The line split at every occurrence of the delimiter, empty fields kept.
QStringList splitFields(const QString& line, const QString& delimiter);
// The first count fields of splitFields(line, delimiter), without splitting the rest.
QStringList leadingFields(const QString& line, const QString& delimiter, int count);

// Rows of fields, one row a line: the first line fixes the number of columns, and a later
// line gives at most that many fields (fewer when it is shorter).
class CsvReader
{
public:
    CsvReader(const QByteArray& data, const QString& delimiter);
    const QStringList& firstRow() const { return first; }
    int columnCount() const { return static_cast<int>(first.size()); }
    // How many rows nextRow() still returns.
    int remainingRows() const { return lines.remaining(); }
    bool atEnd() const { return lines.atEnd(); }
    QStringList nextRow() { return leadingFields(lines.next(), delimiter, columnCount()); }

private:
    CsvLines lines;
    QString delimiter;
    QStringList first;
};

// What one import may build: every cell becomes a table item of about 250 bytes, so the
// cap keeps an import near 1 GB, well inside a desktop's memory; a file larger than the
// byte cap is not read at all.
constexpr qint64 maximumImportCells = 4'000'000;
constexpr qint64 maximumImportBytes = 512LL * 1024 * 1024;

// Why an import is refused, from what it has learnt of its file so far.
enum class ImportRefusal {
    None,
    FileTooLarge, // more bytes than maximumImportBytes: not read at all
    ReadMismatch, // the read gave fewer bytes than the file's size, or more (it grew)
    TooManyCells, // more than maximumImportCells
};
struct ImportMeasures
{
    qint64 fileBytes = 0;
    std::optional<qint64> bytesRead; // once the file is read
    std::optional<qint64> cells; // once its cells are counted
};
// The first limit the measures break, in the order the import meets them.
ImportRefusal importRefusal(const ImportMeasures& measured);

// How many cells the table of this text holds: the first row's fields (unless they are the
// column names) and every further row's, as CsvReader reads them.
qint64 csvCellCount(const QByteArray& data, const QString& delimiter, bool firstRowAsHeader);
