#include "study.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

QString located(const QString& path, int line, int column, const QString& message)
{
    return column > 0 ? QStringLiteral("%1:%2:%3: %4").arg(path).arg(line).arg(column).arg(message)
                      : QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(message);
}

QString detectDelimiter(const QString& header)
{
    for (const QString& candidate : {QStringLiteral("\t"), QStringLiteral(";"), QStringLiteral(",")})
        if (header.contains(candidate))
            return candidate;
    return QStringLiteral(",");
}

int findColumn(const QStringList& names, const QStringList& accepted)
{
    for (int i = 0; i < names.size(); ++i)
        if (accepted.contains(names[i].trimmed().toLower()))
            return i;
    return -1;
}

} // namespace

StudyReading readStudy(const QString& path, const QString& delimiter)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {{},
                QStringLiteral("%1: cannot read: %2")
                    .arg(path, QFileInfo(path).exists() ? file.errorString() : QStringLiteral("no such file"))};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return {{}, QStringLiteral("%1: the file is empty; a header line is expected").arg(path)};

    const QString separator = delimiter.isEmpty() ? detectDelimiter(lines.first()) : delimiter;
    const QStringList header = lines.first().split(separator);
    int subjectColumn = findColumn(header, {QStringLiteral("subject"), QStringLiteral("id")});
    int timeColumn = findColumn(header, {QStringLiteral("time")});
    int concentrationColumn = findColumn(header, {QStringLiteral("conc"), QStringLiteral("concentration")});
    if (timeColumn < 0 || concentrationColumn < 0) {
        if (header.size() != 2 || subjectColumn >= 0)
            return {{},
                    located(path, 1, 0,
                            QStringLiteral("the header names no time and conc (or concentration) columns, and the "
                                           "file has not two columns"))};
        timeColumn = 0; // two columns of one subject
        concentrationColumn = 1;
    }

    StudyReading reading;
    QHash<QString, int> subjectIndex;
    const QString soleSubject = QFileInfo(path).completeBaseName();
    for (int number = 2; number <= lines.size(); ++number) {
        const QString& line = lines[number - 1];
        if (line.trimmed().isEmpty())
            continue;
        const QStringList cells = line.split(separator);
        const auto cell = [&cells](int column) { return column < cells.size() ? cells[column].trimmed() : QString(); };
        const QString timeText = cell(timeColumn);
        const QString concentrationText = cell(concentrationColumn);
        if (timeText.isEmpty() || concentrationText.isEmpty())
            continue; // as the sheet skips an incomplete row
        bool timeOk = false, concentrationOk = false;
        const double time = timeText.toDouble(&timeOk);
        const double concentration = concentrationText.toDouble(&concentrationOk);
        if (!timeOk)
            return {{}, located(path, number, timeColumn + 1, QStringLiteral("'%1' is not a number").arg(timeText))};
        if (!concentrationOk)
            return {{},
                    located(path, number, concentrationColumn + 1,
                            QStringLiteral("'%1' is not a number").arg(concentrationText))};
        const QString name = subjectColumn >= 0 ? cell(subjectColumn) : soleSubject;
        if (subjectColumn >= 0 && name.isEmpty())
            return {{}, located(path, number, subjectColumn + 1, QStringLiteral("the subject is empty"))};
        auto found = subjectIndex.find(name);
        if (found == subjectIndex.end()) {
            found = subjectIndex.insert(name, reading.subjects.size());
            reading.subjects.append(Subject{name, {}, {}});
        }
        reading.subjects[found.value()].times.append(time);
        reading.subjects[found.value()].concentrations.append(concentration);
    }
    if (reading.subjects.isEmpty())
        return {{}, QStringLiteral("%1: no complete sample in the file").arg(path)};
    return reading;
}
