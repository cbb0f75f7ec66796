/*
 * Qt Test checks of the main window as it is built. They cover the layout of its menus and
 * actions, its own slot list in the meta-object, its starting size and empty sheet, the about box,
 * and that Close ends the event loop while another top-level window is still open. They also cover
 * the fitter's starting values taken from settings, the clipboard keys on the sheet, and the icon
 * compared with the packaged image. init clears QSettings before each test, so a value one test
 * stores, such as the dose, cannot reach the next.
 */
#include "app/applicationicon.h"
#include "app/mainwindow.h"
#include "fitting/curvefitter.h"
#include "fitting/pythoninterpreter.h"
#include "guitestsupport.h"
#include "sheet/spreadsheetwidget.h"

#include <QAction>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void menusAndActionsInOrder();
    void slotsInMetaObjectOrder();
    void windowStartsWithEmptySheet();
    void aboutBoxTexts();
    void closeEndsTheEventLoop();
    void fitterStartsFromDefaultsAndStoredDose();
    void editingKeysWorkInTheWindow();
    void iconIsZelkoras();

private:
};

void MainWindowTest::init()
{
    // Qt Test runs init before every test function, so each window starts from an empty settings
    // store.
    QSettings().clear();
}

void MainWindowTest::menusAndActionsInOrder()
{
    MainWindow window;
    QStringList menus;
    QStringList actions;
    // Every menu bar entry must carry a menu, since menu() is used below without a null check.
    for (QAction* menuAction : window.menuBar()->actions()) {
        menus << menuAction->text();
        QStringList texts;
        for (QAction* action : menuAction->menu()->actions()) {
            texts << action->text();
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(action->isEnabled());
            QVERIFY(!action->isSeparator());
            // Actions are owned by the window itself, not by the menu that shows them.
            QCOMPARE(action->parent(), &window);
        }
        // Each menu's item texts are joined with commas, giving one string per menu to compare in
        // order.
        actions << texts.join(",");
    }
    QCOMPARE(menus, (QStringList{"&File", "&Fit", "&About"}));
    QCOMPARE(actions,
             (QStringList{"&Open,&Close", "&Single Exponential,&Double Exponential,&Insert Dose,&Plot,&Parameters",
                          "&About Zelkora"}));
}

void MainWindowTest::slotsInMetaObjectOrder()
{
    const QMetaObject& meta = MainWindow::staticMetaObject;
    QCOMPARE(QString(meta.className()), QStringLiteral("MainWindow"));
    QStringList names;
    // Starting at methodOffset skips the methods inherited from the base classes, so only
    // MainWindow's own methods are listed, in the order the class declares them.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        names << QString::fromLatin1(method.methodSignature());
    }
    QCOMPARE(names,
             (QStringList{"onFileOpen()", "on1CompFit()", "on2CompFit()", "onDoseSet()", "onPlot()", "onAbout()",
                          "onParameters()"}));
    // Equal counts mean MainWindow declares no properties of its own.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
}

void MainWindowTest::windowStartsWithEmptySheet()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.minimumSize(), QSize(800, 600));
    QVERIFY(window.width() >= 800 && window.height() >= 600);
    auto* sheet = qobject_cast<SpreadSheetWidget*>(window.centralWidget());
    QVERIFY(sheet);
    QCOMPARE(window.table(), sheet);
    QCOMPARE(sheet->rowCount(), 50);
    QCOMPARE(sheet->columnCount(), 10);
    QVERIFY(window.windowTitle().isEmpty());
    QVERIFY(!window.plotWindow());
    QVERIFY(!window.lastImport());
}

void MainWindowTest::aboutBoxTexts()
{
    MainWindow window;
    QString title, text;
    // The about box runs its own modal loop, which blocks TRIGGER_ACTION. This zero-delay timer
    // fires inside that loop, reads the box and closes it so the trigger returns. If no modal box
    // is active, title and text stay empty and the comparisons fail.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->close();
        }
    });
    TRIGGER_ACTION(window, "aboutAction");
    QCOMPARE(title, QStringLiteral("About Zelkora"));
    QCOMPARE(text, QStringLiteral("Pharmacokinetics fitting software developed by Pellimore "));
}

