/*
 * Tests the study report's descriptive statistics, the SVG plots it draws for one subject, and the
 * HTML page the batch program writes for a real study, along with the batch program's refusals of
 * conflicting output paths. The plot tests parse the SVG with readSvg into shapes in document
 * coordinates. readGrid then finds the light grey grid lines and the numeric labels beside them,
 * and fitLine turns each line-and-label pairing into an axis map, so drawn positions can be read
 * back as times, concentrations or residuals. The page test runs the batch executable on the
 * indomethacin reference data and loads the written page in a web page whose network requests are
 * counted. It then compares sections, links and table means with the CSV files written by the same
 * run.
 */
#include "guitestsupport.h"
#include "numerics/phasemodel.h"
#include "studyreport/descriptive.h"
#include "studyreport/plots.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTransform>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QXmlStreamReader>
#include <algorithm>

using namespace zelkora::studyreport;

namespace {

const QString batch = QStringLiteral(ZELKORA_BATCH_PATH);
// The reference study that every run of the batch program in these tests reads.
const QString indometh = QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_long.csv");

// Counts what a page asks of the network or the file system: a self-contained page asks nothing.
class CountingAccess : public QNetworkAccessManager
{
public:
    // Every URL the page asks for, in the order asked; the page test requires this to stay empty.
    QStringList requests;

protected:
    // Records the URL and then hands the request on unchanged, so loading behaves as it would
    // without the counting.
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        requests << request.url().toString();
        return QNetworkAccessManager::createRequest(operation, request, data);
    }
};

// A number as the report shows it (with a minus sign for negatives).
double shownNumber(const QString& text)
{
    bool ok = false;
    // U+2212 is turned into an ASCII hyphen before parsing, so "−0.5" gives -0.5. Text that is not
    // a number, such as "Time (h)", gives NaN, which readGrid uses to skip titles.
    const double value = QString(text).replace(QChar(0x2212), QLatin1Char('-')).trimmed().toDouble(&ok);
    return ok ? value : std::nan("");
}

// The elements of an SVG document that a plot is made of, in document coordinates (each
// group's transform applied).
struct SvgShapes
{
    // The stroke is the one set by the innermost enclosing group; a polyline's own stroke
    // attribute is not read.
    struct Polyline
    {
        QString stroke;
        QVector<QPointF> points;
    };
    // Fill and stroke come from the enclosing groups as well; the circle's radius is not kept.
    struct Circle
    {
        QString fill, stroke;
        QPointF centre;
    };
    // The position comes from the element's x and y attributes mapped through the group
    // transforms; the text is trimmed.
    struct Text
    {
        QString text;
        QPointF at;
    };
    QVector<Polyline> polylines;
    QVector<Circle> circles;
    QVector<Text> texts;
    // The XML reader's error message, empty when the document parsed to its end.
    QString error;
};

// Only the matrix(a,b,c,d,e,f) form is read, split on commas alone. Any other transform, or a
// matrix without exactly six parts, gives the identity. The six values go into QTransform in SVG
// order, which QTransform's constructor uses too.
QTransform parsedTransform(const QString& text)
{
    static const QRegularExpression matrix(QStringLiteral("matrix\\(([^)]*)\\)"));
    const QRegularExpressionMatch match = matrix.match(text);
    if (!match.hasMatch())
        return QTransform();
    const QStringList v = match.captured(1).split(QLatin1Char(','));
    if (v.size() != 6)
        return QTransform();
    return QTransform(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toDouble(),
                      v[5].toDouble());
}

