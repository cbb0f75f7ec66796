#pragma once

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtGlobal>
#include <cmath>

// Gives each test process its own empty settings store and runtime folder, so that tests
// never read or write the user's real settings.
class IsolatedEnvironment
{
public:
    IsolatedEnvironment()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
        const QString runtime = home.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    QString path() const { return home.path(); }

private:
    QTemporaryDir home;
};

inline void setZelkoraIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvel.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelkora"));
}

inline bool fuzzyCompare(double actual, double expected, double relativeTolerance)
{
    if (actual == expected)
        return true;
    return std::fabs(actual - expected) <= relativeTolerance * std::fabs(expected);
}

// Writes a file, creating its folder; returns the path.
inline QString writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(contents);
    return path;
}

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

// What a program that a test ran did.
struct ProgramRun
{
    bool finished = false; // false: still running at the time limit, and killed
    int exitCode = -1; // -1 after a crash
    QString output;
    QString errors;
};

// Runs the program in the folder and with the environment given (the test's own where they
// are empty), waiting at most timeoutMs.
inline ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder = QString(),
                             const QProcessEnvironment& environment = QProcessEnvironment(), int timeoutMs = 120000)
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    if (!run.finished)
        run.errors += QStringLiteral("\n%1 did not finish within %2 s").arg(program).arg(timeoutMs / 1000);
    return run;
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

#define ZELKORA_CORE_TEST_MAIN(TestObject)                                                                             \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        IsolatedEnvironment environment;                                                                               \
        QCoreApplication application(argc, argv);                                                                      \
        setZelkoraIdentity();                                                                                          \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
