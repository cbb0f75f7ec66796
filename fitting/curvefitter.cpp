/*
 * Drives fits of the program's models through the embedded Python fit module and turns the answers
 * into results and reports. run and runWeighted decline when there are too few samples and
 * otherwise pass the arguments to callModule. callModule calls the module's function, classifies
 * what comes back as fitted, declined, rejected or failed, and adds the residual sum of squares.
 * report builds a model's HTML document only for a fitted result; in that case it also updates the
 * held residual figure and the estimated curve. The pointer-and-reference fit methods wrap
 * callModel for callers that read values through out-parameters.
 */
#include "fitting/curvefitter.h"

#include "fitting/pythoninterpreter.h"
#include "numerics/estimates.h"
#include "numerics/phasemodel.h"

using namespace zelkora;

CurveFitter::CurveFitter(const QString& shippedModuleDirectory)
{
    // The two-compartment default start fills p1..p4, which are the held values that startFor and
    // fitDoubleExponentialGuarded use until a setter changes them.
    const QVector<double> start = defaultStart(twoCompartmentModel());
    p1 = start[0];
    p2 = start[1];
    p3 = start[2];
    p4 = start[3];
    interpreter = std::make_unique<PythonInterpreter>(shippedModuleDirectory);
}

CurveFitter::~CurveFitter() = default;

void CurveFitter::setSamples(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations)
{
    times = sampleTimes;
    concentrations = sampleConcentrations;
}

QVector<double> CurveFitter::startFor(const FitModel& model, const QVector<double>& sampleTimes,
                                      const QVector<double>& sampleConcentrations) const
{
    return model.start(sampleTimes, sampleConcentrations, initialParameters());
}

FitResult CurveFitter::run(const FitModel& model, const QVector<double>& sampleTimes,
                           const QVector<double>& sampleConcentrations, const QVector<double>& start)
{
    // One compartment has minimumSamples 0 and is never declined here; two compartments need 5, so
    // 4 samples give Declined with the model's tooFewSamples text.
    if (sampleTimes.size() < model.minimumSamples)
        return {FitResult::Outcome::Declined, {}, model.tooFewSamples};
    return callModel(model, sampleTimes, sampleConcentrations, start);
}

FitResult CurveFitter::runWeighted(const FitModel& model, const QVector<double>& sampleTimes,
                                   const QVector<double>& sampleConcentrations, const QVector<double>& weights,
                                   const QVector<double>& start)
{
    if (sampleTimes.size() < model.minimumSamples)
        return {FitResult::Outcome::Declined, {}, model.tooFewSamples};
    // The phase count goes as a double because the argument tuple converts only doubles and double
    // vectors: 4 parameters give 2.0.
    const QList<QVariant> arguments{QVariant::fromValue(sampleTimes), QVariant::fromValue(sampleConcentrations),
                                    QVariant::fromValue(weights), QVariant(double(model.parameterCount / 2)),
                                    QVariant::fromValue(start)};
    return callModule(model, weightedFunction, arguments, sampleTimes, sampleConcentrations);
}

FitResult CurveFitter::callModel(const FitModel& model, const QVector<double>& sampleTimes,
                                 const QVector<double>& sampleConcentrations, const QVector<double>& start)
{
    QList<QVariant> arguments{QVariant::fromValue(sampleTimes), QVariant::fromValue(sampleConcentrations)};
    // Each start value becomes its own argument after the samples, giving, for two compartments,
    // doubleExpFit(times, concentrations, P1, P2, P3, P4).
    for (double value : start)
        arguments << QVariant(value);
    return callModule(model, model.function, arguments, sampleTimes, sampleConcentrations);
}

FitResult CurveFitter::callModule(const FitModel& model, const QString& function, const QList<QVariant>& arguments,
                                  const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations)
{
    using Outcome = FitResult::Outcome;
    // The module fit is loaded from the working directory when a fit.py or fit package is there,
    // and otherwise from the shipped directory.
    const PythonInterpreter::CallResult result
        = interpreter->call(QStringLiteral("."), QStringLiteral("fit"), function, arguments);
    if (result.failed())
        return {Outcome::Failed, {}, result.failure};
    // A string or bytes returned by the module is its own reason for not fitting, so the outcome
    // is a decline rather than a failure.
    if (!result.moduleText.isEmpty())
        return {Outcome::Declined, {}, result.moduleText};
    if (result.values.isEmpty())
        return {Outcome::Failed, {}, convergenceUnreachable};
    // For example, if doubleExpFit returns [0.5], the message reads "fit.doubleExpFit returned 1
    // value for the 4 parameters of the model".
    if (result.values.size() < model.parameterCount)
        return {Outcome::Failed,
                {},
                QStringLiteral("fit.%1 returned %2 for the %3 parameters of the model")
                    .arg(function,
                         result.values.size() == 1 ? QStringLiteral("1 value")
                                                   : QStringLiteral("%1 values").arg(result.values.size()))
                    .arg(model.parameterCount)};
    // Values beyond the model's count are dropped: six values for a four-parameter model keep the
    // first four.
    FitResult fit{Outcome::Fitted, result.values.mid(0, model.parameterCount), QString()};
    // A rejected fit keeps its parameters and still gets its residual sum of squares.
    if (!model.acceptable(fit.parameters))
        fit.outcome = Outcome::Rejected;
    for (double residual : PhaseModel(fit.parameters).residuals(sampleTimes, sampleConcentrations))
        fit.residualSumOfSquares += residual * residual;
    return fit;
}