SvgShapes readSvg(const QByteArray& svg)
{
    SvgShapes shapes;
    QXmlStreamReader xml(svg);
    // Each open group's transform and paint, innermost last.
    struct Paint
    {
        QTransform transform;
        QString fill, stroke;
    };
    // The bottom entry (identity, no paint) applies to elements outside any group. It is never
    // popped, because only a group's end pops and each group's start pushed.
    QVector<Paint> stack{Paint{}};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("g"))
            stack.removeLast();
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const Paint& outer = stack.last();
        if (xml.name() == QLatin1String("g")) {
            Paint paint = outer;
            if (a.hasAttribute("transform"))
                paint.transform = parsedTransform(a.value("transform").toString()) * outer.transform;
            if (a.hasAttribute("fill"))
                paint.fill = a.value("fill").toString();
            if (a.hasAttribute("stroke"))
                paint.stroke = a.value("stroke").toString();
            stack << paint;
        } else if (xml.name() == QLatin1String("polyline")) {
            SvgShapes::Polyline line{outer.stroke, {}};
            // Points are "x,y" pairs separated by spaces; a missing coordinate reads as 0.
            for (const QString& pair : a.value("points").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QStringList xy = pair.split(QLatin1Char(','));
                line.points << outer.transform.map(QPointF(xy.value(0).toDouble(), xy.value(1).toDouble()));
            }
            shapes.polylines << line;
        } else if (xml.name() == QLatin1String("circle")) {
            shapes.circles << SvgShapes::Circle{
                outer.fill, outer.stroke,
                outer.transform.map(QPointF(a.value("cx").toDouble(), a.value("cy").toDouble()))};
        } else if (xml.name() == QLatin1String("text")) {
            const QPointF at = outer.transform.map(QPointF(a.value("x").toDouble(), a.value("y").toDouble()));
            // readElementText reads up to and including the text's end tag, so the loop resumes
            // after the element.
            shapes.texts << SvgShapes::Text{xml.readElementText().trimmed(), at};
        }
    }
    if (xml.hasError())
        shapes.error = xml.errorString();
    return shapes;
}

// A linear map fitted through two or more pairs (least squares), for an axis.
struct AxisMap
{
    double offset = 0.0, slope = 0.0;
    // The largest absolute difference between a fitted value and its pair; 0 when the pairs lie
    // exactly on a line.
    double largestMiss = 0.0; // of the pairs, in the map's output unit
    double operator()(double x) const { return offset + slope * x; }
};

// Ordinary least squares, for example x = {100, 200} and y = {0, 10}: slope = (2·2000 −
// 300·10)/(2·50000 − 300²) = 0.1, and offset = (10 − 0.1·300)/2 = −10. The x values must not all
// be equal, or the slope's denominator is 0.
AxisMap fitLine(const QVector<double>& x, const QVector<double>& y)
{
    const int n = x.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    AxisMap map;
    map.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    map.offset = (sy - map.slope * sx) / n;
    for (int i = 0; i < n; ++i)
        map.largestMiss = std::max(map.largestMiss, std::fabs(map(x[i]) - y[i]));
    return map;
}

// A subject whose curves stay on the plot's axis, with a concentration of 0 at the end and
// its last three concentrations above 0 as the λz points.
SubjectInput plottedSubject()
{
    SubjectInput subject;
    // The name holds characters that XML must escape, so a plot that wrote it raw would leave
    // readSvg with an error.
    subject.name = QStringLiteral("S<1>&");
    subject.times = {0.25, 0.5, 1, 2, 4, 6, 8, 12, 16};
    // The 0 at 16 h cannot be drawn on a log axis, so the tests expect one measured circle fewer
    // than there are samples.
    subject.concentrations = {2.6, 2.1, 1.5, 0.9, 0.41, 0.27, 0.16, 0.08, 0};
    ModelFit one;
    one.model = QStringLiteral("one_compartment");
    one.fitted = true;
    // Two parameters here and four for the second fit, matching the counts given in plottedModels.
    one.parameters = {2.0, 0.3};
    ModelFit two;
    two.model = QStringLiteral("two_compartment");
    two.fitted = true;
    two.parameters = {2.0, 1.2, 1.0, 0.2};
    subject.fits = {one, two};
    NcaSubject nca;
    TerminalRegression line;
    line.times = {6, 8, 12};
    line.concentrations = {0.27, 0.16, 0.08};
    line.slope = -0.2;
    // Chosen so that ln C = intercept + slope·t passes through the first λz point: at t = 6 it
    // gives ln 0.27.
    line.intercept = std::log(0.27) + 0.2 * 6;
    nca.lambdaZ = line;
    subject.nca = nca;
    return subject;
}

