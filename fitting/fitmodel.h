#pragma once

#include <QString>
#include <QVector>

// A model the program fits: one row of the table below. Every program and analysis reads its
// models from here; a new model is one more row and one more function in the fit module.
struct FitModel
{
    QString id; // "one_compartment": the summary's model column and report file names
    QString function; // the fit module's callable
    int parameterCount = 0; // in model order: amplitude, rate, amplitude, rate ...
    // Fewer samples than this are not handed to the module; tooFewSamples says so.
    int minimumSamples = 0;
    QString tooFewSamples;
    // The starting arguments the module's function takes after the samples, built from the
    // samples and the user's starting values (in model order).
    QVector<double> (*start)(const QVector<double>& times, const QVector<double>& concentrations,
                             const QVector<double>& given)
        = nullptr;
    // Whether fitted parameters (model order) make a fit; a set that does not reads as no
    // convergence.
    bool (*acceptable)(const QVector<double>& parameters) = nullptr;
    // The HTML report of a fit (parameters in model order; dose -1 for none; residualFigure the
    // report's residual figure of the data).
    QString (*report)(const QVector<double>& times, const QVector<double>& concentrations,
                      const QVector<double>& parameters, double dose, double residualFigure)
        = nullptr;
    // What a report shows when the fit is declined (by the module, with a text of its own, or
    // for too few samples); empty: the decline's own text.
    QString declinedReport;
};

// The models, in the order the programs offer them.
const QVector<FitModel>& fitModels();
// The model of this id, or null.
const FitModel* findFitModel(const QString& id);
const FitModel& oneCompartmentModel();
const FitModel& twoCompartmentModel();

// What a report shows when a fit gives nothing usable.
inline const QString convergenceUnreachable = QStringLiteral("Convergence unreacheable");

// The model in words, as reports name it: "one compartment", "two compartments".
QString modelTitle(const FitModel& model);

// The most parameters any model has: the parameter columns a table of results needs.
int largestParameterCount();

// The default starting values of a model's fit (model order).
QVector<double> defaultStart(const FitModel& model);
