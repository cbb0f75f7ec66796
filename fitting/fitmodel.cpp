/*
 * Holds the table of fittable models and the functions each row points to. For its starting
 * arguments, the one-compartment row uses the log-linear line through the samples and the
 * two-compartment row uses the user's values. The rows also hold an acceptance test (anything, or
 * all positive) and a report builder. The report builders fill the matching analysis class and
 * return its HTML. Lookups, titles and default starts all read the single static table, so its row
 * order and fields must match the accessors below.
 */
#include "fitting/fitmodel.h"

#include "fitting/onecompartmentanalysis.h"
#include "numerics/estimates.h"
#include "numerics/twocompartmentanalysis.h"

#include <algorithm>

namespace {

// The one-compartment fit starts from the log-linear line through the samples.
QVector<double> logLinearStart(const QVector<double>& times, const QVector<double>& concentrations,
                               const QVector<double>&)
{
    return {zelkora::logLinearIntercept(times, concentrations), zelkora::logLinearSlope(times, concentrations)};
}

// The two-compartment fit starts from the user's values.
QVector<double> givenStart(const QVector<double>&, const QVector<double>&, const QVector<double>& given)
{
    return given;
}

// Because one-compartment fits accept any parameters, they are never Rejected.
bool anyParameters(const QVector<double>&)
{
    return true;
}

bool allPositive(const QVector<double>& parameters)
{
    // The test is strict, so a zero value rejects the fit; an empty vector passes.
    return std::all_of(parameters.begin(), parameters.end(), [](double value) { return value > 0; });
}

QString oneCompartmentReport(const QVector<double>& times, const QVector<double>& concentrations,
                             const QVector<double>& parameters, double dose, double)
{
    OneCompartmentAnalysis analysis;
    analysis.setDose(dose);
    analysis.setSamples(times, concentrations);
    analysis.setP1(parameters[0]);
    analysis.setP2(parameters[1]);
    return analysis.htmlReport();
}

QString twoCompartmentReport(const QVector<double>& times, const QVector<double>& concentrations,
                             const QVector<double>& parameters, double dose, double residualFigure)
{
    TwoCompartmentAnalysis analysis(times, concentrations, dose);
    analysis.setParameters(parameters[0], parameters[1], parameters[2], parameters[3]);
    analysis.setResidualSum(residualFigure);
    analysis.computePartialAucs();
    analysis.computeTheoreticalAuc();
    return analysis.htmlReport();
}

} // namespace

const QVector<FitModel>& fitModels()
{
    // The fields follow the order of FitModel: id, function, parameter count, minimum samples, the
    // too-few text, start, acceptable, report and declinedReport. A count of 0 turns off the
    // sample check.
    static const QVector<FitModel> models{
        {QStringLiteral("one_compartment"), QStringLiteral("LM1COMP"), 2, 0, QString(), logLinearStart, anyParameters,
         oneCompartmentReport, convergenceUnreachable},
        {QStringLiteral("two_compartment"), QStringLiteral("doubleExpFit"), 4, 5,
         QStringLiteral("Cannot fit using double exponential model using less than five entries"), givenStart,
         allPositive, twoCompartmentReport, QString()},
    };
    // As a function-local static, the table is built once, so references and the pointer from
    // findFitModel stay valid.
    return models;
}

const FitModel* findFitModel(const QString& id)
{
    for (const FitModel& model : fitModels())
        if (model.id == id)
            return &model;
    return nullptr;
}

const FitModel& oneCompartmentModel()
{
    // This depends on the one-compartment row coming first in the table.
    return fitModels()[0];
}

const FitModel& twoCompartmentModel()
{
    return fitModels()[1];
}

int largestParameterCount()
{
    int largest = 0;
    for (const FitModel& model : fitModels())
        largest = std::max(largest, model.parameterCount);
    return largest;
}

QString modelTitle(const FitModel& model)
{
    // The number of phases is half the parameter count, so 6 parameters give "3 compartments".
    const int phases = model.parameterCount / 2;
    return phases == 1 ? QStringLiteral("one compartment")
        : phases == 2  ? QStringLiteral("two compartments")
                       : QStringLiteral("%1 compartments").arg(phases);
}

QVector<double> defaultStart(const FitModel& model)
{
    QVector<double> start;
    // Each phase starts at amplitude 1.0 and rate 0.1, so 4 parameters give {1.0, 0.1, 1.0, 0.1}.
    for (int i = 0; i < model.parameterCount; i += 2)
        start << 1.0 << 0.1;
    return start;
}