// The order matches subject.fits, so index m pairs fit m with modelColour(m) in the tests.
const QVector<ReportModel> plottedModels{{QStringLiteral("one_compartment"), QStringLiteral("one compartment"), 2},
                                         {QStringLiteral("two_compartment"), QStringLiteral("two compartments"), 4}};

// A plot's grid lines and the numbers at them, read from its SVG: the values of the x and y
// axes as linear functions of the SVG coordinates, for the value (or its log10) the labels give.
struct PlotGrid
{
    // x ascends, and y descends in SVG units because SVG y grows downward, so the lines run bottom
    // to top in value.
    QVector<double> x, y; // grid lines, left to right and bottom to top
    QVector<double> xLabels, yLabels; // ascending
    // From the leftmost line and the topmost (smallest y) line to the rightmost and the bottom
    // line.
    QRectF box; // the box the grid lines span
    QString problem;

    // Pairs the i-th line from the left with the i-th smallest label, which holds only when the
    // values grow left to right and bottom to top.
    AxisMap xAxis() const { return fitLine(x, xLabels); }
    AxisMap yAxis(bool logarithmic) const
    {
        QVector<double> values = yLabels;
        // On a log axis, log10 of the labels is fitted so that each decade is one fixed distance;
        // the labels must then be above 0.
        if (logarithmic)
            for (double& value : values)
                value = std::log10(value);
        return fitLine(y, values);
    }
};

PlotGrid readGrid(const SvgShapes& shapes)
{
    PlotGrid grid;
    for (const SvgShapes::Polyline& line : shapes.polylines) {
        // Grid lines are the two-point polylines with stroke #d8d8d8; a line is vertical if its x
        // values are equal and horizontal if its y values are equal, and any other line is
        // ignored.
        if (line.stroke != QLatin1String("#d8d8d8") || line.points.size() != 2)
            continue;
        if (line.points[0].x() == line.points[1].x())
            grid.x << line.points[0].x();
        else if (line.points[0].y() == line.points[1].y())
            grid.y << line.points[0].y();
    }
    // With fewer than two lines in a direction there is nothing to fit, so the box and labels are
    // left empty.
    if (grid.x.size() < 2 || grid.y.size() < 2) {
        grid.problem = QStringLiteral("%1 vertical and %2 horizontal grid lines").arg(grid.x.size()).arg(grid.y.size());
        return grid;
    }
    std::sort(grid.x.begin(), grid.x.end());
    std::sort(grid.y.begin(), grid.y.end(), std::greater<double>());
    grid.box = QRectF(QPointF(grid.x.first(), grid.y.last()), QPointF(grid.x.last(), grid.y.first()));
    // The time labels stand below the axis's ticks (8 units) by a line of text; the
    // concentration labels left of the box, their baselines within a line of the box.
    const double belowTheAxis = grid.box.bottom() + 15;
    for (const SvgShapes::Text& text : shapes.texts) {
        const double value = shownNumber(text.text);
        if (std::isnan(value))
            continue;
        if (text.at.y() > belowTheAxis)
            grid.xLabels << value;
        else if (text.at.x() < grid.box.left())
            grid.yLabels << value;
    }
    std::sort(grid.xLabels.begin(), grid.xLabels.end());
    std::sort(grid.yLabels.begin(), grid.yLabels.end());
    // With unequal counts the pairing by order cannot hold; the grid is still returned, and the
    // tests fail on the problem.
    if (grid.xLabels.size() != grid.x.size() || grid.yLabels.size() != grid.y.size())
        grid.problem = QStringLiteral("%1 x labels for %2 grid lines, %3 y labels for %4")
                           .arg(grid.xLabels.size())
                           .arg(grid.x.size())
                           .arg(grid.yLabels.size())
                           .arg(grid.y.size());
    return grid;
}

} // namespace

