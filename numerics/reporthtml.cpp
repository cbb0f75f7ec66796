/*
 * Builds the report's HTML as string pieces that the caller joins in a fixed order: head first,
 * then rows and section breaks, then tail. The pieces depend on that order, because head and
 * sectionBreak each leave a table open for the following rows to fill and only tail closes the
 * last one.
 */
#include "numerics/reporthtml.h"

#include <QObject>

namespace ReportHtml {

QString head()
{
    return QStringLiteral("<!DOCTYPE html><html><head><style>table,th,td{border:1px solid "
                          "black;border-collapse:collapse;}th,td{padding:5px;}th{text-align:left;}td{white-space:"
                          "nowrap;}</style></head>\n<body><table style=\"width:300px\"><td>Parameters</td></tr>");
}

QString tableStart()
{
    return QStringLiteral("<table style=\"width:300px\">");
}

QString valueCell(double value)
{
    // The default arguments give the 'g' format with six significant digits, so 1234567.0 is
    // written as 1.23457e+06 and 0.5 as 0.5.
    return QStringLiteral("<td>%1</td>").arg(value);
}

QString valueCells(const QVector<double>& values)
{
    QString cells;
    for (double value : values)
        cells += valueCell(value);
    return cells;
}

QString parameterRow(const QString& name, double value)
{
    return QStringLiteral("<td><b>%1</b></td>").arg(name) + valueCell(value) + QStringLiteral("</tr>");
}

QString sectionBreak()
{
    // Each call closes the current table and opens a new one, so two calls in a row leave an empty
    // table between the sections.
    return QStringLiteral("</table></br></br>") + tableStart();
}

QString heading(const QString& label)
{
    return QStringLiteral("</tr><td><b>") + label + QStringLiteral("</b></td>");
}

QString labelCell(const QString& label)
{
    return QStringLiteral("</tr><td>") + label + QStringLiteral("</td>");
}

QString areaRows(const QVector<double>& partialAreas, double experimental, double theoretical)
{
    // The labels go through QObject::tr, so they are translated in the QObject context and not in
    // the caller's class.
    return heading(QObject::tr("AUC")) + labelCell(QObject::tr("Partials")) + valueCells(partialAreas)
        + labelCell(QObject::tr("Experimental AUC")) + valueCell(experimental)
        + labelCell(QObject::tr("Theoretical AUC")) + valueCell(theoretical);
}

QString clearanceRows(double experimental, double theoretical)
{
    return heading(QObject::tr("Total body Clearance")) + labelCell(QObject::tr("Experimental"))
        + valueCell(experimental) + labelCell(QObject::tr("Theoretical")) + valueCell(theoretical);
}

QString tail()
{
    return QStringLiteral("</table> </body> </html>");
}

} // namespace ReportHtml
