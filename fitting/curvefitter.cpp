#include "curvefitter.h"

#include "estimates.h"
#include "onecompartmentanalysis.h"
#include "pythoninterpreter.h"
#include "twocompartmentanalysis.h"

using namespace zelkora;

namespace {

const QString convergenceUnreachable = QStringLiteral("Convergence unreacheable");

} // namespace

CurveFitter::CurveFitter(const QString& shippedModuleDirectory)
{
    interpreter = std::make_unique<PythonInterpreter>(shippedModuleDirectory);
}

CurveFitter::~CurveFitter() = default;

void CurveFitter::setSamples(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations)
{
    times = sampleTimes;
    concentrations = sampleConcentrations;
}

CurveFitter::FitOutcome CurveFitter::runFit(const char* function, const QList<QVariant>& arguments, int parameterCount)
{
    const PythonInterpreter::CallResult result
        = interpreter->call(QStringLiteral("."), QStringLiteral("fit"), QString::fromLatin1(function), arguments);
    // Shown as HTML: a failure's cause may quote a path or a Python message.
    if (result.failed())
        return {{}, result.failure.toHtmlEscaped(), true};
    if (!result.moduleText.isEmpty())
        return {{}, result.moduleText, false};
    if (result.values.isEmpty())
        return {{}, convergenceUnreachable, true};
    if (result.values.size() < parameterCount)
        return {{},
                QStringLiteral("fit.%1 returned %2 for the %3 parameters of the model")
                    .arg(QString::fromLatin1(function),
                         result.values.size() == 1 ? QStringLiteral("1 value")
                                                   : QStringLiteral("%1 values").arg(result.values.size()))
                    .arg(parameterCount),
                true};
    return {result.values.mid(0, parameterCount), QString(), false};
}

CurveFitter::FitOutcome CurveFitter::runSingleExponential(const QVector<double>& sampleTimes,
                                                          const QVector<double>& sampleConcentrations, double intercept,
                                                          double slope)
{
    return runFit("LM1COMP",
                  {QVariant::fromValue(sampleTimes), QVariant::fromValue(sampleConcentrations), QVariant(intercept),
                   QVariant(slope)},
                  2);
}

CurveFitter::FitOutcome CurveFitter::runDoubleExponential(const QVector<double>& sampleTimes,
                                                          const QVector<double>& sampleConcentrations,
                                                          const QVector<double>& start)
{
    QList<QVariant> arguments{QVariant::fromValue(sampleTimes), QVariant::fromValue(sampleConcentrations)};
    for (double value : start)
        arguments << QVariant(value);
    return runFit("doubleExpFit", arguments, 4);
}

QString CurveFitter::fitSingleExponential(const QVector<double>& sampleTimes,
                                          const QVector<double>& sampleConcentrations, double& fittedP1,
                                          double& fittedP2, double intercept, double slope)
{
    const FitOutcome outcome = runSingleExponential(sampleTimes, sampleConcentrations, intercept, slope);
    if (outcome.parameters.isEmpty())
        return outcome.message;
    fittedP1 = outcome.parameters[0];
    fittedP2 = outcome.parameters[1];
    return QString();
}

QString CurveFitter::fitDoubleExponential(const QVector<double>& sampleTimes,
                                          const QVector<double>& sampleConcentrations, double& fittedP1,
                                          double& fittedP2, double& fittedP3, double& fittedP4, double startP1,
                                          double startP2, double startP3, double startP4)
{
    const FitOutcome outcome
        = runDoubleExponential(sampleTimes, sampleConcentrations, {startP1, startP2, startP3, startP4});
    if (outcome.parameters.isEmpty())
        return outcome.message;
    fittedP1 = outcome.parameters[0];
    fittedP2 = outcome.parameters[1];
    fittedP3 = outcome.parameters[2];
    fittedP4 = outcome.parameters[3];
    return QString();
}

QString CurveFitter::fitDoubleExponentialGuarded(const QVector<double>& sampleTimes,
                                                 const QVector<double>& sampleConcentrations, double& a, double& b,
                                                 double& alpha, double& beta)
{
    double fittedP1 = 0.0, fittedP2 = 0.0, fittedP3 = 0.0, fittedP4 = 0.0;
    const QString error = fitDoubleExponential(sampleTimes, sampleConcentrations, fittedP1, fittedP2, fittedP3,
                                               fittedP4, p1, p2, p3, p4);
    if (!error.isEmpty())
        return error;
    if (fittedP1 > 0 && fittedP2 > 0 && fittedP3 > 0 && fittedP4 > 0) {
        a = fittedP1;
        b = fittedP3;
        alpha = fittedP2;
        beta = fittedP4;
        residualSum = scaledResidualSum(sampleTimes, sampleConcentrations);
    } else {
        a = b = alpha = beta = -1.0;
    }
    return error;
}

QString CurveFitter::oneCompartmentReport()
{
    OneCompartmentAnalysis analysis;
    analysis.setDose(dose);
    analysis.setSamples(times, concentrations);
    const double intercept = logLinearIntercept(times, concentrations);
    const double slope = logLinearSlope(times, concentrations);
    const FitOutcome outcome = runSingleExponential(times, concentrations, intercept, slope);
    // The module's own text reads as no convergence here; a failed call says why.
    if (outcome.parameters.isEmpty())
        return outcome.callFailed ? outcome.message : convergenceUnreachable;
    analysis.setP1(outcome.parameters[0]);
    analysis.setP2(outcome.parameters[1]);
    fitted = outcome.parameters;
    estimates = analysis.estimatedConcentrations(); // P1 e^(-P2 t) at each time, for the plot
    return analysis.htmlReport();
}

QString CurveFitter::twoCompartmentReport()
{
    if (times.size() < 5)
        return QStringLiteral("Cannot fit using double exponential model using less than five entries");
    double a = 0.0, b = 0.0, alpha = 0.0, beta = 0.0;
    const QString error = fitDoubleExponentialGuarded(times, concentrations, a, b, alpha, beta);
    if (!error.isEmpty())
        return error;
    if (a == -1.0 && alpha == -1.0 && b == -1.0 && beta == -1.0)
        return convergenceUnreachable;
    TwoCompartmentAnalysis analysis(times, concentrations, dose);
    analysis.setParameters(a, alpha, b, beta);
    analysis.setResidualSum(residualSum);
    analysis.computePartialAucs();
    analysis.computeTheoreticalAuc();
    fitted = {a, alpha, b, beta};
    estimates = analysis.estimatedConcentrations(); // the fitted curve at each time, for the plot
    return analysis.htmlReport();
}
