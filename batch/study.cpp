#include "study.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString located(const QString& path, qint64 line, int column, const QString& message)
{
    // One arg() call each, so that a % in a path or a cell is never taken for a placeholder.
    return column > 0
        ? QStringLiteral("%1:%2:%3: %4").arg(path, QString::number(line), QString::number(column), message)
        : QStringLiteral("%1:%2: %3").arg(path, QString::number(line), message);
}

// A cell as a message quotes it: at most a few dozen characters, control characters shown as '?'.
QString excerpt(const QString& text)
{
    const int shown = 40;
    QString cut = text.size() > shown ? text.left(shown - 3) + QStringLiteral("...") : text;
    for (QChar& c : cut)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return QLatin1Char('\'') + cut + QLatin1Char('\'');
}

// The offset of the first byte that is not part of UTF-8 text (a NUL, a stray or truncated
// sequence, an overlong form, a surrogate or a code point beyond U+10FFFF), or -1.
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

// The fields of one line, quoted as RFC 4180 has it but within the line, or why they cannot
// be read and in which field (1-based).
struct Fields
{
    QStringList cells;
    QString error;
    int errorField = 0;
};

bool isBlank(QChar c, QChar delimiter)
{
    return c != delimiter && (c == QLatin1Char(' ') || c == QLatin1Char('\t'));
}

// The first count fields of the line (all of them when count < 0). An unquoted field is taken
// without its surrounding blanks; a quoted one is its text between the quotes, "" read as ".
Fields splitFields(const QString& line, QChar delimiter, int count = -1)
{
    Fields fields;
    const int size = line.size();
    int i = 0;
    while (count < 0 || fields.cells.size() < count) {
        while (i < size && isBlank(line[i], delimiter))
            ++i;
        QString cell;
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
            if (i < size && line[i] != delimiter) {
                fields.error = QStringLiteral("text after the closing quote of a quoted field");
                fields.errorField = field;
                return fields;
            }
        } else {
            const int end = line.indexOf(delimiter, i);
            cell = line.mid(i, (end < 0 ? size : end) - i).trimmed();
            i = end < 0 ? size : end;
        }
        fields.cells << cell;
        if (i >= size)
            break;
        ++i; // the delimiter
        if (i == size && (count < 0 || fields.cells.size() < count)) {
            fields.cells << QString(); // a line that ends with a delimiter ends with an empty field
            break;
        }
    }
    return fields;
}

// The delimiter of a header: tab, else semicolon, else comma, found outside quotes.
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

int findColumn(const QStringList& names, const QStringList& accepted)
{
    for (int i = 0; i < names.size(); ++i)
        if (accepted.contains(names[i].toLower()))
            return i;
    return -1;
}

// Opens a regular file for reading, or says why not; never waits on a FIFO.
QString openRegularFile(const QString& path, QFile& file)
{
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
    if (problem.isEmpty() && ::fcntl(descriptor, F_SETFL, 0) == 0
        && file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QString();
    if (problem.isEmpty())
        problem = file.errorString();
    ::close(descriptor);
    return problem;
}

} // namespace

StudyReading readStudy(const QString& path, const QString& delimiter, const StudyBudget& budget)
{
    QFile file;
    const QString problem = openRegularFile(path, file);
    if (!problem.isEmpty())
        return {{}, QStringLiteral("%1: cannot read: %2").arg(path, problem)};
    return readStudy(file, path, QFileInfo(path).completeBaseName(), delimiter, budget);
}

