/*
 * Reads a delimited study file into subjects and their samples. For a noncompartmental analysis it
 * also reads each subject's dose and lambda_z marks, and treats BLQ as a concentration of 0. The
 * path overload opens a regular file, and a study without a subject column is named after the
 * file. The device overload skips to the header, finds columns by lowercase name, then reads rows
 * and groups samples by subject in order of first appearance. Any problem ends the reading with
 * one message located by line and column, and the budget limits line length, samples, subjects and
 * the length of subject names.
 */
#include "batch/study.h"

#include "csv/delimitedtext.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

// A cell as a message quotes it: at most a few dozen characters, control characters shown as '?'.
QString excerpt(const QString& text)
{
    const int shown = 40;
    // A longer cell keeps 37 characters plus "...", so a quote holds at most 40 characters between
    // its quotes.
    QString cut = text.size() > shown ? text.left(shown - 3) + QStringLiteral("...") : text;
    for (QChar& c : cut)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return QLatin1Char('\'') + cut + QLatin1Char('\'');
}

int findColumn(const QStringList& names, const QStringList& accepted)
{
    // Returns the first column whose lowercased name is accepted. Names are not trimmed, so "
    // time" does not match; -1 means no column.
    for (int i = 0; i < names.size(); ++i)
        if (accepted.contains(names[i].toLower()))
            return i;
    return -1;
}

// The columns a noncompartmental analysis reads (-1: the study has none).
struct NcaColumns
{
    int time, concentration, dose, marks;
};

// Why a cell of a row keeps it out of a noncompartmental analysis, and its column.
struct CellProblem
{
    int column = -1;
    QString message; // empty: no problem
};

// Checks a row's sample against the subject's earlier ones and takes its dose and mark.
CellProblem takeNcaCells(Subject& subject, const QStringList& cells, double time, double concentration,
                         const NcaColumns& columns)
{
    // A BLQ concentration arrives here already as 0, so only a negative number fails this check.
    if (concentration < 0)
        return {columns.concentration,
                QStringLiteral("the concentration %1 is below 0").arg(excerpt(cells.value(columns.concentration)))};
    // Times must rise strictly within a subject: a repeated or earlier time is refused, and the
    // message names the previous time.
    if (!subject.times.isEmpty() && !(time > subject.times.last()))
        return {columns.time,
                QStringLiteral("the time %1 is not after the subject's previous time %2; a subject's "
                               "samples are in time order, one per time")
                    .arg(excerpt(cells.value(columns.time)), QString::number(subject.times.last()))};
    // cells.value gives an empty string for column -1 or a column past the row's end, so a study
    // without a dose column reads as no dose.
    const QString doseText = cells.value(columns.dose).trimmed();
    if (columns.dose >= 0 && !doseText.isEmpty()) {
        bool ok = false;
        const double dose = doseText.toDouble(&ok);
        if (!ok || !std::isfinite(dose) || dose <= 0)
            return {columns.dose, QStringLiteral("the dose %1 is not a positive number").arg(excerpt(doseText))};
        // The first dose given fixes the subject's dose; later rows may repeat it or leave it
        // empty, but a different value is refused.
        if (subject.dose && *subject.dose != dose)
            return {columns.dose,
                    QStringLiteral("the dose %1 differs from the subject's dose %2 on an earlier row")
                        .arg(excerpt(doseText), QString::number(*subject.dose))};
        subject.dose = dose;
    }
    if (columns.marks >= 0) {
        const QString mark = cells.value(columns.marks).trimmed();
        if (!mark.isEmpty() && mark != QLatin1String("0") && mark != QLatin1String("1"))
            return {columns.marks, QStringLiteral("%1 in lambda_z is not 1, 0 or empty").arg(excerpt(mark))};
        // One mark per accepted sample keeps the marks in step with the times; only "1" counts as
        // marked, while "0" and empty are not.
        subject.lambdaZMarks.append(mark == QLatin1String("1"));
    }
    return {};
}

} // namespace

StudyReading readStudy(const QString& path, const QString& delimiter, const StudyBudget& budget, StudyUse use)
{
    QFile file;
    const QString problem = openRegularFile(path, file);
    if (!problem.isEmpty())
        return {{}, QStringLiteral("%1: cannot read: %2").arg(path, problem)};
    // The file's complete base name names the sole subject: "data/s01.conc.csv" gives "s01.conc".
    return readStudy(file, path, QFileInfo(path).completeBaseName(), delimiter, budget, use);
}

