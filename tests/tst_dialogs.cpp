/*
 * Drives the main window's dose and parameter dialogs through their real modal loops. answerDialog
 * schedules a zero-delay timer that, once a dialog is up, records its fields, labels, button and
 * grid layout, types into its fields and closes it. The test then triggers the window action that
 * opens that dialog. Each test starts from cleared settings and the C locale, and cleanup closes
 * any modal left open, so the values read back from QSettings and the fitter come only from the
 * dialog under test.
 */
#include "app/mainwindow.h"
#include "fitting/curvefitter.h"
#include "fitting/pythoninterpreter.h"
#include "guitestsupport.h"
#include "scriptedfit.h"

#include <QAction>
#include <QDialog>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

// How answerDialog ends the dialog: a button click, the Escape key, or close() as from the title
// bar.
enum class Close { Accept, Escape, TitleBar };

// Filled by the timer callback and read by the test after the action returns; the shared_ptr keeps
// it alive past answerDialog.
struct DialogSeen
{
    bool shown = false;
    bool modal = false;
    bool parentless = false;
    QStringList fieldTexts;
    QStringList labels;
    QString buttonText;
    QString layout; // "widget@row,column" in layout order
    // Starts true and is cleared by any field whose validator differs from the expected one.
    bool validatorsAsExpected = true;
};

// Answers the next modal dialog: records what it shows, types the given texts (an absent
// entry leaves that field as it is) and closes it the given way.
std::shared_ptr<DialogSeen> answerDialog(const QStringList& typed, Close close)
{
    auto seen = std::make_shared<DialogSeen>();
    // The zero-delay timer fires from the event loop that the opened modal dialog keeps running.
    // So answerDialog must be called before the action that opens the dialog. The lambda copies
    // seen, typed and close.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // If no modal dialog is active when the timer fires, shown stays false, which the tests
        // check.
        if (!dialog)
            return;
        seen->shown = true;
        seen->modal = dialog->isModal();
        seen->parentless = !dialog->parentWidget();
        // Only a QGridLayout is inspected; any other layout leaves every record empty.
        auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
        QList<QLineEdit*> fields;
        for (int i = 0; grid && i < grid->count(); ++i) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            QWidget* widget = grid->itemAt(i)->widget();
            QString kind = widget->metaObject()->className();
            if (auto* label = qobject_cast<QLabel*>(widget))
                seen->labels << label->text();
            if (auto* button = qobject_cast<QPushButton*>(widget))
                seen->buttonText = button->text();
            if (auto* field = qobject_cast<QLineEdit*>(widget))
                fields << field;
            // Each widget adds "ClassName@row,column " with a trailing space, so every expected
            // layout string ends in a space.
            seen->layout += QStringLiteral("%1@%2,%3 ").arg(kind).arg(row).arg(column);
        }
        for (int i = 0; i < fields.size(); ++i) {
            QLineEdit* field = fields[i];
            seen->fieldTexts << field->text();
            auto* validator = qobject_cast<const QDoubleValidator*>(field->validator());
            // Fails on a missing validator, on any validator that is not a QDoubleValidator, or on
            // one with other bounds or a decimals count other than 8.
            if (!validator || validator->bottom() != -99999999999.0 || validator->top() != 99999999999.0
                || validator->decimals() != 8)
                seen->validatorsAsExpected = false;
            // A null or absent entry keeps the field's shown text; a non-null entry clears the
            // field and is typed key by key, passing through its validator.
            if (i < typed.size() && !typed[i].isNull()) {
                field->clear();
                QTest::keyClicks(field, typed[i]);
            }
        }
        // Accept clicks the first QPushButton that findChild returns among the dialog's children.
        if (close == Close::Accept)
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        else if (close == Close::Escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
    });
    return seen;
}

} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void doseDialogFirstRun();
    void doseDialogShowsStoredValueRounded();
    void doseDialogAppliesHoweverClosed_data();
    void doseDialogAppliesHoweverClosed();
    void storedDoseReachesTheNextStart();
    void commaLocaleGivesZero();
    void parameterDialogFirstRun();
    void parameterValuesStoredAndHandedOver();
    void parametersNotReadAtStart();
    void nextFitStartsFromTheNewParameters();

