#pragma once

#include "studyreport/studyreportinput.h"

#include <QByteArray>
#include <QString>

namespace zelkora::studyreport {

// The axes' units; empty: none named.
struct PlotUnits
{
    QString time;
    QString concentration;
};

// The plots of one subject, drawn by Qwt and written as an SVG element (no XML declaration)
// to stand inline in an HTML page. They need a QApplication (any platform, offscreen will do).

// The concentrations above 0 on a logarithmic axis with each fitted model's curve drawn
// smooth over the sampled span, and with a noncompartmental analysis the λz points and line.
QByteArray concentrationPlotSvg(const SubjectInput& subject, const QVector<ReportModel>& models,
                                const PlotUnits& units);

// Each fitted model's residuals (measured − fitted) against time, with the line at 0.
QByteArray residualPlotSvg(const SubjectInput& subject, const QVector<ReportModel>& models, const PlotUnits& units);

// The curves of a plot, for readers of its SVG: the colour each one is stroked with.
QString measuredColour();
QString lambdaZColour();
// The colour of the model at this position in the study's model order.
QString modelColour(int modelIndex);

} // namespace zelkora::studyreport