StudyReading readStudy(QIODevice& device, const QString& name, const QString& soleSubject, const QString& delimiter,
                       const StudyBudget& budget, StudyUse use)
{
    TextLines lines(device, name, budget.maximumLineBytes);
    QString line;
    bool found = false;
    // Skips leading blank lines; a read error is reported before the empty-file message, and found
    // tells a missing header from a read one.
    while ((found = lines.next(line)) && line.trimmed().isEmpty()) {}
    if (!lines.error().isEmpty())
        return {{}, lines.error()};
    if (!found)
        return {{}, QStringLiteral("%1: the file is empty; a header line is expected").arg(name)};

    const qint64 headerNumber = lines.lineNumber();
    // An explicit delimiter uses only its first character; otherwise the delimiter is detected
    // from the header line.
    const QChar separator = delimiter.isEmpty() ? detectDelimiter(line) : delimiter.at(0);
    const QuotedFields header = splitQuotedFields(line, separator);
    if (!header.error.isEmpty())
        return {{}, locatedMessage(name, headerNumber, header.errorField, header.error)};
    int subjectColumn = findColumn(header.cells, {QStringLiteral("subject"), QStringLiteral("id")});
    int timeColumn = findColumn(header.cells, {QStringLiteral("time")});
    int concentrationColumn = findColumn(header.cells, {QStringLiteral("conc"), QStringLiteral("concentration")});
    if (timeColumn < 0 || concentrationColumn < 0) {
        // Without time and concentration names, a header of exactly two columns and no subject
        // column is still read as time then concentration of the sole subject: "t,c" works, but
        // "t,c,x" fails.
        if (header.cells.size() != 2 || subjectColumn >= 0) {
            const QString missing = timeColumn < 0 && concentrationColumn < 0
                ? QStringLiteral("no time and no conc (or concentration) column")
                : timeColumn < 0 ? QStringLiteral("no time column")
                                 : QStringLiteral("no conc (or concentration) column");
            return {
                {},
                locatedMessage(name, headerNumber, 0,
                               QStringLiteral("the header has %1; a study has columns subject (or id), time and conc, "
                                              "or two columns: time and concentration")
                                   .arg(missing))};
        }
        timeColumn = 0; // two columns of one subject
        concentrationColumn = 1;
    }
    const bool nca = use == StudyUse::Nca;
    const int doseColumn = nca ? findColumn(header.cells, {QStringLiteral("dose")}) : -1;
    const int marksColumn = nca ? findColumn(header.cells, {QStringLiteral("lambda_z")}) : -1;
    // needed is the count of leading columns the reader uses, passed to splitQuotedFields for each
    // row.
    const int needed = std::max({subjectColumn, timeColumn, concentrationColumn, doseColumn, marksColumn}) + 1;
    const NcaColumns ncaColumns{timeColumn, concentrationColumn, doseColumn, marksColumn};

    StudyReading reading;
    QHash<QString, int> subjectIndex;
    qint64 samples = 0;
    while (lines.next(line)) {
        if (line.trimmed().isEmpty())
            continue;
        const QuotedFields fields = splitQuotedFields(line, separator, needed);
        if (!fields.error.isEmpty())
            return {{}, locatedMessage(name, lines.lineNumber(), fields.errorField, fields.error)};
        // value() gives an empty string past the row's end, so a short row reads its missing cells
        // as empty.
        const auto cell = [&fields](int column) { return fields.cells.value(column); };
        const QString timeText = cell(timeColumn);
        const QString concentrationText = cell(concentrationColumn);
        // A row without a time or a concentration is skipped without an error.
        if (timeText.trimmed().isEmpty() || concentrationText.trimmed().isEmpty())
            continue; // as the sheet skips an incomplete row
        // BLQ in any case is read as 0 for an NCA study only, and it skips the number check; for
        // other uses it fails as text.
        const bool belowLimit
            = nca && concentrationText.trimmed().compare(QLatin1String("BLQ"), Qt::CaseInsensitive) == 0;
        for (const int column : {timeColumn, concentrationColumn}) {
            if (column == concentrationColumn && belowLimit)
                continue;
            bool ok = false;
            const double value = cell(column).toDouble(&ok);
            if (!ok || !std::isfinite(value))
                return {{},
                        locatedMessage(name, lines.lineNumber(), column + 1,
                                       QStringLiteral("%1 is not a finite number").arg(excerpt(cell(column))))};
        }
        const double time = timeText.toDouble();
        const double concentration = belowLimit ? 0.0 : concentrationText.toDouble();
        // Subject names are not trimmed, so "A" and " A" are different subjects; without a subject
        // column every row belongs to soleSubject.
        const QString subject = subjectColumn >= 0 ? cell(subjectColumn) : soleSubject;
        if (subjectColumn >= 0 && subject.trimmed().isEmpty())
            return {
                {},
                locatedMessage(name, lines.lineNumber(), subjectColumn + 1, QStringLiteral("the subject is empty"))};
        // The check comes before the append, so exactly maximumSamples samples are accepted and
        // the next complete row fails.
        if (samples == budget.maximumSamples)
            return {{},
                    locatedMessage(
                        name, lines.lineNumber(), 0,
                        QStringLiteral("more than %1 samples, the most a study may have").arg(budget.maximumSamples))};
        auto index = subjectIndex.find(subject);
        if (index == subjectIndex.end()) {
            // The length and count limits are checked only when a subject first appears.
            if (subject.size() > budget.maximumSubjectLength)
                return {{},
                        locatedMessage(name, lines.lineNumber(), subjectColumn + 1,
                                       QStringLiteral("the subject %1 is longer than %2 characters")
                                           .arg(excerpt(subject), QString::number(budget.maximumSubjectLength)))};
            if (reading.subjects.size() == budget.maximumSubjects)
                return {{},
                        locatedMessage(name, lines.lineNumber(), subjectColumn + 1,
                                       QStringLiteral("more than %1 subjects, the most a study may have")
                                           .arg(budget.maximumSubjects))};
            // subjectIndex maps a name to its place in reading.subjects, so a subject's rows need
            // not be adjacent and subjects keep their first-appearance order.
            index = subjectIndex.insert(subject, reading.subjects.size());
            reading.subjects.append(Subject{subject, {}, {}, {}, {}});
        }
        Subject& kept = reading.subjects[index.value()];
        if (nca) {
            // The NCA cells are checked before the sample is appended, so the time is compared
            // with the subject's last accepted time.
            const CellProblem problem = takeNcaCells(kept, fields.cells, time, concentration, ncaColumns);
            if (!problem.message.isEmpty())
                return {{}, locatedMessage(name, lines.lineNumber(), problem.column + 1, problem.message)};
        }
        kept.times.append(time);
        kept.concentrations.append(concentration);
        ++samples;
    }
    // A read error partway through the file fails the whole reading, even after good rows.
    if (!lines.error().isEmpty())
        return {{}, lines.error()};
    if (reading.subjects.isEmpty())
        return {{}, QStringLiteral("%1: no complete sample in the file").arg(name)};
    return reading;
}
