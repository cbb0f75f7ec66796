/*
 * Drives the main window's plot command through its actions and inspects the top-level QwtPlot it
 * opens: styling, curves, legend icons, context-menu commands, the logarithmic axis, and saving
 * and copying the image. Each test fills the sheet with type, then plots through plotAndCapture,
 * which collects the warning lines the command writes. It then reads the plot through plotWindow
 * and curves. Fit commands take their outcome from the ScriptedFit created once in initTestCase,
 * so answerValues or answerText is called before each fit action is triggered. cleanup deletes web
 * view windows after every test.
 */
#include "app/mainwindow.h"
#include "fitting/curvefitter.h"
#include "fitting/pythoninterpreter.h"
#include "guitestsupport.h"
#include "scriptedfit.h"
#include "sheet/filedialog.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QTableWidget>
#include <QWebView>
#include <qwt_graphic.h>
#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_div.h>
#include <qwt_scale_engine.h>
#include <qwt_symbol.h>

using Rows = QVector<QPair<double, double>>; // time, concentration
// Registers the row list so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Rows)

namespace {

// Kept at file scope because a message handler is a plain function pointer and cannot carry state
// of its own; plotAndCapture clears it before each capture.
QStringList warnings;

void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Only warnings are kept; other messages are dropped while this handler is installed, not
    // passed on to the previous one.
    if (type == QtWarningMsg)
        warnings << message;
}

void type(QTableWidget* table, const Rows& rows)
{
    // Writes each pair into columns 0 and 1, starting at row 0; the table must already hold items
    // in those rows, since item() is dereferenced directly.
    for (int r = 0; r < rows.size(); ++r) {
        table->item(r, 0)->setText(QString::number(rows[r].first));
        table->item(r, 1)->setText(QString::number(rows[r].second));
    }
}

QList<QwtPlotCurve*> curves(QwtPlot* plot)
{
    QList<QwtPlotCurve*> found;
    // Filtering by the curve run-time type makes the static_cast valid; the tests rely on the
    // order of the list, with the experimental curve before the estimated one.
    for (QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        found << static_cast<QwtPlotCurve*>(item);
    return found;
}

QVector<double> yValues(const QwtPlotCurve* curve)
{
    QVector<double> values;
    // dataSize is unsigned while sample takes an int index, hence the cast.
    for (size_t i = 0; i < curve->dataSize(); ++i)
        values << curve->sample(static_cast<int>(i)).y();
    return values;
}

// Plots and returns the warning lines the command wrote (or why it could not plot).
QStringList plotAndCapture(MainWindow& window)
{
    warnings.clear();
    // The previous handler is saved and restored right after the action, so later output is not
    // swallowed.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    const QString problem = triggerAction(window, QStringLiteral("plotAction"));
    qInstallMessageHandler(previous);
    // A non-empty result from triggerAction replaces the captured warnings.
    return problem.isEmpty() ? warnings : QStringList{problem};
}

} // namespace

class PlotTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void plotOfTheExample();
    void warningLineBeforeAndAfterAFit();
    void oneWindowAfterTwoCommands();
    void estimatesOfTheLatestSuccessfulFit();
    void emptySheetPlotsEmptyCurves();
    void legendShowsLineAndSymbol();
    void contextMenuCommands();
    void logarithmicAxis_data();
    void logarithmicAxis();
    void savedImages_data();
    void savedImages();
    void copiedImage();

private:
    std::unique_ptr<ScriptedFit> script;
};

void PlotTest::initTestCase()
{
    // Stored settings are cleared so earlier runs cannot change the windows these tests open.
    QSettings().clear();
    script = std::make_unique<ScriptedFit>();
}

void PlotTest::cleanup()
{
    // Top-level web views left by a test are deleted, so each test starts without them.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QWebView*>(widget))
            delete widget;
}

