/*
 * Drives the main window's fit commands from end to end. Each test fills the sheet, either by
 * setting item text, by pasting clipboard text or through an open editor, then triggers an action
 * by its object name. It then inspects the visible top-level web views that appear and the HTML
 * and plain text left on the clipboard. The helpers in the anonymous namespaces are shared by the
 * tests. init seeds the clipboard with a marker so a test can tell whether a command wrote to it,
 * and cleanup deletes leftover results windows so each test counts only its own.
 */
#include "app/mainwindow.h"
#include "app/resultswindow.h"
#include "fitting/curvefitter.h"
#include "fitting/pythoninterpreter.h"
#include "guitestsupport.h"
#include "sheet/filedialog.h"
#include "sheet/numbercelldelegate.h"
#include "sheet/spreadsheetwidget.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

namespace {

// Writes pair r into column 0 (time) and column 1 (concentration) of row r, starting at row 0.
// Items must already exist in both columns for every row written. Rows past rows.size() keep their
// text.
void type(QTableWidget* table, const QVector<QPair<QString, QString>>& rows)
{
    for (int r = 0; r < rows.size(); ++r) {
        table->item(r, 0)->setText(rows[r].first);
        table->item(r, 1)->setText(rows[r].second);
    }
}

// Results windows are found this way because nothing in the test holds a pointer to them. A hidden
// view, such as one closed but not yet deleted, is not counted.
QList<QWebView*> resultsWindows()
{
    QList<QWebView*> views;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* view = qobject_cast<QWebView*>(widget))
            if (view->isVisible())
                views << view;
    return views;
}

// Eleven samples kept as strings, so they go through the same text parsing as typed cells. Several
// tests compare the exact parameters fitted from them.
const QVector<QPair<QString, QString>> subject1{{"0.25", "1.5"},  {"0.5", "0.94"}, {"0.75", "0.78"}, {"1", "0.48"},
                                                {"1.25", "0.37"}, {"2", "0.19"},   {"3", "0.12"},    {"4", "0.11"},
                                                {"5", "0.08"},    {"6", "0.07"},   {"8", "0.05"}};

// Records the application's override cursor at the moment a results window is shown.
class CursorAtShow : public QObject
{
public:
    // Filtering at application level sees the Show event of every widget, including windows
    // created inside a command. The destructor removes the filter so later tests are not watched.
    CursorAtShow() { qApp->installEventFilter(this); }
    ~CursorAtShow() override { qApp->removeEventFilter(this); }
    QList<int> shapes; // -1 for no override cursor

protected:
    // Only a QWebView being shown adds an entry, so there is one entry per results window.
    // Returning false lets every event go on to its target.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QWebView*>(watched))
            shapes << (QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1);
        return false;
    }
};

} // namespace

// The QtTest runner calls initTestCase once and init and cleanup around every test. Each _data
// slot supplies the rows for the slot of the same name.
class FitCommandsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void doubleExponentialShowsReportAndCopiesIt();
    void singleExponentialOpensAtTheCorner();
    void messageWindowsFitTheirLine_data();
    void messageWindowsFitTheirLine();
    void keepOnScreen_data();
    void keepOnScreen();
    void tallReportScrollsOnlyDown();
    void bothFitsStandSideBySide();
    void emptySheetShowsNothing_data();
    void emptySheetShowsNothing();
    void gapRowIsSkipped();
    void messageIsShownLikeAReport();
    void titleFollowsTheOpenedFile();
    void closedResultsWindowIsDeleted();
    void reportsRunNoScript();
    void busyCursorWhileTheCommandWorks();
    void pastedSpreadsheetBlockReachesTheFit();
    void ownCopyPastesThroughItsBuffer();
    void valueInAnOpenEditorReachesTheFit();
    void europeanBlockWithItsHeaderFitsAsTyped();
    void markedTextCellIsFittedAsZero();

private:
    // Lives for the whole run so the directory exists while it is the current one.
    // reportsRunNoScript switches back to it after leaving it.
    QTemporaryDir workingDirectory;
};

void FitCommandsTest::initTestCase()
{
    // An empty working directory: the shipped fit module beside the executable is used.
    QVERIFY(QDir::setCurrent(workingDirectory.path()));
}

void FitCommandsTest::init()
{
    // Clearing settings keeps state stored by one test from reaching the next.
    QSettings().clear();
    // emptySheetShowsNothing compares against this marker to prove that no command wrote to the
    // clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
}

