#include "studyreport/plots.h"

#include "numerics/phasemodel.h"

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_engine.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>

namespace zelkora::studyreport {

namespace {

constexpr int plotWidth = 440;
constexpr int plotHeight = 330;
// Points of a fitted curve across the sampled span: smooth at any size the page is printed.
constexpr int curvePoints = 300;

// How a model's curve and residuals are drawn: told apart by line and symbol as well as by
// colour, so that a greyscale print keeps them apart.
struct ModelStyle
{
    const char* colour;
    Qt::PenStyle line;
    QwtSymbol::Style symbol;
};

ModelStyle modelStyle(int index)
{
    static const ModelStyle styles[] = {{"#d55e00", Qt::DashLine, QwtSymbol::Rect},
                                        {"#0072b2", Qt::SolidLine, QwtSymbol::Triangle},
                                        {"#009e73", Qt::DashDotLine, QwtSymbol::Diamond}};
    return styles[index % 3];
}

QString axisTitle(const QString& quantity, const QString& unit)
{
    return unit.isEmpty() ? quantity : QStringLiteral("%1 (%2)").arg(quantity, unit);
}

QFont pixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A white plot with a legend below, axis titles and light major grid lines.
void setUp(QwtPlot& plot, const QString& xTitle, const QString& yTitle)
{
    plot.setAutoReplot(false);
    plot.setCanvasBackground(Qt::white);
    plot.setFont(pixelFont(13));
    for (int axis : {QwtPlot::xBottom, QwtPlot::yLeft}) {
        QwtText title(axis == QwtPlot::xBottom ? xTitle : yTitle);
        title.setFont(pixelFont(14));
        plot.setAxisTitle(axis, title);
        plot.setAxisFont(axis, pixelFont(13));
    }
    auto* legend = new QwtLegend();
    legend->setFont(pixelFont(13));
    plot.insertLegend(legend, QwtPlot::BottomLegend);
    auto* grid = new QwtPlotGrid();
    grid->setMajorPen(QColor(0xd8, 0xd8, 0xd8), 0, Qt::SolidLine);
    grid->attach(&plot);
    plot.resize(plotWidth, plotHeight);
}

QwtPlotCurve* addCurve(QwtPlot& plot, const QString& title, const QPen& pen, const QVector<double>& x,
                       const QVector<double>& y)
{
    auto* curve = new QwtPlotCurve(title);
    curve->setPen(pen);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    curve->setLegendIconSize(QSize(28, 12));
    curve->setSamples(x, y);
    curve->attach(&plot);
    return curve;
}

// Points only, with the symbol given.
QwtPlotCurve* addPoints(QwtPlot& plot, const QString& title, QwtSymbol* symbol, const QVector<double>& x,
                        const QVector<double>& y)
{
    QwtPlotCurve* curve = addCurve(plot, title, QPen(Qt::NoPen), x, y);
    curve->setStyle(QwtPlotCurve::NoCurve);
    curve->setSymbol(symbol);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, false);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowSymbol, true);
    return curve;
}

QwtSymbol* circle(const QBrush& fill, const QColor& outline, int size)
{
    return new QwtSymbol(QwtSymbol::Ellipse, fill, QPen(outline, 1.5), QSize(size, size));
}

// The time axis from 0 (or the first time before it) to a round number at or after the last.
void setTimeAxis(QwtPlot& plot, const QVector<double>& times)
{
    double first = 0.0, last = 1.0;
    if (!times.isEmpty()) {
        first = std::min(0.0, *std::min_element(times.begin(), times.end()));
        last = std::max(first + 1e-9, *std::max_element(times.begin(), times.end()));
    }
    double step = 0.0;
    QwtLinearScaleEngine().autoScale(8, first, last, step);
    plot.setAxisScale(QwtPlot::xBottom, first, last, step);
}

// The plot drawn into an SVG document, returned as an element to stand inline in HTML: no XML
// declaration, and none of the empty groups the generator writes for every change of pen.
QByteArray svgElement(QwtPlot& plot, const QString& title)
{
    plot.replot();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setResolution(plot.logicalDpiX()); // one SVG unit a pixel of the plot
        generator.setSize(plot.size());
        generator.setViewBox(plot.rect());
        generator.setTitle(title.toHtmlEscaped()); // the generator writes it as it is
        generator.setDescription(QStringLiteral("Drawn with Qwt"));
        QPainter painter(&generator);
        QwtPlotRenderer renderer;
        renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
        renderer.render(&plot, &painter, plot.rect());
    }
    QString svg = QString::fromUtf8(buffer.data());
    static const QRegularExpression declaration(QStringLiteral("^<\\?xml[^>]*>\\s*"));
    static const QRegularExpression emptyGroup(QStringLiteral("<g [^>]*>\\s*</g>\\s*"));
    static const QRegularExpression rootSize(QStringLiteral("<svg width=\"[^\"]*\" height=\"[^\"]*\""));
    static const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
    svg.remove(declaration);
    svg.remove(emptyGroup);
    svg.replace(rootSize, QStringLiteral("<svg width=\"%1\" height=\"%2\"").arg(plot.width()).arg(plot.height()));
    svg.replace(family, QStringLiteral("font-family=\"\\1, sans-serif\""));
    return svg.toUtf8();
}

// The times at which a fitted curve is drawn: evenly over the sampled span.
QVector<double> curveTimes(const QVector<double>& times)
{
    QVector<double> t;
    if (times.isEmpty())
        return t;
    const double first = *std::min_element(times.begin(), times.end());
    const double last = *std::max_element(times.begin(), times.end());
    for (int i = 0; i < curvePoints; ++i)
        t << first + (last - first) * i / (curvePoints - 1);
    return t;
}