QString CurveFitter::shownMessage(const FitResult& result)
{
    // Shown as HTML: the cause of a failed call may quote a path or a Python message.
    return result.outcome == FitResult::Outcome::Failed ? result.message.toHtmlEscaped() : result.message;
}

QString CurveFitter::reportMessage(const FitModel& model, const FitResult& result)
{
    switch (result.outcome) {
    case FitResult::Outcome::Failed:
        return shownMessage(result);
    case FitResult::Outcome::Declined:
        // One compartment has convergenceUnreachable as its declinedReport, so every decline reads
        // that way. Two compartments have none, so their decline text is shown unescaped, because
        // only Failed messages are escaped.
        return model.declinedReport.isEmpty() ? shownMessage(result) : model.declinedReport;
    case FitResult::Outcome::Rejected:
    case FitResult::Outcome::Fitted:
        break;
    }
    // Rejected, and Fitted if a caller passes it, end up here and report no convergence.
    return convergenceUnreachable;
}

QString CurveFitter::fitSingleExponential(const QVector<double>& sampleTimes,
                                          const QVector<double>& sampleConcentrations, double& fittedP1,
                                          double& fittedP2, double intercept, double slope)
{
    const FitResult result = callModel(oneCompartmentModel(), sampleTimes, sampleConcentrations, {intercept, slope});
    // Only Failed and Declined results have no parameters. A Rejected fit still writes its values,
    // and the count check in callModule makes the indexes valid.
    if (result.parameters.isEmpty())
        return shownMessage(result);
    fittedP1 = result.parameters[0];
    fittedP2 = result.parameters[1];
    return QString();
}

QString CurveFitter::fitDoubleExponential(const QVector<double>& sampleTimes,
                                          const QVector<double>& sampleConcentrations, double& fittedP1,
                                          double& fittedP2, double& fittedP3, double& fittedP4, double startP1,
                                          double startP2, double startP3, double startP4)
{
    const FitResult result
        = callModel(twoCompartmentModel(), sampleTimes, sampleConcentrations, {startP1, startP2, startP3, startP4});
    if (result.parameters.isEmpty())
        return shownMessage(result);
    fittedP1 = result.parameters[0];
    fittedP2 = result.parameters[1];
    fittedP3 = result.parameters[2];
    fittedP4 = result.parameters[3];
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
    // This applies the model's positivity test again, because fitDoubleExponential writes rejected
    // values too.
    if (twoCompartmentModel().acceptable({fittedP1, fittedP2, fittedP3, fittedP4})) {
        a = fittedP1;
        // The model order is amplitude, rate, amplitude, rate, so the amplitudes P1 and P3 go to a
        // and b and the rates P2 and P4 go to alpha and beta.
        b = fittedP3;
        alpha = fittedP2;
        beta = fittedP4;
        // The held residual figure changes only when the fit is accepted.
        residualSum = reportResidualSum(sampleTimes, sampleConcentrations);
    } else {
        a = b = alpha = beta = -1.0;
    }
    return error;
}

FitResult CurveFitter::fit(const FitModel& model)
{
    // For one compartment, startFor ignores p1..p4 and builds the log-linear start from the held
    // samples; for two compartments it passes p1..p4 unchanged.
    return run(model, times, concentrations, startFor(model, times, concentrations));
}

Report CurveFitter::report(const FitModel& model, const FitResult& result)
{
    // A result that is not fitted leaves the residual figure and the estimates from the last
    // fitted report unchanged.
    if (!result.fitted())
        return {reportMessage(model, result), false};
    residualSum = reportResidualSum(times, concentrations);
    estimates = PhaseModel(result.parameters).curve(times); // for the plot
    return {model.report(times, concentrations, result.parameters, dose, residualSum), true};
}

QString CurveFitter::oneCompartmentReport()
{
    const FitModel& model = oneCompartmentModel();
    return report(model, fit(model)).text;
}

QString CurveFitter::twoCompartmentReport()
{
    const FitModel& model = twoCompartmentModel();
    return report(model, fit(model)).text;
}

double CurveFitter::reportResidualSum(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations)
{
    // The report's "Residual sum" is the scaled residual figure of the times against the
    // concentrations, not of the fit: a figure of the data alone, kept as the reports give it.
    return scaledResidualSum(sampleTimes, sampleConcentrations);
}