// The study report: its statistics, the structure of its plots, and the page zelkora-batch
// writes for a real study as a browser engine lays it out.
class StudyReportTest : public QObject
{
    Q_OBJECT
private slots:
    void descriptiveStatistics_data();
    void descriptiveStatistics();
    void concentrationPlotIsSemiLogarithmic();
    void concentrationPlotDrawsTheDataAndTheCurves();
    void residualPlotShowsEachModelsResiduals();
    void pageOfAStudy();
    void refusals_data();
    void refusals();
    void unwritableReportEndsTheRun();

private:
    // One temporary folder for the whole test object, removed with it; every run in these tests
    // writes beneath it.
    QTemporaryDir folder;
};

void StudyReportTest::descriptiveStatistics_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<double>>("expected"); // mean, SD, CV, geometric mean, geometric CV, median, min, max
    // NaN marks a figure expected to be absent.
    const double none = std::nan("");
    // Geometric CV = 100 sqrt(exp(s²) − 1) with s the SD of ln x (numpy, ddof=1).
    QTest::newRow("four values")
        << QVector<double>{4, 1, 3, 2}
        << QVector<double>{2.5, 1.2909944487358056, 51.63977794943222, 2.213363839400643, 65.98038088560597, 2.5, 1, 4};
    // The logs are ln 2 times 3, −1 and 1, with mean ln 2, so the geometric mean is exactly 2; the
    // median of the sorted 0.5, 2, 8 is 2.
    QTest::newRow("odd count, geometric by factors of 4")
        << QVector<double>{8, 0.5, 2}
        << QVector<double>{3.5, 3.968626966596886, 113.38934190276817, 2.0, 241.52286912445322, 2, 0.5, 8};
    // The SD with n − 1 has nothing to divide by, so every spread figure is absent while the
    // centre figures stay 5.
    QTest::newRow("one value: no spread") << QVector<double>{5} << QVector<double>{5, none, none, 5, none, 5, 5, 5};
    // 0 and −1 have no logarithm, so the geometric figures are absent; the others still use all
    // three values, with median 0.
    QTest::newRow("a value not above 0: no geometric figures")
        << QVector<double>{-1, 0, 4}
        << QVector<double>{1, 2.6457513110645907, 264.57513110645907, none, none, 0, -1, 4};
    // With no values every figure is absent and n is 0.
    QTest::newRow("no values") << QVector<double>{} << QVector<double>{none, none, none, none, none, none, none, none};
}

void StudyReportTest::descriptiveStatistics()
{
    QFETCH(QVector<double>, values);
    QFETCH(QVector<double>, expected);
    const Description d = describe(values);
    QCOMPARE(d.n, values.size());
    const QVector<zelkora::Figure> got{d.mean,   d.sd,      d.cvPercent, d.geometricMean, d.geometricCvPercent,
                                       d.median, d.minimum, d.maximum};
    const QStringList names{"mean", "SD", "CV", "geometric mean", "geometric CV", "median", "minimum", "maximum"};
    for (int i = 0; i < got.size(); ++i) {
        // Each figure must be present exactly when a number is expected, and it is compared only
        // when present.
        QVERIFY2(got[i].has_value() == !std::isnan(expected[i]), qPrintable(names[i]));
        if (got[i])
            QVERIFY2(fuzzyCompare(*got[i], expected[i], 1e-12),
                     qPrintable(QStringLiteral("%1: %2, not %3").arg(names[i]).arg(*got[i]).arg(expected[i])));
    }
}

