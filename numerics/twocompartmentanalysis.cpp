/*
 * Holds the samples and the dose, takes fitted parameters from outside, and turns them into areas,
 * clearances, half-lives and an HTML report. A PhaseModel is rebuilt from the four current
 * parameters each time one is needed. The constructor and setParameters refresh the estimated
 * curve. htmlReport recomputes every derived value from the current parameters before writing, so
 * callers need not run the compute methods first.
 */
#include "numerics/twocompartmentanalysis.h"

#include "numerics/areas.h"
#include "numerics/phasemodel.h"
#include "numerics/reporthtml.h"
#include "numerics/vectorkit.h"

#include <QObject>

using namespace zelkora;

TwoCompartmentAnalysis::TwoCompartmentAnalysis(const QVector<double>& sampleTimes,
                                               const QVector<double>& sampleConcentrations, double administeredDose)
    : times(sampleTimes)
    , concentrations(sampleConcentrations)
    , dose(administeredDose)
{
    // All four parameters are still zero here, so these estimates come from a zero-parameter model
    // until setParameters is called.
    computeEstimates();
}

void TwoCompartmentAnalysis::setParameters(double firstAmplitude, double firstRate, double secondAmplitude,
                                           double secondRate)
{
    a = firstAmplitude;
    alpha = firstRate;
    b = secondAmplitude;
    beta = secondRate;
    computeEstimates(); // the fitted curve follows the parameters, whatever is asked next
}

PhaseModel TwoCompartmentAnalysis::model() const
{
    return PhaseModel({a, alpha, b, beta});
}

void TwoCompartmentAnalysis::setResidualSum(double value)
{
    residualSum = value;
}

void TwoCompartmentAnalysis::computePartialAucs()
{
    // The partial areas come from the samples, the concentration at time 0 (a + b) and beta, the
    // tail rate; the experimental AUC is their sum.
    partialAucs = zelkora::partialAreas(times, concentrations, a + b, beta);
    aucExperimental = vectorSum(partialAucs);
}

void TwoCompartmentAnalysis::computeTheoreticalAuc()
{
    aucTheoretical = model().area();
}

void TwoCompartmentAnalysis::computeEstimates()
{
    estimates = model().curve(times);
}

QString TwoCompartmentAnalysis::htmlReport()
{
    using namespace ReportHtml;
    computePartialAucs();
    computeTheoreticalAuc();
    // Clearance is dose over area: a dose of 100 over an AUC of 50 gives 2.
    clearanceExperimental = dose / aucExperimental;
    clearanceTheoretical = dose / aucTheoretical;
    const QVector<double> halfLives = model().halfLives();
    // Index 0 is taken as the alpha phase and index 1 as the beta phase.
    halfLifeAlpha = halfLives[0];
    halfLifeBeta = halfLives[1];
    // Run again so the "Y (est.)" row matches the current parameters.
    computeEstimates();

    QString html = head();
    html += parameterRow(QStringLiteral("P1"), a);
    html += parameterRow(QStringLiteral("P2"), alpha);
    html += parameterRow(QStringLiteral("P3"), b);
    html += parameterRow(QStringLiteral("P4"), beta);
    html += sectionBreak();
    // The residual sum is only what setResidualSum last stored, 0 if it was never called.
    html += QStringLiteral("<td><b>Residual sum</b></td></tr>") + valueCell(residualSum);
    html += sectionBreak();
    html += QStringLiteral("<td><b>Data</b></td></tr><td><b>X</b></td>") + valueCells(times);
    html += QStringLiteral("</tr><td><b>Y</b></td>") + valueCells(concentrations);
    html += QStringLiteral("</tr><td><b>Y (est.)</b></td>") + valueCells(estimates);
    html += sectionBreak();
    html += areaRows(partialAucs, aucExperimental, aucTheoretical);
    html += sectionBreak();
    // Both exponentials equal 1 at t = 0, so c(0) = a + b; for a = 8 and b = 2 this is 10.
    html += heading(QObject::tr("Concentration at time 0")) + QStringLiteral("</tr>") + valueCell(a + b);
    html += sectionBreak();
    html += heading(QObject::tr("Half Life"));
    html += labelCell(QObject::tr("Alpha Phase")) + valueCell(halfLifeAlpha);
    html += labelCell(QObject::tr("Beta Phase")) + valueCell(halfLifeBeta);
    html += sectionBreak() + sectionBreak(); // the second table stays empty
    html += clearanceRows(clearanceExperimental, clearanceTheoretical);
    html += tail();
    return html;
}