void MainWindowTest::closeEndsTheEventLoop()
{
    MainWindow window;
    window.show();
    QWidget results; // another top-level window stays open
    results.show();
    // Close is triggered only once exec below has started the loop.
    QTimer::singleShot(0, [&] { TRIGGER_ACTION(window, "closeAction"); });
    bool timedOut = false;
    // After 5 s the loop is ended with status 1, so a Close that fails to quit ends the test
    // instead of hanging it.
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    // The extra top-level window keeps Qt's quit-on-last-window-closed from explaining a return of
    // 0; only the close action can.
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!timedOut);
}

void MainWindowTest::fitterStartsFromDefaultsAndStoredDose()
{
    {
        MainWindow window;
        // With cleared settings, the dose reads -1 and the parameters take their defaults.
        QCOMPARE(window.fitter()->currentDose(), -1.0);
        QCOMPARE(window.fitter()->initialParameters(), (QVector<double>{1, 0.1, 1, 0.1}));
    }
    QSettings settings;
    settings.setValue("dose", 250.0);
    // P1 is stored too, yet the check below expects the defaults: only the dose is taken from
    // settings.
    settings.setValue("P1", 7.0);
    // sync writes the values out before the second window reads them.
    settings.sync();
    MainWindow window;
    QCOMPARE(window.fitter()->currentDose(), 250.0);
    QCOMPARE(window.fitter()->initialParameters(), (QVector<double>{1, 0.1, 1, 0.1}));
}

void MainWindowTest::editingKeysWorkInTheWindow()
{
    MainWindow window;
    window.show();
    // The window must be active for the key sequences to reach the sheet.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* sheet = qobject_cast<SpreadSheetWidget*>(window.table());
    QVERIFY(sheet);
    sheet->setFocus();
    sheet->item(0, 0)->setText("0.5");
    sheet->item(1, 0)->setText("1");
    const auto select = [sheet](int top, int left, int bottom, int right) {
        // The earlier selection is cleared first, so each call selects only its own range.
        sheet->clearSelection();
        sheet->setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    };
    select(0, 0, 1, 0);
    QTest::keySequence(sheet, QKeySequence::Copy);
    QCOMPARE(sheet->copiedCells(), (QVector<QStringList>{{"0.5"}, {"1"}}));
    select(4, 1, 4, 1);
    // Two rows were copied, so pasting at (4,1) fills (4,1) and (5,1); the second row's "1" lands
    // at (5,1).
    QTest::keySequence(sheet, QKeySequence::Paste);
    QCOMPARE(sheet->item(5, 1)->text(), QStringLiteral("1"));
    select(0, 0, 0, 0);
    QTest::keySequence(sheet, QKeySequence::Cut);
    QCOMPARE(sheet->item(0, 0)->text(), QString());
    // Cut empties the cell and replaces the copied cells with that cell alone.
    QCOMPARE(sheet->copiedCells(), (QVector<QStringList>{{"0.5"}}));
    select(5, 1, 5, 1);
    QTest::keyClick(sheet, Qt::Key_Delete);
    QCOMPARE(sheet->item(5, 1)->text(), QString());
}

void MainWindowTest::iconIsZelkoras()
{
    // The icon the menu entry shows, the one installed with the package.
    const QImage packaged(QStringLiteral(ZELKORA_TEST_DATA "/../../packaging/example.quorvel.Zelkora.png"));
    QVERIFY(!packaged.isNull());
    const QIcon icon = applicationIcon();
    QVERIFY(!icon.isNull());
    // Both images are converted to one pixel format, so only pixel values are compared, not how
    // they are stored.
    QCOMPARE(icon.pixmap(packaged.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             packaged.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

ZELKORA_TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