void FitCommandsTest::cleanup()
{
    // Deleting rather than closing removes the windows at once, so the next test's resultsWindows
    // starts from none.
    for (QWebView* view : resultsWindows())
        delete view;
}

void FitCommandsTest::doubleExponentialShowsReportAndCopiesIt()
{
    MainWindow window;
    // The main window's position is what the results window's placement is measured against.
    window.move(40, 30);
    window.show();
    type(window.table(), subject1);
    TRIGGER_ACTION(window, "twoCompAction");

    const QList<QWebView*> views = resultsWindows();
    QCOMPARE(views.size(), 1);
    QWebView* view = views.first();
    QCOMPARE(view->windowTitle(), QStringLiteral("Resultados"));
    QVERIFY(!view->parent());
    // Beside the main window there is no room on this 800 x 600 screen: on screen instead,
    // as wide as the screen allows for the report's tables.
    const QRect available = window.screen()->availableGeometry();
    QVERIFY(available.contains(view->frameGeometry()));
    // Passes when the page's content fits the view's width, or when the window was already widened
    // to the whole available width. The message prints content, view and available widths.
    QVERIFY2(view->page()->mainFrame()->contentsSize().width() <= view->width()
                 || view->frameGeometry().width() == available.width(),
             qPrintable(QStringLiteral("%1 in %2 of %3")
                            .arg(view->page()->mainFrame()->contentsSize().width())
                            .arg(view->width())
                            .arg(available.width())));

    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    // QCOMPARE on lists checks order as well, so the formats must be exactly these two, HTML
    // first.
    QCOMPARE(copied->formats(), (QStringList{"text/html", "text/plain"}));
    const QString report = copied->html();
    QVERIFY(report.startsWith("<!DOCTYPE html>"));
    // Exact markup of the first two parameter rows, so any change to the report's formatting fails
    // here.
    QVERIFY(report.contains("<td><b>P1</b></td><td>2.02928</td></tr><td><b>P2</b></td><td>1.78495</td></tr>"));
    const QString page = view->page()->mainFrame()->toPlainText();
    QVERIFY2(page.contains("Residual sum") && page.contains("2.02928") && page.contains("Beta Phase"),
             qPrintable(page));
    // The plain form: what the window shows, word for word, each table row a line of cells
    // parted by tabs.
    const QString plain = copied->text();
    const QRegularExpression space(QStringLiteral("\\s+"));
    // Splitting both texts on any run of whitespace and dropping empty parts compares the words
    // alone. Tabs and line breaks may differ from the page's layout, but the words may not.
    QCOMPARE(plain.split(space, Qt::SkipEmptyParts), page.split(space, Qt::SkipEmptyParts));
    QVERIFY2(plain.startsWith("Parameters\nP1\t2.02928\nP2\t1.78495\n"), qPrintable(plain));
    // The X row lists every time of subject1 in order, parted by tabs.
    QVERIFY2(plain.contains("\nX\t0.25\t0.5\t0.75\t1\t1.25\t2\t3\t4\t5\t6\t8\n"), qPrintable(plain));

    CurveFitter& fitter = *window.fitter();
    QCOMPARE(fitter.twoCompartmentReport(), report); // the same samples reached the fitter
    // One estimate per sample, so 11 for subject1.
    QCOMPARE(fitter.estimatedConcentrations().size(), subject1.size());
}

void FitCommandsTest::singleExponentialOpensAtTheCorner()
{
    MainWindow window;
    window.move(60, 50);
    window.show();
    type(window.table(), subject1);
    TRIGGER_ACTION(window, "oneCompAction");
    const QList<QWebView*> views = resultsWindows();
    QCOMPARE(views.size(), 1);
    const QString report = QGuiApplication::clipboard()->mimeData()->html();
    QVERIFY(report.contains("<td><b>P1</b></td><td>2.03318</td></tr><td><b>P2</b></td><td>1.35627</td></tr>"));
    QVERIFY(!report.contains("Half Life")); // no dose stored
    QVERIFY(window.screen()->availableGeometry().contains(views.first()->frameGeometry()));
}

void FitCommandsTest::messageWindowsFitTheirLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("besideTheWindow"); // else at its corner
    // Each row is meant to show a one-line window rather than a report. Four samples under the
    // double model give the "less than five entries" message seen in messageIsShownLikeAReport.
    QTest::newRow("single exponential, one sample") << "oneCompAction" << 1 << false;
    QTest::newRow("double exponential, four samples") << "twoCompAction" << 4 << true;
}

