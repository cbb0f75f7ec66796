#include "batch/summary.h"

#include "fitting/fitmodel.h"

#include <cmath>

namespace {

QString number(const Figure& value)
{
    return value && std::isfinite(*value) ? QString::number(*value, 'g', 12) : QString();
}

QString quoted(const QString& text)
{
    // A line feed or carriage return anywhere, or a delimiter or quote, needs quotes.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Every model's parameters have their columns, P1, P2, ...
int parameterColumns()
{
    return largestParameterCount();
}

// Each phase's half-life has its columns, t_half_1, t_half_2, ...
int phaseColumns()
{
    return largestParameterCount() / 2;
}

// A per-parameter column group: the parameters' names with the prefix.
QStringList perParameter(const QString& prefix)
{
    QStringList names;
    for (int i = 1; i <= parameterColumns(); ++i)
        names << prefix + QStringLiteral("P%1").arg(i);
    return names;
}

} // namespace

QString textCell(const QString& text)
{
    const bool formula = !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front());
    return quoted(formula ? QLatin1Char('\'') + text : text);
}

QString summaryHeader()
{
    QStringList columns{"subject", "model", "weighting", "n", "df", "status"};
    columns << perParameter("") << perParameter("SE_") << perParameter("CV_");
    for (int i = 1; i <= parameterColumns(); ++i)
        columns << QStringLiteral("lower95_P%1").arg(i) << QStringLiteral("upper95_P%1").arg(i);
    columns << "RSS"
            << "sigma"
            << "logLik"
            << "AIC"
            << "AICc"
            << "BIC";
    for (int i = 1; i <= phaseColumns(); ++i)
        columns << QStringLiteral("t_half_%1").arg(i) << QStringLiteral("SE_t_half_%1").arg(i);
    columns << "AUC"
            << "SE_AUC"
            << "CL"
            << "F"
            << "F_df1"
            << "F_df2"
            << "F_p"
            << "preferred"
            << "preferred_reason"
            << "certified"
            << "certificate"
            << "report";
    return columns.join(QLatin1Char(','));
}

QString summaryLine(const SummaryRow& row)
{
    QStringList fields{textCell(row.subject), textCell(row.model), textCell(row.weighting), QString::number(row.n)};
    if (!row.statistics) { // no fit: every figure's cell is empty, the model choice stays
        static const QStringList header = summaryHeader().split(QLatin1Char(','));
        fields << QString() << textCell(row.status);
        while (fields.size() < header.size() - 1) {
            const QString& column = header[fields.size()];
            fields << (column == QLatin1String("preferred")              ? textCell(row.preferred)
                           : column == QLatin1String("preferred_reason") ? textCell(row.preferredReason)
                                                                         : QString());
        }
        fields << textCell(row.report);
        return fields.join(QLatin1Char(','));
    }
    const FitStatistics& s = *row.statistics;
    fields << QString::number(s.df) << textCell(row.status);
    for (int i = 0; i < parameterColumns(); ++i)
        fields << (i < s.p ? number(s.parameters[i]) : QString());
    for (const QVector<Figure>* group : {&s.standardErrors, &s.cvPercent})
        for (int i = 0; i < parameterColumns(); ++i)
            fields << number(group->value(i));
    for (int i = 0; i < parameterColumns(); ++i)
        fields << number(s.lower95.value(i)) << number(s.upper95.value(i));
    fields << number(s.rss) << number(s.sigma) << number(s.logLik) << number(s.aic) << number(s.aicc) << number(s.bic);
    for (int i = 0; i < phaseColumns(); ++i)
        fields << number(s.halfLives.value(i)) << number(s.halfLifeErrors.value(i));
    fields << number(s.auc) << number(s.aucSe) << number(s.clearance) << number(row.fTest.f) << number(row.fTest.df1)
           << number(row.fTest.df2) << number(row.fTest.p) << textCell(row.preferred) << textCell(row.preferredReason)
           << textCell(row.optimality.certified) << textCell(row.optimality.certificate) << textCell(row.report);
    return fields.join(QLatin1Char(','));
}
