/*
 * Formats a run's noncompartmental results as CSV and writes them to the wide table, the long
 * table, or both. The free functions build the headers and rows by walking the route's parameter
 * columns. NcaTables holds one OutputFile for each table asked for and writes its header in open.
 * add analyses one subject and appends its rows, and commit puts each file in place. Calls go
 * open, then add for each subject, then commit. The first failed write is kept in problem: add
 * still analyses but writes nothing, and commit returns that failure.
 */
#include "batch/ncatables.h"

#include "batch/summary.h"

#include <QStringList>

using namespace zelkora::nca;

namespace {

// A missing value gives an empty cell, so a parameter that could not be computed leaves its column
// blank.
QString number(std::optional<double> value)
{
    return value ? QString::number(*value, 'g', 15) : QString();
}

} // namespace

QString ncaHeader(Route route)
{
    QStringList columns{QStringLiteral("subject")};
    // ncaLine walks the same parameterColumns(route) in the same order, which keeps the header and
    // row cells aligned.
    for (const ParameterColumn& column : parameterColumns(route))
        columns << column.code;
    columns << QStringLiteral("status") << QStringLiteral("method");
    return columns.join(QLatin1Char(','));
}

QString ncaLine(const QString& subject, const NcaResult& result, Route route)
{
    QStringList cells{textCell(subject)};
    for (const ParameterColumn& column : parameterColumns(route))
        cells << number(result.values[column.parameter]);
    cells << textCell(result.status()) << textCell(result.method);
    return cells.join(QLatin1Char(','));
}

QString ncaLongHeader()
{
    return QStringLiteral("USUBJID,PPTESTCD,PPTEST,PPORRES");
}

QString ncaLongLines(const QString& subject, const NcaResult& result, Route route)
{
    QString lines;
    const QString id = textCell(subject);
    // Each parameter becomes one complete line ending in '\n', so the caller writes the result
    // unchanged; the subject's cell is formatted once and reused.
    for (const ParameterColumn& column : parameterColumns(route))
        lines += QStringList{id, column.code, textCell(column.name), number(result.values[column.parameter])}.join(
                     QLatin1Char(','))
            + QLatin1Char('\n');
    return lines;
}

NcaTables::NcaTables(const NcaOptions& ncaOptions, std::optional<double> doseOption)
    : options(ncaOptions)
    , dose(doseOption)
{
    // An empty path means this table was not asked for; the optional stays empty and open, add and
    // commit all skip it.
    if (!options.table.isEmpty())
        table.emplace(options.table);
    if (!options.longTable.isEmpty())
        longTable.emplace(options.longTable);
}

QString NcaTables::open()
{
    const Route route = options.settings.route;
    // open stops at the first file that fails, so when the wide table fails the long table is
    // never opened.
    if (table && !(table->open() && table->write((ncaHeader(route) + QLatin1Char('\n')).toUtf8())))
        return table->problem();
    if (longTable && !(longTable->open() && longTable->write((ncaLongHeader() + QLatin1Char('\n')).toUtf8())))
        return longTable->problem();
    return QString();
}

NcaResult NcaTables::add(const Subject& subject)
{
    const Route route = options.settings.route;
    // The subject's own dose wins; otherwise the --dose value is used, and that may also be empty.
    const Profile profile{subject.times, subject.concentrations, subject.dose ? subject.dose : dose,
                          subject.lambdaZMarks};
    const NcaResult result = analyseProfile(profile, options.settings);
    // After a failed write the analysis is still returned, but no further rows are written
    // anywhere.
    if (!problem.isEmpty())
        return result;
    // The else means that when the wide row fails, this subject's long rows are not written.
    if (table && !table->write((ncaLine(subject.name, result, route) + QLatin1Char('\n')).toUtf8()))
        problem = table->problem();
    else if (longTable && !longTable->write(ncaLongLines(subject.name, result, route).toUtf8()))
        problem = longTable->problem();
    return result;
}

QString NcaTables::commit()
{
    // After a failed write neither file is committed, so no target is replaced by a partial table.
    if (!problem.isEmpty())
        return problem;
    // Commits in order, wide table first; if it fails, the long table is not committed.
    for (std::optional<OutputFile>* file : {&table, &longTable})
        if (*file && !(*file)->commit())
            return (*file)->problem();
    return QString();
}
