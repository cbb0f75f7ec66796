/*
 * Reads study text strictly: only regular files are opened, text is taken one line at a time,
 * bytes that are not UTF-8 are refused, and lines are split into cells with quoting. TextLines
 * reads each line into a buffer sized to the longest allowed line, drops the line end and a
 * leading byte order mark, checks the bytes with firstBadByte and decodes them. After its first
 * problem it yields nothing more and keeps a message built by locatedMessage.
 */
#include "csv/delimitedtext.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tab counts as padding only when it is not the delimiter, so the empty fields of a
// tab-separated line are kept.
bool isBlank(QChar c, QChar delimiter)
{
    return c != delimiter && (c == QLatin1Char(' ') || c == QLatin1Char('\t'));
}

} // namespace

// A negative count reads every field. On an error, cells holds the fields before the bad one, and
// errorField is 1-based.
QuotedFields splitQuotedFields(const QString& line, QChar delimiter, int count)
{
    QuotedFields fields;
    const int size = line.size();
    int i = 0;
    while (count < 0 || fields.cells.size() < count) {
        while (i < size && isBlank(line[i], delimiter))
            ++i;
        QString cell;
        // A doubled quote inside quotes stands for one: "a""b" , x gives a"b and x.
        if (i < size && line[i] == QLatin1Char('"')) {
            const int field = fields.cells.size() + 1;
            bool closed = false;
            for (++i; i < size; ++i) {
                if (line[i] != QLatin1Char('"')) {
                    cell += line[i];
                } else if (i + 1 < size && line[i + 1] == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    ++i;
                } else {
                    closed = true;
                    ++i;
                    break;
                }
            }
            if (!closed) {
                fields.error = QStringLiteral("a quoted field has no closing quote on its line (a line break inside "
                                              "quotes is not read)");
                fields.errorField = field;
                return fields;
            }
            while (i < size && isBlank(line[i], delimiter))
                ++i;
            // After the closing quote, only blanks may come before the delimiter or the line end.
            if (i < size && line[i] != delimiter) {
                fields.error = QStringLiteral("text after the closing quote of a quoted field");
                fields.errorField = field;
                return fields;
            }
        } else {
            // An unquoted cell runs to the next delimiter and is trimmed; a quote inside it is
            // kept as text.
            const int end = line.indexOf(delimiter, i);
            cell = line.mid(i, (end < 0 ? size : end) - i).trimmed();
            i = end < 0 ? size : end;
        }
        fields.cells << cell;
        if (i >= size)
            break;
        ++i; // the delimiter
        // "1,2," gives three cells, the last one empty; with a count of 2 the split stops at two.
        if (i == size && (count < 0 || fields.cells.size() < count)) {
            fields.cells << QString(); // a line that ends with a delimiter ends with an empty field
            break;
        }
    }
    return fields;
}

// The delimiter is chosen by priority, not by position: tab, then semicolon, then comma, counting
// only characters outside quotes. So "a;b,c" gives a semicolon, and a comma is the answer when
// none occurs.
QChar detectDelimiter(const QString& header)
{
    bool quoted = false;
    bool seen[3] = {false, false, false};
    for (const QChar c : header) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted)
            for (int k = 0; k < 3; ++k)
                seen[k] = seen[k] || c == QLatin1String("\t;,")[k];
    }
    for (int k = 0; k < 3; ++k)
        if (seen[k])
            return QLatin1String("\t;,")[k];
    return QLatin1Char(',');
}

// Returns the offset of the first NUL or malformed sequence, or -1. A stray continuation byte, a
// lead of F8 or above, a cut or overlong sequence, a surrogate, or a code point above 10FFFF each
// stop at the lead byte.
int firstBadByte(const char* data, int size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (int i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead == 0)
            return i;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned int minimum = 0, codePoint = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2, minimum = 0x80, codePoint = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, minimum = 0x800, codePoint = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, minimum = 0x10000, codePoint = lead & 0x07;
        } else {
            return i;
        }
        if (i + length > size)
            return i;
        for (int k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return i;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3f);
        }
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return i;
        i += length;
    }
    return -1;
}

