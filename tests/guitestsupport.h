#pragma once

// Helpers of the tests that show widgets: menus, modal windows and the test main.
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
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