void PlotTest::plotOfTheExample()
{
    MainWindow window;
    type(window.table(), {{0.5, 10}, {1, 8}, {2, 5}, {4, 2}});
    plotAndCapture(window);
    QwtPlot* plot = window.plotWindow();
    QVERIFY(plot);
    // The plot opens as its own top-level window, not as a child of the main window.
    QVERIFY(!plot->parent());
    QVERIFY(plot->isVisible());
    QCOMPARE(plot->size(), QSize(600, 400));
    QCOMPARE(plot->title().text(), QStringLiteral("GFR Plot"));
    QCOMPARE(plot->canvasBackground(), QBrush(Qt::gray, Qt::SolidPattern));
    QCOMPARE(plot->axisTitle(QwtPlot::xBottom).text(), QStringLiteral("Time"));
    QCOMPARE(plot->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Concentrations"));
    const QwtScaleDiv bottom = plot->axisScaleDiv(QwtPlot::xBottom);
    QCOMPARE(bottom.lowerBound(), 0.5);
    QCOMPARE(bottom.upperBound(), 14.0);
    const QwtScaleDiv left = plot->axisScaleDiv(QwtPlot::yLeft);
    // The concentration axis runs from 0 to the largest typed value, 10.
    QCOMPARE(left.lowerBound(), 0.0);
    QCOMPARE(left.upperBound(), 10.0);
    QVERIFY(qobject_cast<QwtLegend*>(plot->legend()));
    QCOMPARE(plot->plotLayout()->legendPosition(), QwtPlot::RightLegend);

    const QList<QwtPlotCurve*> drawn = curves(plot);
    QCOMPARE(drawn.size(), 2);
    QCOMPARE(drawn[0]->title().text(), QStringLiteral("Experimental"));
    QCOMPARE(drawn[0]->pen(), QPen(QBrush(Qt::blue), 2, Qt::SolidLine));
    QVERIFY(drawn[0]->testRenderHint(QwtPlotItem::RenderAntialiased));
    QCOMPARE(drawn[0]->symbol()->style(), QwtSymbol::Ellipse);
    QCOMPARE(drawn[0]->symbol()->size(), QSize(8, 8));
    QCOMPARE(drawn[0]->symbol()->brush(), QBrush(Qt::yellow));
    QCOMPARE(drawn[0]->symbol()->pen(), QPen(QBrush(Qt::red), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The experimental curve carries the typed concentrations in row order.
    QCOMPARE(yValues(drawn[0]), (QVector<double>{10, 8, 5, 2}));
    QCOMPARE(drawn[1]->title().text(), QStringLiteral("Estimated"));
    QCOMPARE(drawn[1]->pen(), QPen(QBrush(Qt::yellow), 2, Qt::SolidLine));
    QCOMPARE(drawn[1]->symbol()->brush(), QBrush(Qt::white));
    QCOMPARE(drawn[1]->symbol()->pen(), QPen(QBrush(Qt::green), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Before any fit the estimated curve exists but holds no points.
    QCOMPARE(drawn[1]->dataSize(), size_t(0));
}

void PlotTest::warningLineBeforeAndAfterAFit()
{
    MainWindow window;
    type(window.table(), {{1, 8}, {2, 4}, {4, 1}});
    // With no fit yet, the plot command writes an empty vector as its warning line.
    QCOMPARE(plotAndCapture(window), QStringList{"QVector()"});
    // These values serve as the fitted coefficient and rate, as the later expectations show.
    script->answerValues({16, 0.693147});
    TRIGGER_ACTION(window, "oneCompAction");
    // 16·e^(−0.693147·t) at t = 1, 2 and 4 prints as 8, 4 and 1 at default precision.
    QCOMPARE(plotAndCapture(window), QStringList{"QVector(8, 4, 1)"});
}

void PlotTest::oneWindowAfterTwoCommands()
{
    MainWindow window;
    type(window.table(), {{1, 8}, {2, 4}});
    plotAndCapture(window);
    QPointer<QwtPlot> first = window.plotWindow();
    // Row 2 is filled directly because type always starts at row 0.
    window.table()->item(2, 0)->setText("3");
    window.table()->item(2, 1)->setText("2");
    plotAndCapture(window);
    // The QPointer turns null once the first window is deleted, so the second plot replaced it
    // rather than opening beside it.
    QVERIFY(first.isNull());
    int plots = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        plots += qobject_cast<QwtPlot*>(widget) != nullptr;
    QCOMPARE(plots, 1);
    QCOMPARE(yValues(curves(window.plotWindow())[0]), (QVector<double>{8, 4, 2}));
}

void PlotTest::estimatesOfTheLatestSuccessfulFit()
{
    MainWindow window;
    type(window.table(), {{0, 3}, {1, 2}, {2, 1.5}, {3, 1.2}, {4, 1}});
    script->answerValues({3, 0.5});
    TRIGGER_ACTION(window, "oneCompAction");
    plotAndCapture(window);
    // The estimated curve holds the fitter's estimate at each time; at t = 0 it equals the
    // coefficient 3.
    QCOMPARE(yValues(curves(window.plotWindow())[1]), window.fitter()->estimatedConcentrations());
    QCOMPARE(yValues(curves(window.plotWindow())[1])[0], 3.0);

    script->answerValues({2, 1, 1, 0.1});
    TRIGGER_ACTION(window, "twoCompAction");
    script->answerText("no convergence");
    TRIGGER_ACTION(window, "oneCompAction"); // fails: the two-compartment curve stays
    plotAndCapture(window);
    const QVector<double> estimated = yValues(curves(window.plotWindow())[1]);
    QCOMPARE(estimated.size(), 5);
    // At t = 1 the two-compartment answer gives 2·e^(−1) + 1·e^(−0.1), which shows the failed
    // command left that curve in place.
    QCOMPARE(estimated[1], std::exp(-1.0) * 2 + std::exp(-0.1));
}

void PlotTest::emptySheetPlotsEmptyCurves()
{
    MainWindow window;
    // An empty sheet still plots: it writes an empty vector and leaves both curves without points.
    QCOMPARE(plotAndCapture(window), QStringList{"QVector()"});
    QwtPlot* plot = window.plotWindow();
    QVERIFY(plot && plot->isVisible());
    for (QwtPlotCurve* curve : curves(plot))
        QCOMPARE(curve->dataSize(), size_t(0));
    // With no data, the time axis keeps autoscaling.
    QVERIFY(plot->axisAutoScale(QwtPlot::xBottom));
}

void PlotTest::legendShowsLineAndSymbol()
{
    MainWindow window;
    type(window.table(), {{0.5, 10}, {1, 8}, {2, 5}, {4, 2}});
    plotAndCapture(window);
    QVERIFY(window.plotWindow());
    const QList<QwtPlotCurve*> drawn = curves(window.plotWindow());
    QCOMPARE(drawn.size(), 2);
    // Each entry's icon holds the curve's line colour and its symbol's fill and outline.
    const QVector<QVector<QColor>> colours{{Qt::blue, Qt::yellow, Qt::red}, {Qt::yellow, Qt::white, Qt::green}};
    for (int i = 0; i < drawn.size(); ++i) {
        const QSize size = drawn[i]->legendIconSize();
        QImage icon(size, QImage::Format_ARGB32);
        // None of the expected colours is black, so each one found must come from the icon itself.
        icon.fill(Qt::black);
        QPainter painter(&icon);
        // The icon is rendered at its own size, so all of it lands on the image.
        drawn[i]->legendIcon(0, QSizeF(size)).render(&painter);
        painter.end();
        QSet<QRgb> seen;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                seen.insert(icon.pixel(x, y));
        // Each expected colour must occur as an exact pixel value somewhere in the icon.
        for (const QColor& colour : colours[i])
            QVERIFY2(seen.contains(colour.rgb()),
                     qPrintable(drawn[i]->title().text() + " lacks " + colour.name() + " in its legend icon"));
    }
}

void PlotTest::contextMenuCommands()
{
    MainWindow window;
    type(window.table(), {{0.5, 10}, {1, 8}});
    plotAndCapture(window);
    QwtPlot* plot = window.plotWindow();
    QVERIFY(plot);
    // ActionsContextMenu builds the right-click menu from the plot's actions, so their order is
    // the menu's order.
    QCOMPARE(plot->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList texts, names;
    for (QAction* action : plot->actions()) {
        texts << action->text();
        names << action->objectName();
    }
    QCOMPARE(texts, (QStringList{"Logarithmic concentration axis", "Save Image…", "Copy Image"}));
    QCOMPARE(names, (QStringList{"logAxisAction", "saveImageAction", "copyImageAction"}));
    const QList<QAction*> actions = plot->actions();
    QVERIFY(actions[0]->isCheckable());
    QVERIFY(!actions[0]->isChecked()); // the linear axis when the window opens
    // Standard key sequences are used, so the shortcuts follow the platform's Save and Copy keys.
    QCOMPARE(actions[1]->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(actions[2]->shortcut(), QKeySequence(QKeySequence::Copy));
}

void PlotTest::logarithmicAxis_data()
{
    QTest::addColumn<Rows>("samples");
    QTest::addColumn<int>("lowestDecade"); // the axis runs from 10^lowest to 10^highest
    QTest::addColumn<int>("highestDecade");
    // Values from 2 to 10 fit between 10^0 and 10^1, with the top value sitting on the upper
    // bound.
    QTest::newRow("the example") << Rows{{0.5, 10}, {1, 8}, {2, 5}, {4, 2}} << 0 << 1;
    // The smallest value, 1, lies on a decade, so the axis starts one decade lower and the lower
    // end stays below every value.
    QTest::newRow("the smallest value at a decade") << Rows{{1, 5}, {2, 1}, {3, 1.5}} << -1 << 1;
    // Only 0.03 and 250 count, which gives 10^−2 to 10^3.
    QTest::newRow("zero and negative values left out") << Rows{{0, 0}, {1, -1}, {2, 0.03}, {3, 250}} << -2 << 3;
    // 3e-4 to 1e5 needs the bounds 10^−4 and 10^5, with ten major ticks, one at each power.
    QTest::newRow("nine decades, a tick at each") << Rows{{1, 1e5}, {2, 3e-4}} << -4 << 5;
}

void PlotTest::logarithmicAxis()
{
    QFETCH(Rows, samples);
    QFETCH(int, lowestDecade);
    QFETCH(int, highestDecade);
    MainWindow window;
    type(window.table(), samples);
    plotAndCapture(window);
    QwtPlot* plot = window.plotWindow();
    QVERIFY(plot);
    // Triggering the checkable action switches the concentration axis to a log scale engine.
    TRIGGER_ACTION(*plot, "logAxisAction");
    QVERIFY(dynamic_cast<const QwtLogScaleEngine*>(plot->axisScaleEngine(QwtPlot::yLeft)));
    const QwtScaleDiv log = plot->axisScaleDiv(QwtPlot::yLeft);
    QVERIFY(fuzzyCompare(log.lowerBound(), std::pow(10.0, lowestDecade), 1e-12));
    QVERIFY(fuzzyCompare(log.upperBound(), std::pow(10.0, highestDecade), 1e-12));
    QList<double> decades;
    for (int decade = lowestDecade; decade <= highestDecade; ++decade)
        decades << std::pow(10.0, decade);
    // Major ticks must fall on every power of ten between the bounds and nowhere else.
    const QList<double> ticks = log.ticks(QwtScaleDiv::MajorTick);
    QCOMPARE(ticks.size(), decades.size());
    for (int i = 0; i < ticks.size(); ++i)
        QVERIFY2(fuzzyCompare(ticks[i], decades[i], 1e-12), qPrintable(QString::number(ticks[i])));
    for (const auto& sample : samples) // every positive value inside, none at the lower end
        QVERIFY(sample.second <= 0 || (sample.second > log.lowerBound() && sample.second <= log.upperBound()));
    QVERIFY(plot->findChild<QAction*>("logAxisAction")->isChecked());

    TRIGGER_ACTION(*plot, "logAxisAction");
    // Triggering the action again returns the axis to a linear engine starting at 0.
    QVERIFY(dynamic_cast<const QwtLinearScaleEngine*>(plot->axisScaleEngine(QwtPlot::yLeft)));
    QCOMPARE(plot->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 0.0);
    QCOMPARE(plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), samples.first().second);
}

void PlotTest::savedImages_data()
{
    QTest::addColumn<QString>("answer"); // the file name given to the dialog
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written"); // the file that holds the image, empty when none
    QTest::addColumn<QByteArray>("magic"); // how a file of the format begins
    const QString png = "PNG image (*.png)", svg = "SVG image (*.svg)", pdf = "PDF document (*.pdf)";
    // A PNG name with the PNG filter writes that file under the given name.
    QTest::newRow("PNG") << "plot.png" << png << "plot.png" << QByteArray("\x89PNG\r\n\x1a\n");
    // A suffix in the name decides the format even against the chosen filter, and its case does
    // not matter, as the next row shows.
    QTest::newRow("SVG") << "plot.svg" << png << "plot.svg" << QByteArray("<?xml");
    QTest::newRow("PDF, suffix in capitals") << "plot.PDF" << png << "plot.PDF" << QByteArray("%PDF-");
    // Without a suffix, the selected filter's suffix is appended.
    QTest::newRow("no suffix: the filter's") << "plot" << svg << "plot.svg" << QByteArray("<?xml");
    // old.pdf already exists in the folder, so this row overwrites it.
    QTest::newRow("replaces an older file") << "old.pdf" << pdf << "old.pdf" << QByteArray("%PDF-");
    // Saving into a folder that does not exist writes nothing and shows a message box.
    QTest::newRow("a folder that does not exist") << "missing/plot.png" << png << "" << QByteArray();
}

void PlotTest::savedImages()
{
    QFETCH(QString, answer);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    // Each run gets a fresh folder that holds only old.pdf, 13 bytes of text.
    QTemporaryDir folder;
    writeFile(folder.filePath("old.pdf"), "an older file");
    MainWindow window;
    type(window.table(), {{0.5, 10}, {1, 8}, {2, 5}, {4, 2}});
    plotAndCapture(window);
    QwtPlot* plot = window.plotWindow();
    QVERIFY(plot);
    // The next save dialog returns this path and filter instead of waiting for input.
    FileDialog::setNextSaveAnswer({folder.filePath(answer), filter});
    // The shown and text fields of closer report the modal dialogs the save raised.
    ModalCloser closer;
    TRIGGER_ACTION(*plot, "saveImageAction");
    QCOMPARE(FileDialog::lastRequest().caption, QStringLiteral("Save Image"));
    QCOMPARE(FileDialog::lastRequest().filter,
             QStringLiteral("PNG image (*.png);;SVG image (*.svg);;PDF document (*.pdf)"));
    QStringList expectedFiles{"old.pdf"};
    if (written.isEmpty()) {
        QCOMPARE(closer.shown, QStringList{"QMessageBox"});
        QVERIFY2(closer.text.startsWith("Cannot save"), qPrintable(closer.text));
    } else {
        QCOMPARE(closer.shown, QStringList());
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        // More than 1000 bytes shows that a real image was written, not the 13-byte file that was
        // there before.
        QVERIFY2(contents.size() > 1000, qPrintable(QString::number(contents.size())));
        QVERIFY2(contents.startsWith(magic), contents.left(16).toHex().constData());
        if (magic.startsWith("<?xml"))
            QVERIFY(contents.contains("<svg"));
        // A saved PNG has the plot window's pixel size.
        if (magic.startsWith("\x89PNG"))
            QCOMPARE(QImage::fromData(contents).size(), plot->size());
        expectedFiles << written;
    }
    // The replace row names old.pdf twice, so duplicates are removed, then the list is sorted to
    // match the folder listing's name order.
    expectedFiles.removeDuplicates();
    expectedFiles.sort();
    // Nothing else is left in the folder: the temporary file was renamed or removed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), expectedFiles);
}

void PlotTest::copiedImage()
{
    MainWindow window;
    type(window.table(), {{0.5, 10}, {1, 8}, {2, 5}, {4, 2}});
    plotAndCapture(window);
    QwtPlot* plot = window.plotWindow();
    QVERIFY(plot);
    // Text is placed first, so an image left on the clipboard by an earlier test cannot satisfy
    // the checks.
    QGuiApplication::clipboard()->setText("before");
    TRIGGER_ACTION(*plot, "copyImageAction");
    const QImage copied = QGuiApplication::clipboard()->image();
    // The copied image has the plot window's size.
    QCOMPARE(copied.size(), plot->size());
    // The canvas is drawn: its grey fills the middle of the image.
    QCOMPARE(QColor(copied.pixel(copied.width() / 2, copied.height() / 2)), QColor(Qt::gray));
}

ZELKORA_TEST_MAIN(PlotTest)
#include "tst_plot.moc"