void StudyReportTest::concentrationPlotIsSemiLogarithmic()
{
    // The units given here must come back in the axis titles checked at the end.
    const SvgShapes shapes = readSvg(concentrationPlotSvg(plottedSubject(), plottedModels, {"h", "mg/L"}));
    QVERIFY2(shapes.error.isEmpty(), qPrintable(shapes.error));
    const PlotGrid grid = readGrid(shapes);
    QVERIFY2(grid.problem.isEmpty(), qPrintable(grid.problem));
    const AxisMap logConcentration = grid.yAxis(true);
    // Decades at the major grid lines, equally spaced: 0.01 ... 10 for concentrations 0.08 ... 2.6.
    QCOMPARE(grid.yLabels.size(), 4);
    QVERIFY2(fuzzyCompare(grid.yLabels.first(), 0.01, 1e-12), qPrintable(QString::number(grid.yLabels.first())));
    for (int i = 1; i < grid.yLabels.size(); ++i)
        QVERIFY(fuzzyCompare(grid.yLabels[i], 10 * grid.yLabels[i - 1], 1e-12));
    // The miss is in log10 units, so the decades must sit within a thousandth of a decade of equal
    // spacing.
    QVERIFY2(logConcentration.largestMiss < 1e-3, "the grid lines of the decades are not equally spaced");
    // Minor ticks of the concentration axis: 2 ... 9 times each decade, where a log axis puts them.
    const double decade = 1 / std::fabs(logConcentration.slope); // SVG units
    QVector<double> minor;
    // Ticks are black horizontal two-point lines left of the box and shorter than 0.3 of a decade;
    // each tick's height is mapped back to a concentration.
    for (const SvgShapes::Polyline& line : shapes.polylines)
        if (line.stroke == QLatin1String("#000000") && line.points.size() == 2
            && line.points[0].y() == line.points[1].y() && line.points[0].x() < grid.box.left()
            && std::fabs(line.points[0].x() - line.points[1].x()) < 0.3 * decade)
            minor << std::pow(10.0, logConcentration(line.points[0].y()));
    std::sort(minor.begin(), minor.end());
    QVector<double> expected;
    // For each decade d below the top label: k·d for k = 1 to 9, that is 0.01 to 0.09, 0.1 to 0.9
    // and 1 to 9, and then 10, giving 28 ticks. The 0.99 keeps rounding in d from adding a decade.
    for (double d = grid.yLabels.first(); d < grid.yLabels.last() * 0.99; d *= 10)
        for (int k = 1; k <= 9; ++k)
            expected << k * d;
    expected << grid.yLabels.last();
    QCOMPARE(minor.size(), expected.size()); // the decades' own ticks, shorter than a decade too
    for (int i = 0; i < minor.size(); ++i)
        QVERIFY2(fuzzyCompare(minor[i], expected[i], 2e-3),
                 qPrintable(QStringLiteral("tick %1 at %2, not %3").arg(i).arg(minor[i]).arg(expected[i])));
    // The axis titles name the units.
    QStringList texts;
    for (const SvgShapes::Text& text : shapes.texts)
        texts << text.text;
    QVERIFY2(texts.contains("Time (h)") && texts.contains("Concentration (mg/L)"), qPrintable(texts.join('|')));
}

