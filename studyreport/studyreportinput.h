#pragma once

#include "numerics/precision.h"

#include <QString>
#include <QVector>
#include <optional>

namespace zelkora::studyreport {

// What a study report shows, as plain values: the report reads nothing else. A figure is
// empty where it does not apply or could not be computed.

// A model the study fitted, in the study's order (each compared with the one before it).
struct ReportModel
{
    QString id; // "two_compartment", as in the summary
    QString title; // "two compartments"
    int parameterCount = 0; // in model order: amplitude, rate per phase
};

// One model fitted to one subject.
struct ModelFit
{
    QString model; // the ReportModel's id
    bool fitted = false; // whether there are parameters
    QString status; // in plain words: "Fitted.", or why there is no fit or what is missing
    QVector<double> parameters; // model order; empty without a fit
    QVector<Figure> standardErrors, cvPercent, lower95, upper95; // one per parameter
    Figure rss, aic, aicc, bic;
    QVector<Figure> halfLives, halfLifeErrors; // one per phase, in model order
    Figure auc, aucSe, clearance;
    FTest fTest; // against the model before it, where both were fitted
    QString reportLink; // the subject's desktop report, relative to the study report; empty without one
};

// The λz regression of a noncompartmental analysis: ln c = intercept + slope·t through the points.
struct TerminalRegression
{
    QVector<double> times;
    QVector<double> concentrations;
    double intercept = 0.0;
    double slope = 0.0;
};

// One parameter of a noncompartmental analysis, under its CDISC PPTESTCD code.
struct NcaValue
{
    QString code; // "AUCIFO"
    QString name; // "AUC Infinity Obs"
    Figure value;
};

struct NcaSubject
{
    QVector<NcaValue> values; // the route's parameters in table order
    QString status; // "ok", or what is missing and why
    QString method; // "linear; best fit"
    std::optional<TerminalRegression> lambdaZ;
};

struct SubjectInput
{
    QString name;
    QVector<double> times; // sampled, in file order
    QVector<double> concentrations;
    Figure dose; // the dose of the fits' clearance and volume
    QVector<ModelFit> fits; // in the study's model order
    QString preferredModel; // the id of the model chosen; empty without a choice
    QString preferredReason; // why, in words; empty when not known
    std::optional<NcaSubject> nca; // when the analysis ran
};

// An option that shaped the results, as the heading lists it: "Dose", "100".
struct StudySetting
{
    QString name;
    QString value;
};

struct StudyReportInput
{
    QString studyFile;
    QString date; // of the run, as it is to be shown
    QString programVersion; // "zelkora-batch 0.1.0"
    QVector<StudySetting> settings;
    QString timeUnit; // empty: none named
    QString concentrationUnit;
    QVector<ReportModel> models;
    bool ncaRan = false;
    QVector<SubjectInput> subjects;
};

} // namespace zelkora::studyreport