// The decades a logarithmic axis spans to show every value from low to high (both above 0).
QPair<double, double> decades(double low, double high)
{
    double bottom = std::pow(10.0, std::floor(std::log10(low)));
    const double top = std::pow(10.0, std::ceil(std::log10(high)));
    if (bottom >= top)
        bottom = top / 10;
    return {bottom, top};
}

QString modelTitle(const QVector<ReportModel>& models, int index)
{
    return index < models.size() ? models[index].title : QString();
}

} // namespace

QString measuredColour()
{
    return QStringLiteral("#000000");
}

QString lambdaZColour()
{
    return QStringLiteral("#595959");
}

QString modelColour(int modelIndex)
{
    return QString::fromLatin1(modelStyle(modelIndex).colour);
}

QByteArray concentrationPlotSvg(const SubjectInput& subject, const QVector<ReportModel>& models, const PlotUnits& units)
{
    QwtPlot plot;
    setUp(plot, axisTitle(QStringLiteral("Time"), units.time),
          axisTitle(QStringLiteral("Concentration"), units.concentration));
    QVector<double> shownTimes, shown; // a logarithmic axis shows concentrations above 0 only
    for (int i = 0; i < subject.times.size(); ++i)
        if (subject.concentrations[i] > 0) {
            shownTimes << subject.times[i];
            shown << subject.concentrations[i];
        }
    const double low = shown.isEmpty() ? 0.1 : *std::min_element(shown.begin(), shown.end());
    double high = shown.isEmpty() ? 1.0 : *std::max_element(shown.begin(), shown.end());
    const double measuredHigh = high;

    const QVector<double> t = curveTimes(subject.times);
    for (int m = 0; m < subject.fits.size(); ++m) {
        const ModelFit& fit = subject.fits[m];
        if (!fit.fitted)
            continue;
        const PhaseModel model(fit.parameters);
        QVector<double> x, y;
        for (double time : t) {
            const double c = model.at(time);
            if (c > 0) {
                x << time;
                y << c;
            }
        }
        // The axis follows a curve up to ten times the highest measurement, and never below the
        // decade of the lowest: the axis cuts a curve that runs off below the data.
        for (double c : y)
            high = std::max(high, std::min(c, 10 * measuredHigh));
        const ModelStyle style = modelStyle(m);
        addCurve(plot, modelTitle(models, m), QPen(QColor(style.colour), 2, style.line), x, y);
    }
    addPoints(plot, QStringLiteral("Measured"), circle(Qt::white, QColor(measuredColour()), 8), shownTimes, shown);
    if (subject.nca && subject.nca->lambdaZ) {
        const TerminalRegression& line = *subject.nca->lambdaZ;
        const QColor colour(lambdaZColour());
        QVector<double> x{line.times.first(), line.times.last()}, y;
        for (double time : x)
            y << std::exp(line.intercept + line.slope * time);
        addCurve(plot, QStringLiteral("λz line"), QPen(colour, 1.5, Qt::DotLine), x, y);
        addPoints(plot, QStringLiteral("λz points"), circle(colour, colour, 6), line.times, line.concentrations);
    }

    plot.setAxisScaleEngine(QwtPlot::yLeft, new QwtLogScaleEngine(10));
    plot.setAxisMaxMinor(QwtPlot::yLeft, 9); // the minor ticks 2 ... 9 of every decade
    const auto [bottom, top] = decades(low, high);
    plot.setAxisScale(QwtPlot::yLeft, bottom, top);
    setTimeAxis(plot, subject.times);
    return svgElement(plot, QStringLiteral("Concentrations of %1 on a logarithmic axis").arg(subject.name));
}

QByteArray residualPlotSvg(const SubjectInput& subject, const QVector<ReportModel>& models, const PlotUnits& units)
{
    QwtPlot plot;
    setUp(plot, axisTitle(QStringLiteral("Time"), units.time),
          axisTitle(QStringLiteral("Residual, measured − fitted"), units.concentration));
    auto* zero = new QwtPlotMarker();
    zero->setLineStyle(QwtPlotMarker::HLine);
    zero->setLinePen(Qt::black, 1);
    zero->setYValue(0.0);
    zero->attach(&plot);
    double largest = 0.0;
    for (int m = 0; m < subject.fits.size(); ++m) {
        const ModelFit& fit = subject.fits[m];
        if (!fit.fitted)
            continue;
        const QVector<double> residuals = PhaseModel(fit.parameters).residuals(subject.times, subject.concentrations);
        for (double r : residuals)
            largest = std::max(largest, std::fabs(r));
        const ModelStyle style = modelStyle(m);
        const QColor colour(style.colour);
        QwtPlotCurve* curve
            = addCurve(plot, modelTitle(models, m), QPen(colour, 1, style.line), subject.times, residuals);
        curve->setSymbol(new QwtSymbol(style.symbol, QBrush(colour), QPen(colour, 1), QSize(8, 8)));
        curve->setLegendAttribute(QwtPlotCurve::LegendShowSymbol, true);
    }
    // Symmetric about 0, so that the eye judges the signs at once.
    double bottom = -(largest > 0 ? largest : 1.0), top = -bottom, step = 0.0;
    QwtLinearScaleEngine().autoScale(6, bottom, top, step);
    const double extent = std::max(-bottom, top);
    plot.setAxisScale(QwtPlot::yLeft, -extent, extent, step);
    setTimeAxis(plot, subject.times);
    return svgElement(plot, QStringLiteral("Residuals of %1 against time").arg(subject.name));
}

} // namespace zelkora::studyreport