StudyReading readStudy(QIODevice& device, const QString& name, const QString& soleSubject, const QString& delimiter,
                       const StudyBudget& budget)
{
    // One buffer for every line: a line feed and the terminating NUL after the longest line.
    QByteArray buffer(static_cast<int>(budget.maximumLineBytes) + 2, Qt::Uninitialized);
    qint64 number = 0;
    // The next line without its line end, empty at the end of the file; or the error.
    const auto nextLine = [&](QString& line, QString& error) {
        const qint64 length = device.readLine(buffer.data(), buffer.size());
        if (length <= 0) {
            if (length < 0 && !device.atEnd())
                error = QStringLiteral("%1: cannot read: %2").arg(name, device.errorString());
            return false;
        }
        ++number;
        int size = static_cast<int>(length);
        if (buffer[size - 1] == '\n')
            --size;
        else if (length > budget.maximumLineBytes) {
            error = located(name, number, 0,
                            QStringLiteral("the line is longer than %1 bytes, the longest line a study may have")
                                .arg(budget.maximumLineBytes));
            return false;
        }
        if (size > 0 && buffer[size - 1] == '\r')
            --size;
        int start = 0;
        if (number == 1 && size >= 3 && std::memcmp(buffer.constData(), "\xef\xbb\xbf", 3) == 0)
            start = 3; // a byte order mark
        const int bad = firstBadByte(buffer.constData() + start, size - start);
        if (bad >= 0) {
            const unsigned char byte = static_cast<unsigned char>(buffer[start + bad]);
            error = located(name, number, 0,
                            QStringLiteral("byte %1 of the line is %2; a study is UTF-8 text")
                                .arg(start + bad + 1)
                                .arg(byte == 0 ? QStringLiteral("a NUL byte")
                                               : QStringLiteral("0x%1, not UTF-8").arg(byte, 2, 16, QLatin1Char('0'))));
            return false;
        }
        line = QString::fromUtf8(buffer.constData() + start, size - start);
        return true;
    };

    QString line, error;
    bool found = false;
    while ((found = nextLine(line, error)) && line.trimmed().isEmpty()) {}
    if (!error.isEmpty())
        return {{}, error};
    if (!found)
        return {{}, QStringLiteral("%1: the file is empty; a header line is expected").arg(name)};

    const qint64 headerNumber = number;
    const QChar separator = delimiter.isEmpty() ? detectDelimiter(line) : delimiter.at(0);
    const Fields header = splitFields(line, separator);
    if (!header.error.isEmpty())
        return {{}, located(name, headerNumber, header.errorField, header.error)};
    int subjectColumn = findColumn(header.cells, {QStringLiteral("subject"), QStringLiteral("id")});
    int timeColumn = findColumn(header.cells, {QStringLiteral("time")});
    int concentrationColumn = findColumn(header.cells, {QStringLiteral("conc"), QStringLiteral("concentration")});
    if (timeColumn < 0 || concentrationColumn < 0) {
        if (header.cells.size() != 2 || subjectColumn >= 0) {
            const QString missing = timeColumn < 0 && concentrationColumn < 0
                ? QStringLiteral("no time and no conc (or concentration) column")
                : timeColumn < 0 ? QStringLiteral("no time column")
                                 : QStringLiteral("no conc (or concentration) column");
            return {{},
                    located(name, headerNumber, 0,
                            QStringLiteral("the header has %1; a study has columns subject (or id), time and conc, "
                                           "or two columns: time and concentration")
                                .arg(missing))};
        }
        timeColumn = 0; // two columns of one subject
        concentrationColumn = 1;
    }
    const int needed = std::max({subjectColumn, timeColumn, concentrationColumn}) + 1;

    StudyReading reading;
    QHash<QString, int> subjectIndex;
    qint64 samples = 0;
    while (nextLine(line, error)) {
        if (line.trimmed().isEmpty())
            continue;
        const Fields fields = splitFields(line, separator, needed);
        if (!fields.error.isEmpty())
            return {{}, located(name, number, fields.errorField, fields.error)};
        const auto cell = [&fields](int column) { return fields.cells.value(column); };
        const QString timeText = cell(timeColumn);
        const QString concentrationText = cell(concentrationColumn);
        if (timeText.trimmed().isEmpty() || concentrationText.trimmed().isEmpty())
            continue; // as the sheet skips an incomplete row
        for (const int column : {timeColumn, concentrationColumn}) {
            bool ok = false;
            const double value = cell(column).toDouble(&ok);
            if (!ok || !std::isfinite(value))
                return {{},
                        located(name, number, column + 1,
                                QStringLiteral("%1 is not a finite number").arg(excerpt(cell(column))))};
        }
        const QString subject = subjectColumn >= 0 ? cell(subjectColumn) : soleSubject;
        if (subjectColumn >= 0 && subject.trimmed().isEmpty())
            return {{}, located(name, number, subjectColumn + 1, QStringLiteral("the subject is empty"))};
        if (samples == budget.maximumSamples)
            return {
                {},
                located(name, number, 0,
                        QStringLiteral("more than %1 samples, the most a study may have").arg(budget.maximumSamples))};
        auto index = subjectIndex.find(subject);
        if (index == subjectIndex.end()) {
            if (subject.size() > budget.maximumSubjectLength)
                return {{},
                        located(name, number, subjectColumn + 1,
                                QStringLiteral("the subject %1 is longer than %2 characters")
                                    .arg(excerpt(subject), QString::number(budget.maximumSubjectLength)))};
            if (reading.subjects.size() == budget.maximumSubjects)
                return {{},
                        located(name, number, subjectColumn + 1,
                                QStringLiteral("more than %1 subjects, the most a study may have")
                                    .arg(budget.maximumSubjects))};
            index = subjectIndex.insert(subject, reading.subjects.size());
            reading.subjects.append(Subject{subject, {}, {}});
        }
        Subject& kept = reading.subjects[index.value()];
        kept.times.append(timeText.toDouble());
        kept.concentrations.append(concentrationText.toDouble());
        ++samples;
    }
    if (!error.isEmpty())
        return {{}, error};
    if (reading.subjects.isEmpty())
        return {{}, QStringLiteral("%1: no complete sample in the file").arg(name)};
    return reading;
}