void FitCommandsTest::messageWindowsFitTheirLine()
{
    QFETCH(QString, command);
    QFETCH(int, samples);
    QFETCH(bool, besideTheWindow);
    MainWindow window;
    window.move(0, 20);
    window.show();
    // mid(0, samples) takes the first samples pairs; for example, 4 fills rows 0 to 3.
    type(window.table(), subject1.mid(0, samples));
    // The function form returns any problem as text instead of failing inside, so the check below
    // can print it.
    const QString problem = triggerAction(window, command);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QList<QWebView*> views = resultsWindows();
    QCOMPARE(views.size(), 1);
    QWebView* view = views.first();
    const QRect available = window.screen()->availableGeometry();
    QVERIFY(available.contains(view->frameGeometry()));
    // The whole line is shown, in a window not much larger than the line.
    const QSize contents = view->page()->mainFrame()->contentsSize();
    // The 150 pixel bound keeps a one-line message from opening in a report-sized window.
    QVERIFY2(contents.width() <= view->width() && contents.height() <= view->height() && view->height() < 150,
             qPrintable(QStringLiteral("%1x%2 in %3x%4")
                            .arg(contents.width())
                            .arg(contents.height())
                            .arg(view->width())
                            .arg(view->height())));
    if (besideTheWindow) // the specified place is off this screen: moved left, not down
        QCOMPARE(view->frameGeometry().topRight(), QPoint(available.right(), window.y()));
    else // the specified place fits: kept
        QCOMPARE(view->pos(), window.pos());
}

void FitCommandsTest::keepOnScreen_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("fits: stays") << QRect(100, 100, 400, 300) << QRect(100, 100, 400, 300);
    // On the 1000 x 800 area of keepOnScreen, a 400 wide frame at x 900 would end at 1300, so it
    // moves to 1000 - 400 = 600. Likewise, y 700 with height 300 moves up to 800 - 300 = 500.
    QTest::newRow("off the right edge") << QRect(900, 100, 400, 300) << QRect(600, 100, 400, 300);
    QTest::newRow("off the bottom") << QRect(100, 700, 400, 300) << QRect(100, 500, 400, 300);
    QTest::newRow("off above and left") << QRect(-50, -20, 400, 300) << QRect(0, 0, 400, 300);
    // A frame larger than the area keeps its size and is pinned to the area's top-left corner.
    QTest::newRow("larger than the screen") << QRect(300, 300, 1200, 900) << QRect(0, 0, 1200, 900);
}

void FitCommandsTest::keepOnScreen()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, expected);
    // The leading :: reaches the free function, since this slot has the same name.
    QCOMPARE(::keepOnScreen(frame, QRect(0, 0, 1000, 800)), expected);
}

void FitCommandsTest::tallReportScrollsOnlyDown()
{
    MainWindow window;
    window.show();
    // Two hundred rows of five numbers at 12 significant digits give a wide table far taller than
    // any screen.
    QString report = QStringLiteral("<!DOCTYPE html><html><body><table>");
    for (int row = 0; row < 200; ++row)
        report += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                      .arg(row)
                      .arg(1000.0 / (row + 3), 0, 'g', 12)
                      .arg(std::exp(-0.01 * row), 0, 'g', 12)
                      .arg(std::sqrt(row + 0.5), 0, 'g', 12)
                      .arg(std::log(row + 2.0), 0, 'g', 12);
    report += QStringLiteral("</table></body></html>");
    QWebView view;
    view.setHtml(report, QUrl());
    // Calls the placement directly with a hand-made Report, relative to the main window's
    // position, instead of running a fit.
    placeResultsWindow(&view, Report{report, true}, window.pos(), &window);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QWebFrame* frame = view.page()->mainFrame();
    // A report that did not scroll vertically would prove nothing about the width, so scrolling is
    // required first.
    QVERIFY2(frame->scrollBarMaximum(Qt::Vertical) > 0, "the report fits the screen: no test of a tall one");
    // The width holds the vertical scroll bar beside the report's table.
    QCOMPARE(frame->scrollBarMaximum(Qt::Horizontal), 0);
}

