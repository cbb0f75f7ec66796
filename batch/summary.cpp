#include "batch/summary.h"

#include "fitting/fitmodel.h"

#include <QMap>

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

// A per-parameter column group: the parameters' names with the prefix.
QStringList perParameter(const QString& prefix)
{
    QStringList names;
    for (int i = 1; i <= parameterColumns(); ++i)
        names << prefix + QStringLiteral("P%1").arg(i);
    return names;
}

// The columns in order: what a scientist reads first (the fit, its half-lives, AUC,
// clearance and the model choice), then the precision, the fit's figures, the F test, the
// certificate and the report.
const QStringList& columns()
{
    static const QStringList names = [] {
        QStringList c{"subject", "model", "weighting", "status", "n"};
        c << perParameter("") << "t_half"
          << "t_half_alpha"
          << "AUC"
          << "CL"
          << "preferred"
          << "preferred_reason"
          << "df";
        c << perParameter("SE_") << perParameter("CV_");
        for (int i = 1; i <= parameterColumns(); ++i)
            c << QStringLiteral("lower95_P%1").arg(i) << QStringLiteral("upper95_P%1").arg(i);
        c << "SE_t_half"
          << "SE_t_half_alpha"
          << "SE_AUC"
          << "RSS"
          << "sigma"
          << "logLik"
          << "AIC"
          << "AICc"
          << "BIC"
          << "F"
          << "F_df1"
          << "F_df2"
          << "F_p"
          << "certified"
          << "certificate"
          << "report";
        return c;
    }();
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
    return columns().join(QLatin1Char(','));
}

QString summaryLine(const SummaryRow& row)
{
    QMap<QString, QString> cells{{"subject", textCell(row.subject)},
                                 {"model", textCell(row.model)},
                                 {"weighting", textCell(row.weighting)},
                                 {"status", textCell(row.status)},
                                 {"n", QString::number(row.n)},
                                 {"preferred", textCell(row.preferred)},
                                 {"preferred_reason", textCell(row.preferredReason)},
                                 {"report", textCell(row.report)}};
    if (row.statistics) { // without a fit every figure's cell is empty
        const FitStatistics& s = *row.statistics;
        cells["df"] = QString::number(s.df);
        for (int i = 0; i < s.p; ++i) {
            const QString name = QStringLiteral("P%1").arg(i + 1);
            cells[name] = number(s.parameters[i]);
            cells["SE_" + name] = number(s.standardErrors.value(i));
            cells["CV_" + name] = number(s.cvPercent.value(i));
            cells["lower95_" + name] = number(s.lower95.value(i));
            cells["upper95_" + name] = number(s.upper95.value(i));
        }
        // The terminal half-life is the last (slowest) phase's; with two phases the first is alpha.
        const int phases = s.halfLives.size();
        if (phases > 0) {
            cells["t_half"] = number(s.halfLives.last());
            cells["SE_t_half"] = number(s.halfLifeErrors.last());
        }
        if (phases > 1) {
            cells["t_half_alpha"] = number(s.halfLives.first());
            cells["SE_t_half_alpha"] = number(s.halfLifeErrors.first());
        }
        cells["AUC"] = number(s.auc);
        cells["SE_AUC"] = number(s.aucSe);
        cells["CL"] = number(s.clearance);
        cells["RSS"] = number(s.rss);
        cells["sigma"] = number(s.sigma);
        cells["logLik"] = number(s.logLik);
        cells["AIC"] = number(s.aic);
        cells["AICc"] = number(s.aicc);
        cells["BIC"] = number(s.bic);
        cells["F"] = number(row.fTest.f);
        cells["F_df1"] = number(row.fTest.df1);
        cells["F_df2"] = number(row.fTest.df2);
        cells["F_p"] = number(row.fTest.p);
        cells["certified"] = textCell(row.optimality.certified);
        cells["certificate"] = textCell(row.optimality.certificate);
    }
    QStringList fields;
    for (const QString& column : columns())
        fields << cells.value(column);
    return fields.join(QLatin1Char(','));
}