private:
};

// Clearing the settings lets first-run tests see no stored dose or parameters. The C locale fixes
// the decimal point, which commaLocaleGivesZero overrides.
void DialogsTest::init()
{
    QSettings().clear();
    QLocale::setDefault(QLocale::c());
}

void DialogsTest::cleanup()
{
    // Closes any modal dialog left open by a failed check, so the next test's timer finds its own
    // dialog.
    while (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

void DialogsTest::doseDialogFirstRun()
{
    MainWindow window;
    // The dose is −1 before any dialog and 0 after an empty field is accepted; that 0 is also
    // stored.
    QCOMPARE(window.fitter()->currentDose(), -1.0);
    auto seen = answerDialog({}, Close::Accept);
    TRIGGER_ACTION(window, "doseAction");
    QVERIFY(seen->shown && seen->modal && seen->parentless);
    QCOMPARE(seen->fieldTexts, QStringList{""});
    QCOMPARE(seen->labels, QStringList{"Dose"});
    QCOMPARE(seen->buttonText, QStringLiteral("Accept"));
    QCOMPARE(seen->layout, QStringLiteral("QLabel@0,0 QLineEdit@1,0 QPushButton@2,0 "));
    QVERIFY(seen->validatorsAsExpected);
    QCOMPARE(window.fitter()->currentDose(), 0.0);
    const QVariant stored = QSettings().value("dose");
    QCOMPARE(stored.toDouble(), 0.0);
    QVERIFY(stored.isValid());
}

void DialogsTest::doseDialogShowsStoredValueRounded()
{
    // 123.456789 is shown as 123.457, and accepting writes the rounded value to both the settings
    // and the fitter.
    QSettings().setValue("dose", 123.456789);
    MainWindow window;
    auto seen = answerDialog({}, Close::Accept);
    TRIGGER_ACTION(window, "doseAction");
    QCOMPARE(seen->fieldTexts, QStringList{"123.457"});
    QCOMPARE(QSettings().value("dose").toDouble(), 123.457);
    QCOMPARE(window.fitter()->currentDose(), 123.457);
}

void DialogsTest::doseDialogAppliesHoweverClosed_data()
{
    QTest::addColumn<int>("close");
    QTest::newRow("Accept") << int(Close::Accept);
    QTest::newRow("Escape") << int(Close::Escape);
    QTest::newRow("title bar") << int(Close::TitleBar);
}

// The typed 250.5 must take effect whether the dialog is accepted, escaped or closed.
void DialogsTest::doseDialogAppliesHoweverClosed()
{
    QFETCH(int, close);
    MainWindow window;
    auto seen = answerDialog({"250.5"}, Close(close));
    TRIGGER_ACTION(window, "doseAction");
    QVERIFY(seen->shown);
    QCOMPARE(window.fitter()->currentDose(), 250.5);
    QCOMPARE(QSettings().value("dose").toDouble(), 250.5);
}

void DialogsTest::storedDoseReachesTheNextStart()
{
    {
        // This window is destroyed at the end of its scope before the next is built, so the dose
        // can reach the restarted window only through QSettings.
        MainWindow window;
        answerDialog({"250"}, Close::Accept);
        TRIGGER_ACTION(window, "doseAction");
    }
    MainWindow restarted;
    QCOMPARE(restarted.fitter()->currentDose(), 250.0);
}

void DialogsTest::commaLocaleGivesZero()
{
    // Under the German locale "2,5" does not become 2.5; both the fitter and the settings get 0.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    MainWindow window;
    auto seen = answerDialog({"2,5"}, Close::Accept);
    TRIGGER_ACTION(window, "doseAction");
    QVERIFY(seen->shown);
    QCOMPARE(window.fitter()->currentDose(), 0.0);
    QCOMPARE(QSettings().value("dose").toDouble(), 0.0);
}

void DialogsTest::parameterDialogFirstRun()
{
    MainWindow window;
    auto seen = answerDialog({}, Close::Escape);
    TRIGGER_ACTION(window, "parametersAction");
    QVERIFY(seen->shown && seen->modal && seen->parentless && seen->validatorsAsExpected);
    QCOMPARE(seen->fieldTexts, (QStringList{"", "", "", ""}));
    QCOMPARE(seen->labels, (QStringList{"P1", "P2", "P3", "P4"}));
    QCOMPARE(seen->layout,
             QStringLiteral("QLabel@0,0 QLineEdit@0,1 QLabel@1,0 QLineEdit@1,1 QLabel@2,0 "
                            "QLineEdit@2,1 QLabel@3,0 QLineEdit@3,1 QPushButton@4,0 "));
    // Escaping the untouched dialog still sets all four starting values to 0 and stores each of
    // them.
    QCOMPARE(window.fitter()->initialParameters(), (QVector<double>{0, 0, 0, 0}));
    QSettings settings;
    for (const char* key : {"P1", "P2", "P3", "P4"})
        QVERIFY(settings.value(key).isValid() && settings.value(key).toDouble() == 0.0);
}

void DialogsTest::parameterValuesStoredAndHandedOver()
{
    QSettings settings;
    settings.setValue("P1", 3.0);
    settings.setValue("P2", 1.23456789);
    settings.setValue("P3", 0.5);
    settings.setValue("P4", 0.05);
    MainWindow window;
    auto seen = answerDialog({QString(), QString(), "0.75"}, Close::Accept); // only P3 changes
    TRIGGER_ACTION(window, "parametersAction");
    // The stored 1.23456789 is shown as 1.23457 and, though not retyped, is written back rounded.
    QCOMPARE(seen->fieldTexts, (QStringList{"3", "1.23457", "0.5", "0.05"}));
    QCOMPARE(window.fitter()->initialParameters(), (QVector<double>{3, 1.23457, 0.75, 0.05}));
    QCOMPARE(settings.value("P2").toDouble(), 1.23457);
    QCOMPARE(settings.value("P3").toDouble(), 0.75);
}

void DialogsTest::parametersNotReadAtStart()
{
    QSettings settings;
    for (const char* key : {"P1", "P2", "P3", "P4"})
        settings.setValue(key, 9.0);
    MainWindow window;
    // Stored values of 9 are not read at start; the fitter begins at 1, 0.1, 1, 0.1 until the
    // dialog is used.
    QCOMPARE(window.fitter()->initialParameters(), (QVector<double>{1, 0.1, 1, 0.1}));
}

void DialogsTest::nextFitStartsFromTheNewParameters()
{
    ScriptedFit script;
    script.answerValues({2, 1, 1, 0.1});
    MainWindow window;
    // Five rows of rising times and falling concentrations give the fits data to work on.
    for (int r = 0; r < 5; ++r) {
        window.table()->item(r, 0)->setText(QString::number(r + 1));
        window.table()->item(r, 1)->setText(QString::number(10 - r));
    }
    answerDialog({"5", "2", "0.5", "0.05"}, Close::Accept);
    TRIGGER_ACTION(window, "parametersAction");
    TRIGGER_ACTION(window, "oneCompAction"); // does not touch the starting values
    TRIGGER_ACTION(window, "twoCompAction");
    // Arguments 2..5 of doubleExpFit carry the four starting values, which must equal those typed
    // even after the one-compartment fit ran in between.
    const QJsonArray arguments = script.lastArguments();
    QCOMPARE(script.lastFunction(), QStringLiteral("doubleExpFit"));
    QCOMPARE((QVector<double>{arguments[2].toDouble(), arguments[3].toDouble(), arguments[4].toDouble(),
                              arguments[5].toDouble()}),
             (QVector<double>{5, 2, 0.5, 0.05}));
    // Deletes any QWebView top-level window opened besides the main window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != &window && widget->isWindow() && widget->inherits("QWebView"))
            delete widget;
}

ZELKORA_TEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