void FitCommandsTest::bothFitsStandSideBySide()
{
    MainWindow window;
    window.show();
    type(window.table(), subject1);
    TRIGGER_ACTION(window, "oneCompAction");
    // The second command must not replace the first window: both stay open.
    TRIGGER_ACTION(window, "twoCompAction");
    QCOMPARE(resultsWindows().size(), 2);
    // The clipboard holds the later, double-exponential report, which contains "Residual sum".
    QVERIFY(QGuiApplication::clipboard()->mimeData()->html().contains("Residual sum"));
}

void FitCommandsTest::emptySheetShowsNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("timeOnly");
    QTest::newRow("single, empty") << "oneCompAction" << false;
    QTest::newRow("double, empty") << "twoCompAction" << false;
    QTest::newRow("single, time without concentration") << "oneCompAction" << true;
    QTest::newRow("double, time without concentration") << "twoCompAction" << true;
}

void FitCommandsTest::emptySheetShowsNothing()
{
    QFETCH(QString, command);
    QFETCH(bool, timeOnly);
    MainWindow window;
    // The sheet is left empty, or holds only a time in row 0 with no concentration; the window is
    // never shown.
    if (timeOnly)
        window.table()->item(0, 0)->setText("1");
    const QString problem = triggerAction(window, command);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // No window opens, and the clipboard still holds init's marker, so no message was copied
    // either.
    QVERIFY(resultsWindows().isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
}

void FitCommandsTest::gapRowIsSkipped()
{
    MainWindow window;
    // Row 2 is blank in both columns.
    type(window.table(), {{"1", "9"}, {"2", "8"}, {"", ""}, {"4", "6"}, {"5", "5"}});
    TRIGGER_ACTION(window, "oneCompAction");
    const QString report = QGuiApplication::clipboard()->mimeData()->html();
    // The X row lists 1, 2, 4, 5: the blank row is dropped, neither read as zero nor ending the
    // data.
    QVERIFY(report.contains("<td><b>X</b></td></br><td>1</td><td>2</td><td>4</td><td>5</td></br>"));
}

void FitCommandsTest::messageIsShownLikeAReport()
{
    MainWindow window;
    type(window.table(), {{"1", "9"}, {"2", "8"}, {"3", "6"}, {"4", "5"}});
    TRIGGER_ACTION(window, "twoCompAction");
    const QList<QWebView*> views = resultsWindows();
    QCOMPARE(views.size(), 1);
    // Four samples under the double model give this message.
    const QString message = "Cannot fit using double exponential model using less than five entries";
    // The message takes the same path as a report: one window, and the same text as HTML, as plain
    // text and on the page.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->html(), message);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->text(), message);
    QCOMPARE(views.first()->page()->mainFrame()->toPlainText(), message);
}

void FitCommandsTest::titleFollowsTheOpenedFile()
{
    MainWindow window;
    type(window.table(), subject1);
    // Deletes earlier results windows so exactly one new window is expected. It returns the
    // problem text, the title, or a marker string when the count is not one, so a failed QCOMPARE
    // shows which case happened.
    const auto titleAfterFit = [&window] {
        for (QWebView* view : resultsWindows())
            delete view;
        const QString problem = triggerAction(window, QStringLiteral("oneCompAction"));
        const QList<QWebView*> views = resultsWindows();
        return !problem.isEmpty() ? problem : views.size() == 1 ? views.first()->windowTitle() : "no single window";
    };
    const auto open = [&window](const QString& path) {
        // The path is handed to FileDialog before the action, so the open command receives it
        // without a user. An empty path is used below for a cancel.
        FileDialog::setNextOpenFileName(path);
        ModalCloser closer; // the options dialog and any message box
        return triggerAction(window, QStringLiteral("openAction"));
    };
    QTemporaryDir folder;
    // The title stays the default until a readable file is opened. After that, a cancel or a
    // failed open keeps the last file's name.
    QCOMPARE(titleAfterFit(), QStringLiteral("Resultados"));
    QCOMPARE(open(QString()), QString()); // cancelled
    QCOMPARE(titleAfterFit(), QStringLiteral("Resultados"));
    QCOMPARE(open(folder.filePath("missing.csv")), QString()); // unreadable
    QCOMPARE(titleAfterFit(), QStringLiteral("Resultados"));
    QCOMPARE(open(writeFile(folder.filePath("study1.csv"), "0.5,12\n1,9\n2,7\n")), QString());
    QCOMPARE(titleAfterFit(), QStringLiteral("study1.csv"));
    QCOMPARE(open(QString()), QString());
    QCOMPARE(titleAfterFit(), QStringLiteral("study1.csv")); // the imported table is still there
    QCOMPARE(open(folder.filePath("missing.csv")), QString());
    QCOMPARE(titleAfterFit(), QStringLiteral("study1.csv"));
}

void FitCommandsTest::closedResultsWindowIsDeleted()
{
    MainWindow window;
    type(window.table(), subject1);
    TRIGGER_ACTION(window, "oneCompAction");
    // QPointer turns null when the widget is destroyed. QTRY_VERIFY keeps processing events until
    // then or until it times out, so the deletion may come after close returns.
    QPointer<QWebView> view = resultsWindows().first();
    view->close();
    QTRY_VERIFY(view.isNull());
}

void FitCommandsTest::reportsRunNoScript()
{
    // A module's own text is shown as it is, but its script does not run; a failure message
    // naming a path is shown as text.
    QTemporaryDir parent;
    // A directory name made of markup. If a failure message naming this path were inserted as
    // HTML, the onerror handler would set the title.
    const QString hostile = parent.filePath("<img src=x onerror=document.title='ran'>");
    QVERIFY(QDir().mkpath(hostile));
    // The module defines only doubleExpFit, whose page holds an inline script and an onerror
    // handler. The single model's function is absent, which produces the failure text checked at
    // the end.
    writeFile(hostile + "/fit.py",
              "def doubleExpFit(*args):\n"
              "    return \"<body><script>document.title='ran'</script>"
              "<img src=x onerror=\\\"document.title='ran'\\\"></body>\"\n");
    QVERIFY(QDir::setCurrent(hostile));
    MainWindow window;
    // forgetModule is called on both sides of the directory change, so the fit module used in one
    // directory is not reused in the other.
    window.fitter()->pythonInterpreter().forgetModule("fit");
    type(window.table(), subject1);
    TRIGGER_ACTION(window, "oneCompAction");
    TRIGGER_ACTION(window, "twoCompAction");
    // Switched back before any check can return early, so a failing check still leaves later tests
    // in the empty directory.
    QVERIFY(QDir::setCurrent(workingDirectory.path()));
    window.fitter()->pythonInterpreter().forgetModule("fit");

    const QList<QWebView*> views = resultsWindows();
    QCOMPARE(views.size(), 2);
    for (QWebView* view : views) {
        // Script is off in every view, and no title was set to "ran".
        QVERIFY(!view->settings()->testAttribute(QWebSettings::JavascriptEnabled));
        QVERIFY2(view->title() != "ran", qPrintable(view->page()->mainFrame()->toHtml()));
    }
    // Joining both pages' text finds the failure whatever order the two windows come in.
    const QString failure = views[0]->page()->mainFrame()->toPlainText() + views[1]->page()->mainFrame()->toPlainText();
    QVERIFY2(failure.contains("<img src=x onerror=document.title='ran'>/fit.py) has no function 'LM1COMP'"),
             qPrintable(failure));
}

void FitCommandsTest::busyCursorWhileTheCommandWorks()
{
    MainWindow window;
    type(window.table(), subject1);
    // Created before the commands so its filter sees both windows' Show events.
    CursorAtShow seen;
    TRIGGER_ACTION(window, "oneCompAction");
    TRIGGER_ACTION(window, "twoCompAction");
    // Both windows were shown while the wait cursor was still overridden.
    QCOMPARE(seen.shapes, (QList<int>{Qt::WaitCursor, Qt::WaitCursor}));
    QVERIFY(!QApplication::overrideCursor()); // and gone when the command is done
}

namespace {

// The sheet of a shown main window, focused for its keys.
SpreadSheetWidget* focusedSheet(MainWindow& window)
{
    // Returns null if the window never becomes active or the table is not a SpreadSheetWidget;
    // every caller checks the result with QVERIFY.
    window.show();
    if (!QTest::qWaitForWindowActive(&window))
        return nullptr;
    auto* sheet = qobject_cast<SpreadSheetWidget*>(window.table());
    if (sheet)
        sheet->setFocus();
    return sheet;
}

void selectCell(QTableWidget* sheet, int row, int column)
{
    // Clearing first leaves exactly one cell selected, so a paste starts there and the
    // multiple-selection refusal is not hit.
    sheet->clearSelection();
    sheet->setRangeSelected(QTableWidgetSelectionRange(row, column, row, column), true);
}

} // namespace

void FitCommandsTest::pastedSpreadsheetBlockReachesTheFit()
{
    MainWindow window;
    SpreadSheetWidget* sheet = focusedSheet(window);
    QVERIFY(sheet);
    // The sheet starts with 50 rows, fewer than the 80 lines pasted, so the paste must grow it.
    QCOMPARE(sheet->rowCount(), 50);
    // 80 samples as a spreadsheet puts them on the clipboard, pasted at row 1, column 0.
    QString text;
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("%1\t%2\r\n").arg(0.25 * (i + 1)).arg(10 * std::exp(-0.05 * 0.25 * (i + 1)));
    QGuiApplication::clipboard()->setText(text);
    sheet->item(0, 0)->setText("kept");
    selectCell(sheet, 1, 0);
    QTest::keySequence(sheet, QKeySequence::Paste);
    // Pasting 80 lines from row 1 ends at row 80, giving 81 rows.
    QCOMPARE(sheet->rowCount(), 81);
    QCOMPARE(sheet->item(0, 0)->text(), QStringLiteral("kept"));
    QCOMPARE(sheet->item(1, 0)->text(), QStringLiteral("0.25"));
    QCOMPARE(sheet->item(80, 0)->text(), QStringLiteral("20"));
    QVERIFY(sheet->item(80, 5)); // every cell of the grown sheet has an item

    // Emptying row 0 leaves exactly the 80 pasted samples for the fit.
    sheet->item(0, 0)->setText(QString());
    TRIGGER_ACTION(window, "oneCompAction");
    QCOMPARE(window.fitter()->estimatedConcentrations().size(), 80);
    // The fitted P2 equals the 0.05 in the exponent that generated the concentrations.
    QVERIFY(QGuiApplication::clipboard()->mimeData()->html().contains("<td><b>P2</b></td><td>0.05</td>"));

    // Two ranges refuse the paste with the warning.
    QGuiApplication::clipboard()->setText("1\t2\n");
    sheet->clearSelection();
    // Two separate single-cell ranges in column 3.
    sheet->setRangeSelected(QTableWidgetSelectionRange(0, 3, 0, 3), true);
    sheet->setRangeSelected(QTableWidgetSelectionRange(2, 3, 2, 3), true);
    QTest::keySequence(sheet, QKeySequence::Paste);
    // The refused paste leaves the first range's cell empty.
    QCOMPARE(sheet->item(0, 3)->text(), QString());
    QMessageBox* warning = sheet->findChild<QMessageBox*>();
    QVERIFY(warning);
    QCOMPARE(warning->text(), QStringLiteral("You cannot paste with multiple selections"));
    // Deleted so the warning does not stay as a child of the sheet.
    delete warning;
}

void FitCommandsTest::ownCopyPastesThroughItsBuffer()
{
    MainWindow window;
    SpreadSheetWidget* sheet = focusedSheet(window);
    QVERIFY(sheet);
    sheet->item(0, 0)->setText("0.5");
    sheet->item(0, 1)->setText("12");
    sheet->clearSelection();
    sheet->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 1), true);
    QTest::keySequence(sheet, QKeySequence::Copy);
    // Other programs get the block as text; the sheet pastes its own buffer.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("0.5\t12\n"));
    // Changing the source after copying shows that the paste uses the copied values, not the
    // cell's current text.
    sheet->item(0, 1)->setText("changed");
    selectCell(sheet, 3, 0);
    QTest::keySequence(sheet, QKeySequence::Paste);
    QCOMPARE(sheet->item(3, 0)->text(), QStringLiteral("0.5"));
    QCOMPARE(sheet->item(3, 1)->text(), QStringLiteral("12"));
    // copiedCells is the sheet's own buffer: one row of two cells.
    QCOMPARE(sheet->copiedCells(), (QVector<QStringList>{{"0.5", "12"}}));
    // A single cell "0,5" as text would split at its comma; the buffer keeps it one cell.
    sheet->item(5, 0)->setText("0,5");
    selectCell(sheet, 5, 0);
    QTest::keySequence(sheet, QKeySequence::Copy);
    selectCell(sheet, 6, 0);
    QTest::keySequence(sheet, QKeySequence::Paste);
    QCOMPARE(sheet->item(6, 0)->text(), QStringLiteral("0,5"));
    // The neighbouring column stays empty, so the comma did not split the value.
    QCOMPARE(sheet->item(6, 1)->text(), QString());
    // Cut puts the block there too.
    selectCell(sheet, 3, 1);
    QTest::keySequence(sheet, QKeySequence::Cut);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12\n"));
    // Cut copies the one cell and empties it.
    QCOMPARE(sheet->item(3, 1)->text(), QString());
}