QString openRegularFile(const QString& path, QFile& file)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so fstat can reject it; fcntl
    // then clears the status flags so reads block.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? QStringLiteral("no such file") : QString::fromLocal8Bit(std::strerror(errno));
    struct stat status;
    QString problem;
    if (::fstat(descriptor, &status) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (S_ISDIR(status.st_mode))
        problem = QStringLiteral("is a directory");
    else if (S_ISFIFO(status.st_mode))
        problem = QStringLiteral("is not a regular file (a FIFO)");
    else if (S_ISSOCK(status.st_mode))
        problem = QStringLiteral("is not a regular file (a socket)");
    else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        problem = QStringLiteral("is not a regular file (a device)");
    else if (!S_ISREG(status.st_mode))
        problem = QStringLiteral("is not a regular file");
    // On success QFile takes over the descriptor and an empty string is returned; every other path
    // closes the descriptor here and returns the reason.
    if (problem.isEmpty() && ::fcntl(descriptor, F_SETFL, 0) == 0
        && file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QString();
    if (problem.isEmpty())
        problem = file.errorString();
    ::close(descriptor);
    return problem;
}

// A column of 0 or less is left out: name:12: message rather than name:12:3: message.
QString locatedMessage(const QString& name, qint64 line, int column, const QString& message)
{
    // One arg() call each, so that a % in a path or a cell is never taken for a placeholder.
    return column > 0
        ? QStringLiteral("%1:%2:%3: %4").arg(name, QString::number(line), QString::number(column), message)
        : QStringLiteral("%1:%2: %3").arg(name, QString::number(line), message);
}

TextLines::TextLines(QIODevice& textDevice, const QString& fileName, qint64 maximumLineBytes)
    : device(textDevice)
    , name(fileName)
    , maximumBytes(maximumLineBytes)
    , buffer(static_cast<int>(maximumLineBytes) + 2, Qt::Uninitialized) // a line feed and the NUL after
{}

// Once a problem is set, every call returns false at once; number counts the lines read, from 1,
// for the messages.
bool TextLines::next(QString& line)
{
    if (!problem.isEmpty())
        return false;
    const qint64 length = device.readLine(buffer.data(), buffer.size());
    if (length <= 0) {
        // A failed read at the end of the device is a plain end, not an error.
        if (length < 0 && !device.atEnd())
            problem = QStringLiteral("%1: cannot read: %2").arg(name, device.errorString());
        return false;
    }
    ++number;
    int size = static_cast<int>(length);
    if (buffer[size - 1] == '\n')
        --size;
    else if (length > maximumBytes) {
        problem = locatedMessage(
            name, number, 0,
            QStringLiteral("the line is longer than %1 bytes, the longest line a study may have").arg(maximumBytes));
        return false;
    }
    if (size > 0 && buffer[size - 1] == '\r')
        --size;
    int start = 0;
    // The mark is skipped only on the first line, yet reported offsets count from the start of the
    // line: a NUL right after the mark is byte 4.
    if (number == 1 && size >= 3 && std::memcmp(buffer.constData(), "\xef\xbb\xbf", 3) == 0)
        start = 3; // a byte order mark
    const int bad = firstBadByte(buffer.constData() + start, size - start);
    if (bad >= 0) {
        const unsigned char byte = static_cast<unsigned char>(buffer[start + bad]);
        problem = locatedMessage(name, number, 0,
                                 QStringLiteral("byte %1 of the line is %2; a study is UTF-8 text")
                                     .arg(start + bad + 1)
                                     .arg(byte == 0
                                              ? QStringLiteral("a NUL byte")
                                              : QStringLiteral("0x%1, not UTF-8").arg(byte, 2, 16, QLatin1Char('0'))));
        return false;
    }
    // Decoding comes only after the check, so fromUtf8 never meets a bad byte.
    line = QString::fromUtf8(buffer.constData() + start, size - start);
    return true;
}
