#include "testsupport.h"

#include <QTemporaryDir>

namespace {

const QString probe = QStringLiteral(FITPROBE_PATH);

// Runs the probe in the folder with the environment given, waiting at most 60 s.
ProgramRun runProbe(const QString& folder, const QStringList& arguments, const QProcessEnvironment& environment)
{
    return runProgram(probe, arguments, folder, environment, 60000);
}

QString describe(const ProgramRun& run)
{
    return QStringLiteral("finished %1, exit %2, output: %3 errors: %4")
        .arg(run.finished)
        .arg(run.exitCode)
        .arg(run.output.left(500), run.errors.right(500));
}

const QByteArray markerModule = "import os\nopen(os.path.join(os.environ['MARKER_DIR'], __name__), 'w').close()\n";

QByteArray answeringModule(const char* value)
{
    return QByteArray("def LM1COMP(*args):\n    return [") + value
        + ", 1.0]\n"
          "def doubleExpFit(*args):\n    return ["
        + value + ", 1.0, 2.0, 0.5]\n";
}

} // namespace

// The fit module as a process meets it: where it is searched, what else becomes importable,
// and how the process ends whatever the module left behind; and the program's start with the
// settings file it finds.
class ProcessTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingElseFromTheWorkingDirectoryRuns();
    void workingDirectoryModuleWinsOverUserSitePackages_data();
    void workingDirectoryModuleWinsOverUserSitePackages();
    void fitsWorkAfterTheWorkingDirectoryWasRemoved();
    void processEndsWhateverTheModuleLeftRunning();
    void brokenStandardErrorDoesNotEndTheProcess();
    void programStartsWhateverItsSettingsFileHolds();

private:
    QProcessEnvironment environment;
    QTemporaryDir markers;
};

void ProcessTest::initTestCase()
{
    QVERIFY(QFileInfo(probe).isExecutable());
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MARKER_DIR", markers.path());
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    environment.remove("PYTHONPATH");
}

void ProcessTest::nothingElseFromTheWorkingDirectoryRuns()
{
    // Names that numpy, scipy or the standard library try to import and may not find.
    const QStringList planted{"pickle5", "sksparse",  "scikits", "backports_abc", "org",    "nt",
                              "_winapi", "numpy_ext", "mkl",     "cupy",          "psutil", "yaml"};
    QTemporaryDir folder;
    for (const QString& name : planted)
        writeFile(folder.filePath(name + ".py"), markerModule);
    const ProgramRun run = runProbe(folder.path(), {"fits"}, environment);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.output.contains("one: <!DOCTYPE html>") && run.output.contains("two: <!DOCTYPE html>"),
             qPrintable(describe(run)));
    const QStringList ran = QDir(markers.path()).entryList(QDir::Files);
    QVERIFY2(ran.isEmpty(), qPrintable("ran from the working directory: " + ran.join(", ")));
}

void ProcessTest::workingDirectoryModuleWinsOverUserSitePackages_data()
{
    QTest::addColumn<bool>("inWorkingDirectory");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fit.py in the working directory") << true << "<td><b>P1</b></td><td>222</td>";
    QTest::newRow("no fit.py there: the shipped module") << false << "one: <!DOCTYPE html>";
}

void ProcessTest::workingDirectoryModuleWinsOverUserSitePackages()
{
    QFETCH(bool, inWorkingDirectory);
    QFETCH(QString, expected);
    QTemporaryDir userBase;
    QTemporaryDir folder;
    writeFile(userBase.filePath(QStringLiteral("lib/python%1/site-packages/fit.py").arg(PYTHON_VERSION)),
              answeringModule("111"));
    if (inWorkingDirectory)
        writeFile(folder.filePath("fit.py"), answeringModule("222"));
    QProcessEnvironment withUserSite = environment;
    withUserSite.insert("PYTHONUSERBASE", userBase.path());
    const ProgramRun run = runProbe(folder.path(), {"fits"}, withUserSite);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.output.contains(expected), qPrintable(describe(run)));
    QVERIFY2(!run.output.contains("<td>111</td>"), qPrintable(describe(run)));
}

void ProcessTest::fitsWorkAfterTheWorkingDirectoryWasRemoved()
{
    QTemporaryDir parent;
    const QString gone = parent.filePath("gone");
    QVERIFY(QDir().mkpath(gone));
    QProcessEnvironment removing = environment;
    removing.insert("FITPROBE_REMOVE_WORKING_DIRECTORY", "1");
    const ProgramRun run = runProbe(gone, {"fits"}, removing);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.output.contains("one: <!DOCTYPE html>") && run.output.contains("two: <!DOCTYPE html>"),
             qPrintable(describe(run)));
}

void ProcessTest::processEndsWhateverTheModuleLeftRunning()
{
    QTemporaryDir folder;
    writeFile(folder.filePath("lingering.py"),
              "import threading, time\n"
              "def start(*args):\n"
              "    threading.Thread(target=lambda: time.sleep(3600)).start()\n"
              "    return [1.0]\n");
    const ProgramRun run = runProbe(folder.path(), {"call", "lingering", "start"}, environment);
    QVERIFY2(run.finished, "the process still ran 60 s after its end");
    QVERIFY2(run.exitCode == 0 && run.output.contains("values: 1"), qPrintable(describe(run)));
}

void ProcessTest::brokenStandardErrorDoesNotEndTheProcess()
{
    QTemporaryDir folder;
    writeFile(folder.filePath("noisy.py"),
              "import time\n"
              "def fail(*args):\n"
              "    time.sleep(0.5)  # the reader of the pipe has gone by now\n"
              "    raise ValueError('x' * 100000)\n");
    // head reads nothing and exits at once, so the probe's traceback meets a closed pipe.
    const ProgramRun shell
        = runProgram("bash", {"-c", "\"$0\" call noisy fail 2>&1 >/dev/null | head -c 0; exit ${PIPESTATUS[0]}", probe},
                     folder.path(), environment, 60000);
    QVERIFY(shell.finished);
    QCOMPARE(shell.exitCode, 0); // 141 is death by SIGPIPE
}

void ProcessTest::programStartsWhateverItsSettingsFileHolds()
{
    // A list of 2^31 - 1 strings to Qt's own settings decoder, which tries to allocate it.
    QTemporaryDir config;
    writeFile(config.filePath("Quorvel/Zelkora.conf"), "[General]\ndose=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
    QProcessEnvironment hostile = environment;
    hostile.insert("XDG_CONFIG_HOME", config.path());
    hostile.insert("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    QProcess program;
    program.setWorkingDirectory(folder.path());
    program.setProcessEnvironment(hostile);
    program.start(QStringLiteral(ZELKORA_PATH), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // The settings are read while the main window is built, before the event loop runs: a
    // program still running seconds later got past them.
    const bool ended = program.waitForFinished(3000);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(!ended,
             qPrintable(QStringLiteral("%1 at start: %2")
                            .arg(program.exitStatus() == QProcess::CrashExit ? "crashed" : "exited", errors)));
}

ZELKORA_CORE_TEST_MAIN(ProcessTest)
#include "tst_process.moc"