void StudyReportTest::concentrationPlotDrawsTheDataAndTheCurves()
{
    const SubjectInput subject = plottedSubject();
    const SvgShapes shapes = readSvg(concentrationPlotSvg(subject, plottedModels, {}));
    const PlotGrid grid = readGrid(shapes);
    QVERIFY2(grid.problem.isEmpty(), qPrintable(grid.problem));
    const AxisMap time = grid.xAxis(), logConcentration = grid.yAxis(true);
    // Maps an SVG point to (time, concentration), undoing the log10 of the y axis.
    const auto dataPoint = [&](QPointF at) { return QPointF(time(at.x()), std::pow(10.0, logConcentration(at.y()))); };
    // The measured points (open circles) where the concentrations above 0 are.
    QVector<QPointF> measured, lambdaZ;
    for (const SvgShapes::Circle& circle : shapes.circles)
        if (grid.box.adjusted(-1, -1, 1, 1).contains(circle.centre))
            (circle.fill == QLatin1String("#ffffff") ? measured : lambdaZ) << dataPoint(circle.centre);
    QCOMPARE(measured.size(), subject.times.size() - 1);
    const double span = subject.times.last() - subject.times.first();
    for (int i = 0; i < measured.size(); ++i) {
        // Compared in document order with the samples, so the measured circles must be drawn in
        // sample order.
        QVERIFY2(std::fabs(measured[i].x() - subject.times[i]) < 1e-3 * span, qPrintable(QString::number(i)));
        QVERIFY2(fuzzyCompare(measured[i].y(), subject.concentrations[i], 1e-3), qPrintable(QString::number(i)));
    }
    // One mark for each of the three λz points.
    QCOMPARE(lambdaZ.size(), subject.nca->lambdaZ->times.size());
    for (int i = 0; i < lambdaZ.size(); ++i)
        QVERIFY(fuzzyCompare(lambdaZ[i].y(), subject.nca->lambdaZ->concentrations[i], 1e-3));

    // Each model's curve: smooth over the sampled span (the 0 at the end included), on the model.
    for (int m = 0; m < subject.fits.size(); ++m) {
        // A model's curve is the first polyline in its colour with more than two points; two-point
        // lines in that colour are passed over.
        const auto curve
            = std::find_if(shapes.polylines.begin(), shapes.polylines.end(), [&](const SvgShapes::Polyline& line) {
                  return line.stroke == modelColour(m) && line.points.size() > 2;
              });
        QVERIFY2(curve != shapes.polylines.end(), qPrintable(subject.fits[m].model));
        QVERIFY2(curve->points.size() >= 200, qPrintable(QString::number(curve->points.size())));
        // The curve must start at the first sample time.
        QVERIFY(std::fabs(dataPoint(curve->points.first()).x() - subject.times.first()) < 1e-3 * span);
        const zelkora::PhaseModel model(subject.fits[m].parameters);
        int onAxis = 0;
        for (const QPointF& at : curve->points) {
            // Points on the bottom edge or below are where the falling curve is clipped at the
            // lowest decade, and they are not compared.
            if (at.y() >= grid.box.bottom() - 0.5) // cut by the axis below the data
                continue;
            ++onAxis;
            const QPointF p = dataPoint(at);
            QVERIFY2(fuzzyCompare(p.y(), model.at(p.x()), 2e-3),
                     qPrintable(
                         QStringLiteral("%1 at t = %2: %3, not %4").arg(m).arg(p.x()).arg(p.y()).arg(model.at(p.x()))));
        }
        // More than 100 points must be compared, so the check cannot pass with nearly all of the
        // curve clipped.
        QVERIFY(onAxis > 100);
    }
    const auto twoCompartments = std::find_if(shapes.polylines.begin(), shapes.polylines.end(), [](const auto& line) {
        return line.stroke == modelColour(1) && line.points.size() > 2;
    });
    // Only the two-compartment curve is required to reach the last sample time, 16 h.
    QVERIFY(std::fabs(dataPoint(twoCompartments->points.last()).x() - subject.times.last()) < 1e-3 * span);
}

void StudyReportTest::residualPlotShowsEachModelsResiduals()
{
    const SubjectInput subject = plottedSubject();
    const SvgShapes shapes = readSvg(residualPlotSvg(subject, plottedModels, {"h", "mg/L"}));
    QVERIFY2(shapes.error.isEmpty(), qPrintable(shapes.error));
    // The residual axis is linear: its labels at its grid lines are equally spaced values.
    const PlotGrid grid = readGrid(shapes);
    QVERIFY2(grid.problem.isEmpty(), qPrintable(grid.problem));
    const QVector<double>& labels = grid.yLabels;
    const AxisMap residual = grid.yAxis(false);
    // For a linear axis the label positions must fit a line to within a millionth of the label
    // range.
    QVERIFY(residual.largestMiss < 1e-6 * (labels.last() - labels.first()));
    QVERIFY(labels.contains(0.0));
    // Each model's line goes through its residuals, one vertex a sample.
    for (int m = 0; m < subject.fits.size(); ++m) {
        // Residuals at every sample, the 0 at the end included.
        const QVector<double> expected
            = zelkora::PhaseModel(subject.fits[m].parameters).residuals(subject.times, subject.concentrations);
        // The residual line is the one in the model's colour with exactly one vertex per sample,
        // nine here.
        const auto line = std::find_if(shapes.polylines.begin(), shapes.polylines.end(), [&](const auto& l) {
            return l.stroke == modelColour(m) && l.points.size() == subject.times.size();
        });
        QVERIFY2(line != shapes.polylines.end(), qPrintable(subject.fits[m].model));
        const double scale = labels.last() - labels.first();
        // Only each vertex's height is checked, read through the residual axis, to within a
        // thousandth of the label range.
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(std::fabs(residual(line->points[i].y()) - expected[i]) < 1e-3 * scale,
                     qPrintable(QStringLiteral("%1, sample %2").arg(m).arg(i)));
    }
}