void FitCommandsTest::valueInAnOpenEditorReachesTheFit()
{
    MainWindow window;
    SpreadSheetWidget* sheet = focusedSheet(window);
    QVERIFY(sheet);
    // Rows 0 to 9 are set directly. Row 10 gets its time directly and its concentration through
    // the editor below.
    type(sheet, subject1.mid(0, 10));
    sheet->item(10, 0)->setText(subject1[10].first);
    sheet->setCurrentCell(10, 1);
    sheet->editItem(sheet->item(10, 1));
    // editItem opens a line editor with focus. The keys go to it, and its text is not yet
    // committed when the action runs.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, subject1[10].second); // typed, editor still open
    TRIGGER_ACTION(window, "twoCompAction");
    // All 11 samples reached the fitter, so the open editor's value was taken before the fit.
    QCOMPARE(window.fitter()->estimatedConcentrations().size(), 11);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->html().contains("<td><b>P1</b></td><td>2.02928</td>"));
    // The typed value is also in the cell after the command.
    QCOMPARE(sheet->item(10, 1)->text(), subject1[10].second);
}

void FitCommandsTest::europeanBlockWithItsHeaderFitsAsTyped()
{
    // As a spreadsheet with decimal commas copies the samples, with their column names.
    QString european = QStringLiteral("time\tconc\r\n");
    // Copies of each string have points replaced by commas, leaving subject1 unchanged.
    for (const auto& [time, concentration] : subject1)
        european += QString(time).replace('.', ',') + '\t' + QString(concentration).replace('.', ',') + "\r\n";
    // A second window with the samples typed in gives the report that the pasted block must match.
    MainWindow typed;
    type(typed.table(), subject1);
    TRIGGER_ACTION(typed, "twoCompAction");
    const QString typedReport = QGuiApplication::clipboard()->mimeData()->html();

    MainWindow window;
    SpreadSheetWidget* sheet = focusedSheet(window);
    QVERIFY(sheet);
    QGuiApplication::clipboard()->setText(european);
    selectCell(sheet, 0, 0);
    QTest::keySequence(sheet, QKeySequence::Paste);
    QCOMPARE(sheet->item(0, 0)->text(), QStringLiteral("0.25"));
    // The 11 samples fill rows 0 to 10, so row 11 stays empty.
    QCOMPARE(sheet->item(subject1.size(), 0)->text(), QString()); // the header took no row
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("The header line (time, conc) was not pasted. Decimal commas were read as points."));
    TRIGGER_ACTION(window, "twoCompAction");
    // The pasted block gives exactly the report of the typed one.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->html(), typedReport);
    QVERIFY(typedReport.contains("<td><b>P1</b></td><td>2.02928</td>"));
}

