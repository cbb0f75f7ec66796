#pragma once

#include <QString>
#include <QVector>
#include <memory>

#include "fitting/fitmodel.h"
#include "fitting/pythoninterpreter.h"
#include "fitting/report.h"

// What one fit gave: its parameters, or why there are none.
struct FitResult
{
    enum class Outcome {
        Fitted, // parameters hold the fit
        Declined, // the module said why not (message), or there were too few samples
        Rejected, // the module's parameters are not acceptable for the model (they are kept)
        Failed, // the call itself failed: message says why
    };
    Outcome outcome = Outcome::Failed;
    QVector<double> parameters; // model order
    QString message;
    double residualSumOfSquares = 0.0; // sum of (c - model)^2 at the fit

    bool fitted() const { return outcome == Outcome::Fitted; }
};

// The fitting object: the samples of the current fit, the estimated curve of the last fit
// that produced a report, the dose, the starting values of the two-compartment fit and the
// embedded interpreter that runs the fit module.
class CurveFitter
{
public:
    // Starts the interpreter, which loads the fit module from the working directory or else
    // from shippedModuleDirectory (by default the module that ships with Zelkora; empty for
    // none). The dose starts as -1 (none): the fitter reads no settings, the desktop program
    // gives it the stored dose.
    explicit CurveFitter(const QString& shippedModuleDirectory = PythonInterpreter::shippedModuleDirectory());
    ~CurveFitter();
    CurveFitter(const CurveFitter&) = delete;
    CurveFitter& operator=(const CurveFitter&) = delete;

    void setSamples(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations);
    void setDose(double newDose) { dose = newDose; }
    void setP1(double value) { p1 = value; }
    void setP2(double value) { p2 = value; }
    void setP3(double value) { p3 = value; }
    void setP4(double value) { p4 = value; }
    // The fitted curve at the sample times of the last report that holds a fit.
    QVector<double> estimatedConcentrations() const { return estimates; }

    double currentDose() const { return dose; }
    QVector<double> initialParameters() const { return {p1, p2, p3, p4}; }
    // The report's residual figure of the data of the last report that holds a fit.
    double lastResidualSum() const { return residualSum; }
    PythonInterpreter& pythonInterpreter() { return *interpreter; }

    // Fits the model to the held samples from the held starting values.
    FitResult fit(const FitModel& model);
    // The report of a fit of the held samples: the model's HTML document with the held dose,
    // or the message the model shows for a fit that gave nothing usable. A document also
    // becomes the estimated curve.
    Report report(const FitModel& model, const FitResult& result);
    // The text a report shows for a result without a usable fit.
    static QString reportMessage(const FitModel& model, const FitResult& result);

    // The one-compartment HTML report, or a one-line message when no fit was made.
    QString oneCompartmentReport();
    // The two-compartment HTML report, or a one-line message when no fit was made.
    QString twoCompartmentReport();

    // Fits the model to the samples from the start (the arguments the model's function takes
    // after the samples: for one compartment the log-linear intercept and slope, for two the
    // starting P1..P4).
    FitResult run(const FitModel& model, const QVector<double>& sampleTimes,
                  const QVector<double>& sampleConcentrations, const QVector<double>& start);
    // Fits the model with weights by the fit module's weightedFit(times, concentrations,
    // weights, phases, start), start in model order: the minimum of sum w (c - model)^2.
    FitResult runWeighted(const FitModel& model, const QVector<double>& sampleTimes,
                          const QVector<double>& sampleConcentrations, const QVector<double>& weights,
                          const QVector<double>& start);
    // The fit module's function for weighted fits of any model of exponential phases.
    static inline const QString weightedFunction = QStringLiteral("weightedFit");
    // The start the model's fit takes from these samples and the held starting values.
    QVector<double> startFor(const FitModel& model, const QVector<double>& sampleTimes,
                             const QVector<double>& sampleConcentrations) const;

    // The fit operations in their established form: fitted values through the references,
    // returning an empty text when they were written, otherwise the module's own text or why
    // the call failed.
    QString fitSingleExponential(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations,
                                 double& fittedP1, double& fittedP2, double intercept, double slope);
    // Outputs in model order P1, P2, P3, P4.
    QString fitDoubleExponential(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations,
                                 double& fittedP1, double& fittedP2, double& fittedP3, double& fittedP4, double startP1,
                                 double startP2, double startP3, double startP4);
    // As fitDoubleExponential from the held starting values; outputs in the order P1, P3,
    // P2, P4, all -1 unless every fitted value is positive.
    QString fitDoubleExponentialGuarded(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations,
                                        double& a, double& b, double& alpha, double& beta);

private:
    // run() without the model's minimum number of samples.
    FitResult callModel(const FitModel& model, const QVector<double>& sampleTimes,
                        const QVector<double>& sampleConcentrations, const QVector<double>& start);
    // Calls the module's function and reads its answer as a fit of the model.
    FitResult callModule(const FitModel& model, const QString& function, const QList<QVariant>& arguments,
                         const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations);
    // The module's own text, or the cause of a failed call escaped for HTML.
    static QString shownMessage(const FitResult& result);
    static double reportResidualSum(const QVector<double>& sampleTimes, const QVector<double>& sampleConcentrations);

    QVector<double> times;
    QVector<double> concentrations;
    QVector<double> estimates;
    // The starting values of the two-compartment fit, the model's default start at first.
    double p1 = 0.0;
    double p2 = 0.0;
    double p3 = 0.0;
    double p4 = 0.0;
    std::unique_ptr<PythonInterpreter> interpreter;
    double residualSum = 0.0;
    double dose = -1.0;
};