void StudyReportTest::pageOfAStudy()
{
    const QString out = folder.path() + QStringLiteral("/page");
    QDir().mkpath(out);
    // Writes the summary, the analysis, the desktop reports and the study page in one run; the run
    // must finish with status 0.
    const ProgramRun run = runProgram(batch,
                                      {"--dose", "100", "--output", out + "/summary.csv", "--nca", out + "/nca.csv",
                                       "--reports", out + "/reports", "--study-report", out + "/study.html",
                                       "--time-unit", "h", "--conc-unit", "mg/L", indometh});
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
    const QString html = readText(out + "/study.html");
    QVERIFY(!html.isEmpty());

    QWebPage page;
    CountingAccess access;
    page.setNetworkAccessManager(&access);
    page.setViewportSize(QSize(1000, 800));
    // The spy is attached before setHtml and waited on only if the signal has not yet come.
    QSignalSpy loaded(&page, &QWebPage::loadFinished); // setHtml may finish before it returns
    // The base URL is the page's own file, so anything it refers to would reach the counting
    // manager.
    page.mainFrame()->setHtml(html, QUrl::fromLocalFile(out + "/study.html"));
    if (loaded.isEmpty())
        QVERIFY2(loaded.wait(20000), "the page did not finish loading within 20 s");
    QVERIFY2(loaded.first().first().toBool(), "the page did not load");
    QVERIFY2(access.requests.isEmpty(), qPrintable("the page loads " + access.requests.join(", ")));
    const QWebElement document = page.mainFrame()->documentElement();
    QVERIFY(document.findAll("script").count() == 0);

    // One section and two plots, laid out with a size, per subject; the contents link to each.
    const auto summary = keyedRecords(readText(out + "/summary.csv"),
                                      [](const auto& row) { return row["subject"] + '/' + row["model"]; });
    QStringList subjects;
    for (const auto& row : summary)
        if (!subjects.contains(row["subject"]))
            subjects << row["subject"];
    QCOMPARE(subjects.size(), 3);
    const QWebElementCollection sections = document.findAll("section.subject");
    QCOMPARE(sections.count(), subjects.size());
    for (int i = 0; i < sections.count(); ++i) {
        const QWebElement section = sections.at(i);
        // Each section's heading must end with a space and the subject's name.
        QVERIFY2(section.findFirst("h2").toPlainText().endsWith(' ' + subjects[i]), qPrintable(subjects[i]));
        const QWebElementCollection plots = section.findAll("svg");
        QCOMPARE(plots.count(), 2);
        for (const QWebElement& plot : plots)
            QVERIFY2(plot.geometry().width() > 100 && plot.geometry().height() > 100,
                     qPrintable(QStringLiteral("subject %1: a plot of %2 x %3")
                                    .arg(subjects[i])
                                    .arg(plot.geometry().width())
                                    .arg(plot.geometry().height())));
        // The contents must hold a link to the section's id whose text is exactly the subject's
        // name.
        const QWebElement link = document.findFirst(QStringLiteral("nav a[href=\"#%1\"]").arg(section.attribute("id")));
        QVERIFY2(!link.isNull() && link.toPlainText() == subjects[i], qPrintable(subjects[i]));
        // The desktop reports it links are the ones written.
        const QWebElementCollection reports = section.findAll("a.desktop-report");
        QCOMPARE(reports.count(), 2);
        for (const QWebElement& report : reports)
            QVERIFY2(
                QFileInfo::exists(QDir(out).filePath(QUrl::fromPercentEncoding(report.attribute("href").toUtf8()))),
                qPrintable(report.attribute("href")));
    }

    // The study tables' n and means are those of the summary's and the analysis' columns.
    const auto checkMean = [&](const QString& table, const QString& column, const QVector<double>& values) {
        const QWebElement row = document.findFirst(
            QStringLiteral("table.study[data-model=\"%1\"] tr[data-parameter=\"%2\"]").arg(table, column));
        if (row.isNull())
            return QStringLiteral("%1: no row %2").arg(table, column);
        // Summing value/size gives the mean without forming the total first.
        double mean = 0;
        for (double value : values)
            mean += value / values.size();
        const QString shownMean = row.findFirst("td.mean").toPlainText();
        if (row.findFirst("td.n").toPlainText() != QString::number(values.size()))
            return QStringLiteral("%1 %2: n %3, not %4")
                .arg(table, column, row.findFirst("td.n").toPlainText())
                .arg(values.size());
        // The page shows 4 significant digits.
        return fuzzyCompare(shownNumber(shownMean), mean, 5e-4)
            ? QString()
            : QStringLiteral("%1 %2: mean %3, not %4").arg(table, column, shownMean).arg(mean);
    };
    for (const QString& model : {QStringLiteral("one_compartment"), QStringLiteral("two_compartment")})
        for (const QString column : {"P1", "P2", "P3", "P4", "AUC", "CL"}) {
            QVector<double> values;
            for (const auto& row : summary)
                if (row["model"] == model && !row[column].isEmpty())
                    values << row[column].toDouble();
            if (values.isEmpty())
                continue;
            const QString mismatch = checkMean(model, column, values);
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        }
    const auto nca = keyedRecords(readText(out + "/nca.csv"), [](const auto& row) { return row["subject"]; });
    // The analysis must have exactly one row per subject.
    QCOMPARE(nca.size(), subjects.size());
    for (const QString column : {"CMAX", "C0", "LAMZHL", "AUCLST", "AUCIFO", "CLO", "VZO"}) {
        QVector<double> values;
        for (const auto& row : nca)
            values << row[column].toDouble();
        const QString mismatch = checkMean(QStringLiteral("nca"), column, values);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

void StudyReportTest::refusals_data()
{
    // Each row gives the arguments and the option that the input error must name.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString out = folder.path();
    // A unit option without a study report is refused.
    QTest::newRow("a unit without the report") << QStringList{"--time-unit", "h", indometh} << "--time-unit";
    QTest::newRow("the report is the summary")
        << QStringList{"--output", out + "/same.html", "--study-report", out + "/same.html", indometh}
        << "--study-report";
    QTest::newRow("the report is the analysis")
        << QStringList{"--nca", out + "/same.csv", "--study-report", out + "/same.csv", indometh} << "--study-report";
    QTest::newRow("the report is a desktop report")
        << QStringList{"--reports", out, "--study-report", out + "/1_one_compartment.html", indometh}
        << "--study-report";
}

void StudyReportTest::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const ProgramRun run = runProgram(batch, arguments);
    const QString mismatch = inputErrorMismatch(run, indometh, message);
    // An empty mismatch passes.
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void StudyReportTest::unwritableReportEndsTheRun()
{
    // A folder where the report should be: the run ends with status 4 before it fits anything.
    const QString blocked = folder.path() + QStringLiteral("/blocked.html");
    // A folder at the report's path keeps the report from being written.
    QVERIFY(QDir().mkpath(blocked));
    const ProgramRun run
        = runProgram(batch, {"--output", folder.path() + "/unwritten.csv", "--study-report", blocked, indometh});
    QVERIFY2(run.finished && run.exitCode == 4, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(blocked), qPrintable(run.errors));
    // The summary must not have been written either.
    QVERIFY(!QFileInfo::exists(folder.path() + "/unwritten.csv"));
    // The study itself is never replaced.
    const QString study = writeFile(folder.path() + "/study.csv", readText(indometh).toUtf8());
    // The study is both the report path and the input; the run must end with status 2 and leave
    // the file's content as it was.
    const ProgramRun over = runProgram(batch, {"--study-report", study, study});
    QVERIFY2(over.exitCode == 2, qPrintable(over.errors));
    QCOMPARE(readText(study), readText(indometh));
}

ZELKORA_TEST_MAIN(StudyReportTest)

#include "tst_studyreport.moc"
