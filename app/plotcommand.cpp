#include "app/mainwindow.h"
#include "app/plotwindowcommands.h"
#include "fitting/curvefitter.h"
#include "sheet/busycursor.h"
#include "sheet/sampleextraction.h"

#include <QDebug>
#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_symbol.h>

namespace {

QwtPlotCurve* makeCurve(const QString& title, Qt::GlobalColor lineColor, Qt::GlobalColor fillColor,
                        Qt::GlobalColor outlineColor)
{
    auto* curve = new QwtPlotCurve();
    curve->setTitle(title);
    curve->setPen(lineColor, 2, Qt::SolidLine);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(fillColor),
                                   QPen(QBrush(outlineColor), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin),
                                   QSize(8, 8)));
    // The legend shows each curve as drawn: its line through its symbol.
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowSymbol, true);
    curve->setLegendIconSize(QSize(32, 12));
    return curve;
}

} // namespace

void MainWindow::onPlot()
{
    const BusyCursor busy;
    delete plot;
    plot = new QwtPlot();

    const Samples samples = sheetSamples();
    const QVector<double>& times = samples.times;
    const QVector<double>& concentrations = samples.concentrations;
    const QVector<double> estimates = curveFitter->estimatedConcentrations();

    plot->setTitle(QStringLiteral("GFR Plot"));
    plot->setCanvasBackground(QBrush(Qt::gray, Qt::SolidPattern));
    plot->setAxisTitle(QwtPlot::xBottom, tr("Time"));
    plot->setAxisTitle(QwtPlot::yLeft, tr("Concentrations"));
    // Without samples the axes keep Qwt's automatic scaling.
    if (!times.isEmpty()) {
        plot->setAxisScale(QwtPlot::xBottom, times.first(), times.last() + 10, 0);
        plot->setAxisScale(QwtPlot::yLeft, 0, concentrations.first(), 0);
    }
    plot->insertLegend(new QwtLegend(), QwtPlot::RightLegend, -1);

    // The plot writes the estimated curve it draws to the diagnostic stream: the one line of
    // logging the program has, kept for those who read it.
    qWarning() << estimates;

    QwtPlotCurve* experimental = makeCurve(QStringLiteral("Experimental"), Qt::blue, Qt::yellow, Qt::red);
    QwtPlotCurve* estimated = makeCurve(QStringLiteral("Estimated"), Qt::yellow, Qt::white, Qt::green);
    experimental->setSamples(times, concentrations);
    estimated->setSamples(times, estimates);
    experimental->attach(plot);
    estimated->attach(plot);

    new PlotWindowCommands(plot); // a child of the plot
    plot->resize(600, 400);
    plot->replot();
    plot->show();
}
