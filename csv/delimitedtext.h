#pragma once

#include <QChar>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>

// Delimited text as studies hold it, on Qt Core alone: lines read one at a time within a
// budget and checked to be UTF-8, fields quoted as RFC 4180 has it within a line.

// The fields of one line, quoted as RFC 4180 has it but within the line, or why they cannot
// be read and in which field (1-based).
struct QuotedFields
{
    QStringList cells;
    QString error;
    int errorField = 0;
};

// The first count fields of the line (all of them when count < 0). An unquoted field is taken
// without its surrounding blanks; a quoted one is its text between the quotes, "" read as ".
QuotedFields splitQuotedFields(const QString& line, QChar delimiter, int count = -1);

// The delimiter of a header: tab, else semicolon, else comma, found outside quotes.
QChar detectDelimiter(const QString& header);

// The offset of the first byte that is not part of UTF-8 text (a NUL, a stray or truncated
// sequence, an overlong form, a surrogate or a code point beyond U+10FFFF), or -1.
int firstBadByte(const char* data, int size);

// Opens a regular file for reading, or says why not (a directory, a FIFO, a socket or a device
// is named as such); never waits on a FIFO. Empty when the file is open.
QString openRegularFile(const QString& path, QFile& file);

// "name:line:column: message", without the column when it is 0.
QString locatedMessage(const QString& name, qint64 line, int column, const QString& message);

// The lines of a device one at a time, without their line ends (and without a byte order mark
// before the first), each at most maximumBytes long and UTF-8 text; one buffer serves them all.
class TextLines
{
public:
    TextLines(QIODevice& device, const QString& name, qint64 maximumBytes);
    // The next line; false at the end of the text or at an error.
    bool next(QString& line);
    // Why reading stopped before the end (with the file name and line), empty otherwise.
    const QString& error() const { return problem; }
    // The number of the line next() gave last, from 1.
    qint64 lineNumber() const { return number; }

private:
    QIODevice& device;
    QString name;
    qint64 maximumBytes;
    QByteArray buffer;
    qint64 number = 0;
    QString problem;
};
