#pragma once

// Helpers of the tests that show widgets: menus, modal windows and the test main.
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

// Triggers the window's action of this object name, as choosing it from its menu does.
// Returns why it could not (no such action, or disabled), empty when it was triggered.
inline QString triggerAction(QWidget& window, const QString& objectName)
{
    auto* action = window.findChild<QAction*>(objectName);
    if (!action)
        return QStringLiteral("no action named %1").arg(objectName);
    if (!action->isEnabled())
        return QStringLiteral("the action %1 is disabled").arg(objectName);
    action->trigger();
    return QString();
}

// Triggers an action by its object name and fails the test when that is not possible.
#define TRIGGER_ACTION(window, objectName)                                                                             \
    do {                                                                                                               \
        const QString triggerProblem = triggerAction((window), QStringLiteral(objectName));                            \
        QVERIFY2(triggerProblem.isEmpty(), qPrintable(triggerProblem));                                                \
    } while (false)

// The colour a shown table paints a cell's ground in, read near its right edge where short
// texts do not reach. The cell should be neither selected nor current.
inline QColor cellGround(QTableWidget& table, int row, int column)
{
    table.scrollTo(table.model()->index(row, column));
    const QRect cell = table.visualRect(table.model()->index(row, column));
    const QImage shot = table.viewport()->grab().toImage();
    return shot.pixelColor(cell.right() - 3, cell.center().y());
}

// The tooltip the table shows when the mouse rests on the cell; empty when it shows none.
inline QString cellToolTip(QTableWidget& table, int row, int column)
{
    // A tip hides only after a delay: one shown beforehand tells whether the cell showed its own.
    const QString none = QStringLiteral("<no tip of the cell>");
    table.scrollTo(table.model()->index(row, column));
    const QPoint at = table.visualRect(table.model()->index(row, column)).center();
    QToolTip::showText(table.viewport()->mapToGlobal(at), none, table.viewport());
    QHelpEvent help(QEvent::ToolTip, at, table.viewport()->mapToGlobal(at));
    QApplication::sendEvent(table.viewport(), &help);
    const QString shown = QToolTip::text();
    return shown == none ? QString() : shown;
}

// Closes every window that turns modal while it lives and records each one's class (and a
// message box's text).
class ModalCloser
{
public:
    ModalCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown << QString::fromLatin1(modal->metaObject()->className());
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    text = box->text();
                modal->close();
            }
        });
        timer.start(10);
    }
    QStringList shown;
    QString text; // the last message box's text

private:
    QTimer timer;
};

// Fails the running test and closes the modal window when one stays open for seconds: tests
// answer their dialogs at once, so a dialog nobody answers is a fault to report, not a
// reason to block until the test runner's watchdog.
class ModalWatchdog
{
public:
    ModalWatchdog()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { check(); });
        timer.start(100);
    }

private:
    void check()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != watched) {
            watched = modal;
            openFor.start();
            return;
        }
        if (watched && openFor.elapsed() > 5000) {
            const QByteArray what = "a " + QByteArray(watched->metaObject()->className()) + " titled '"
                + watched->windowTitle().toUtf8() + "' was left open for 5 s, unanswered";
            watched->close();
            watched = nullptr;
            QTest::qFail(what.constData(), __FILE__, __LINE__);
        }
    }

    QTimer timer;
    QPointer<QWidget> watched;
    QElapsedTimer openFor;
};

#define ZELKORA_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        IsolatedEnvironment environment;                                                                               \
        QApplication application(argc, argv);                                                                          \
        setZelkoraIdentity();                                                                                          \
        ModalWatchdog watchdog;                                                                                        \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