void FitCommandsTest::markedTextCellIsFittedAsZero()
{
    MainWindow window;
    SpreadSheetWidget* sheet = focusedSheet(window);
    QVERIFY(sheet);
    // Marking of text cells depends on this delegate being the sheet's item delegate.
    QVERIFY(qobject_cast<NumberCellDelegate*>(sheet->itemDelegate()));
    type(sheet, subject1);
    sheet->setCurrentCell(5, 5);
    sheet->item(0, 0)->setText("0");
    TRIGGER_ACTION(window, "oneCompAction");
    const QString withZero = QGuiApplication::clipboard()->mimeData()->html();
    // The ground colour of a cell holding a number, kept to compare against later.
    const QColor plain = cellGround(*sheet, 0, 0);
    sheet->item(0, 0)->setText("zero");
    // A non-numeric text gets the mark colour.
    QCOMPARE(cellGround(*sheet, 0, 0), NumberCellDelegate::markColour());
    TRIGGER_ACTION(window, "oneCompAction");
    // The report is unchanged from the one with "0", so the text cell was fitted as zero.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->html(), withZero);
    sheet->item(0, 0)->setText("0.25");
    // A number again restores the plain ground colour.
    QCOMPARE(cellGround(*sheet, 0, 0), plain);
}

// Expands to the test program's entry point for this class. The moc file included below supplies
// the Q_OBJECT code for the class declared in this file.
ZELKORA_TEST_MAIN(FitCommandsTest)
#include "tst_fitcommands.moc"
