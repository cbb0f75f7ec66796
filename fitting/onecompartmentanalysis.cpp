/*
 * Computes the one-compartment quantities for c(t) = p1 e^(-p2 t) and writes them as an HTML
 * report. Every setter of samples or parameters recomputes the estimated curve at the sample
 * times, so the setters can be called in any order. htmlReport computes partial and total AUCs,
 * volume, clearances and half-life before writing the tables. The half-life and clearance rows are
 * included only when a dose was given.
 */
#include "fitting/onecompartmentanalysis.h"

#include "numerics/areas.h"
#include "numerics/phasemodel.h"
#include "numerics/reporthtml.h"
#include "numerics/vectorkit.h"

#include <QObject>

using namespace zelkora;

void OneCompartmentAnalysis::setSamples(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations)
{
    times = sampleTimes;
    concentrations = sampleConcentrations;
    // Estimates are taken at the sample times, which is why a later setP1 or setP2 recomputes them
    // from the times already held.
    computeEstimates(times);
}

void OneCompartmentAnalysis::setP1(double value)
{
    p1 = value;
    computeEstimates(times);
}

void OneCompartmentAnalysis::setP2(double value)
{
    p2 = value;
    computeEstimates(times);
}

void OneCompartmentAnalysis::computePartialAucs()
{
    partialAucs = partialAreas(times, concentrations, p1, p2);
    // The experimental AUC is the sum of the partial areas.
    aucExperimental = vectorSum(partialAucs);
}

void OneCompartmentAnalysis::computeEstimates(const QVector<double>& atTimes)
{
    estimates = PhaseModel({p1, p2}).curve(atTimes);
}

QString OneCompartmentAnalysis::htmlReport()
{
    using namespace ReportHtml;
    computePartialAucs();
    aucTheoretical = PhaseModel({p1, p2}).area();
    // These divisions also run when the dose is -1, but their results are printed only when a dose
    // is set.
    volumeExperimental = dose / (p2 * aucExperimental);
    clearanceExperimental = dose / aucExperimental;
    clearanceTheoretical = dose / aucTheoretical;
    // The report's half-life goes the long way round, through volume and clearance: its value
    // is that of ln 2 / P2 but for rounding, and the reports keep their digits.
    halfLife = volumeExperimental / clearanceExperimental * ln2;

    QString html = head();
    html += parameterRow(QStringLiteral("P1"), p1);
    html += parameterRow(QStringLiteral("P2"), p2);
    html += QStringLiteral("</table>") + tableStart();
    html += QStringLiteral("</tr><td><b>Data</b></td></br>");
    html += QStringLiteral("</tr><td><b>X</b></td></br>") + valueCells(times);
    html += QStringLiteral("</br></tr><td><b>Y</b></td>") + valueCells(concentrations);
    html += QStringLiteral("</tr><td><b>Y (est.)</b></td>") + valueCells(estimates);
    html += sectionBreak();
    html += areaRows(partialAucs, aucExperimental, aucTheoretical);
    html += sectionBreak();
    // An exact comparison is used because -1 is the stored marker for no dose, not a computed
    // value.
    if (dose != -1.0) {
        html += heading(QObject::tr("Half Life")) + QStringLiteral("</br>") + valueCell(halfLife);
        html += sectionBreak();
        html += clearanceRows(clearanceExperimental, clearanceTheoretical);
    }
    html += tail();
    return html;
}
