/*
 * Runs the probe, the batch program and the program itself as child processes in temporary
 * folders, and judges each run by its exit, its standard output and standard error, and by marker
 * files. initTestCase prepares one base environment for all tests: MARKER_DIR names a shared
 * folder where planted Python code leaves an empty file when it runs, bytecode writing is off and
 * PYTHONPATH is removed. Each test copies that environment, adds the variables it examines, and
 * plants Python modules or a settings file before the run. A run counts only if it finished within
 * its time limit.
 */
#include "testsupport.h"

#include <QTemporaryDir>

namespace {

const QString probe = QStringLiteral(FITPROBE_PATH);

// Runs the probe in the folder with the environment given, waiting at most 60 s.
ProgramRun runProbe(const QString& folder, const QStringList& arguments, const QProcessEnvironment& environment)
{
    return runProgram(probe, arguments, folder, environment, 60000);
}

// Folds a run into one line for failure messages, keeping the first 500 characters of standard
// output and the last 500 of standard error, so the closing line of a long Python traceback, which
// names the exception, stays visible.
QString describe(const ProgramRun& run)
{
    return QStringLiteral("finished %1, exit %2, output: %3 errors: %4")
        .arg(run.finished)
        .arg(run.exitCode)
        .arg(run.output.left(500), run.errors.right(500));
}

// Python source that, on import, creates an empty file named after the module's own name in
// MARKER_DIR; a test lists that folder to learn which planted modules were imported.
const QByteArray markerModule = "import os\nopen(os.path.join(os.environ['MARKER_DIR'], __name__), 'w').close()\n";

QByteArray answeringModule(const char* value)
{
    // value is pasted into the Python source as it stands, so it may be a number or a name the
    // module defines: answeringModule("222") makes LM1COMP return [222, 1.0] and doubleExpFit
    // return [222, 1.0, 2.0, 0.5].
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
    void interpreterIsZelkorasOwn_data();
    void interpreterIsZelkorasOwn();
    void interpreterThatCannotStartIsAMessage();
    void pythonPathReachesTheModulesImports();
    void programStartsWhateverItsSettingsFileHolds();

private:
    QProcessEnvironment environment;
    // The folder MARKER_DIR names; it lives as long as the test object, so markers from every test
    // collect here and a test looking for one marker must first remove an older copy.
    QTemporaryDir markers;
};

void ProcessTest::initTestCase()
{
    QVERIFY(QFileInfo(probe).isExecutable());
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MARKER_DIR", markers.path());
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    // Without this, a PYTHONPATH from the surrounding shell could add modules to every run;
    // pythonPathReachesTheModulesImports sets its own on a copy.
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
    // 222 comes from the working folder's module and shows as the P1 cell of the result table; the
    // second row expects the shipped module's report instead.
    QTest::newRow("fit.py in the working directory") << true << "<td><b>P1</b></td><td>222</td>";
    QTest::newRow("no fit.py there: the shipped module") << false << "one: <!DOCTYPE html>";
}

void ProcessTest::workingDirectoryModuleWinsOverUserSitePackages()
{
    QFETCH(bool, inWorkingDirectory);
    QFETCH(QString, expected);
    QTemporaryDir userBase;
    QTemporaryDir folder;
    // Follows the POSIX layout of Python's user site-packages under PYTHONUSERBASE, so an
    // interpreter that searched the user site would find this module answering 111.
    writeFile(userBase.filePath(QStringLiteral("lib/python%1/site-packages/fit.py").arg(PYTHON_VERSION)),
              answeringModule("111"));
    if (inWorkingDirectory)
        writeFile(folder.filePath("fit.py"), answeringModule("222"));
    QProcessEnvironment withUserSite = environment;
    withUserSite.insert("PYTHONUSERBASE", userBase.path());
    const ProgramRun run = runProbe(folder.path(), {"fits"}, withUserSite);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.output.contains(expected), qPrintable(describe(run)));
    // Checked in both rows: the user site-packages is not searched even when the working folder
    // has no fit.py of its own.
    QVERIFY2(!run.output.contains("<td>111</td>"), qPrintable(describe(run)));
}

void ProcessTest::fitsWorkAfterTheWorkingDirectoryWasRemoved()
{
    QTemporaryDir parent;
    const QString gone = parent.filePath("gone");
    QVERIFY(QDir().mkpath(gone));
    QProcessEnvironment removing = environment;
    removing.insert("FITPROBE_REMOVE_WORKING_DIRECTORY", "1");
    // The working folder is made inside parent so that parent's cleanup removes whatever is left;
    // with the variable set, both fits must still finish with an HTML report each.
    const ProgramRun run = runProbe(gone, {"fits"}, removing);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.output.contains("one: <!DOCTYPE html>") && run.output.contains("two: <!DOCTYPE html>"),
             qPrintable(describe(run)));
}

void ProcessTest::processEndsWhateverTheModuleLeftRunning()
{
    QTemporaryDir folder;
    // The function starts a non-daemon thread that sleeps for an hour; a Python shutdown that
    // waited for such threads would keep the process past the 60 s limit of the run.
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
    // The half-second sleep lets head exit first, and the 100,000-character message gives the
    // traceback a large write into the already closed pipe.
    writeFile(folder.filePath("noisy.py"),
              "import time\n"
              "def fail(*args):\n"
              "    time.sleep(0.5)  # the reader of the pipe has gone by now\n"
              "    raise ValueError('x' * 100000)\n");
    // head reads nothing and exits at once, so the probe's traceback meets a closed pipe.
    const ProgramRun shell
        = runProgram("bash", {"-c", "\"$0\" call noisy fail 2>&1 >/dev/null | head -c 0; exit ${PIPESTATUS[0]}", probe},
                     folder.path(), environment, 60000);
    // $0 is the probe path passed after the script; 2>&1 >/dev/null sends only standard error into
    // the pipe, and PIPESTATUS[0] makes the shell exit with the probe's own status rather than
    // head's.
    QVERIFY(shell.finished);
    QCOMPARE(shell.exitCode, 0); // 141 is death by SIGPIPE
}

void ProcessTest::interpreterIsZelkorasOwn_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("variables"); // NAME=value, %V for the virtual environment's folder
    QTest::addColumn<QString>("expected");
    const QString batch = QStringLiteral(ZELKORA_BATCH_PATH);
    QTest::newRow("a virtual environment first on PATH")
        << probe << QStringList{"PATH=%V/bin:" + qEnvironmentVariable("PATH")} << "two: <!DOCTYPE html>";
    QTest::newRow("PYTHONHOME elsewhere") << probe << QStringList{"PYTHONHOME=/nonexistent"} << "two: <!DOCTYPE html>";
    QTest::newRow("PYTHONVERBOSE set") << probe << QStringList{"PYTHONVERBOSE=1"} << "two: <!DOCTYPE html>";
    QTest::newRow("PYTHONHOME of the virtual environment")
        << probe << QStringList{"PYTHONHOME=%V"} << "two: <!DOCTYPE html>";
    QTest::newRow("batch: a virtual environment first on PATH")
        << batch << QStringList{"PATH=%V/bin:" + qEnvironmentVariable("PATH")} << ",two_compartment,uniform,ok,6,";
    QTest::newRow("batch: PYTHONHOME elsewhere")
        << batch << QStringList{"PYTHONHOME=/nonexistent"} << ",two_compartment,uniform,ok,6,";
}

void ProcessTest::interpreterIsZelkorasOwn()
{
    QFETCH(QString, program);
    QFETCH(QStringList, variables);
    QFETCH(QString, expected);
    // A virtual environment of the system's Python without numpy, whose start-up file (.pth)
    // leaves a marker when Python runs it.
    QTemporaryDir venv;
    QFile::remove(markers.filePath("pth"));
    const ProgramRun made = runProgram(QStringLiteral(PYTHON_EXECUTABLE), {"-m", "venv", "--without-pip", venv.path()});
    QVERIFY2(made.finished && made.exitCode == 0, qPrintable(describe(made)));
    const QString sitePackages = venv.filePath(QStringLiteral("lib/python%1/site-packages").arg(PYTHON_VERSION));
    // Python's site module runs a .pth line that starts with import, so this marker appears only
    // if some interpreter processed this site-packages folder.
    writeFile(sitePackages + "/marker.pth",
              "import os; open(os.path.join(os.environ['MARKER_DIR'], 'pth'), 'w').close()\n");

    QTemporaryDir folder;
    writeFile(folder.filePath("study.csv"), "time,conc\n0.5,12\n1,9.1\n2,6.2\n4,3.7\n6,2.6\n8,1.9\n");
    QProcessEnvironment hostile = environment;
    for (const QString& variable : variables)
        hostile.insert(variable.section('=', 0, 0), variable.section('=', 1).replace("%V", venv.path()));
    const QStringList arguments = program == probe ? QStringList{"fits"} : QStringList{"--model", "two", "study.csv"};
    const ProgramRun run = runProgram(program, arguments, folder.path(), hostile, 60000);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.output.contains(expected), qPrintable(describe(run)));
    QVERIFY2(!QFileInfo::exists(markers.filePath("pth")), "the virtual environment's start-up file ran");
    // Standard error must stay empty as well, which catches PYTHONVERBOSE, since Python prints its
    // import trace there.
    QVERIFY2(run.errors.isEmpty(), qPrintable(describe(run)));
}

void ProcessTest::interpreterThatCannotStartIsAMessage()
{
    QProcessEnvironment homeless = environment;
    homeless.insert("FITPROBE_PYTHON_HOME", "/nonexistent");
    const ProgramRun run = runProbe(QDir::tempPath(), {"fits"}, homeless);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    const QString cause = QStringLiteral("The fit module 'fit' could not be loaded: Python %1.").arg(PYTHON_VERSION);
    // Both fits report the same cause after their labels, and the output names the standard
    // library folder that was not found; exit code 0 and empty standard error make a failed start
    // a message, not a crash.
    QVERIFY2(run.output.startsWith("one: " + cause) && run.output.contains("\ntwo: " + cause)
                 && run.output.contains("could not start: its standard library is not in /nonexistent/lib/python"),
             qPrintable(describe(run)));
    QVERIFY2(run.errors.isEmpty(), qPrintable(describe(run)));
}

void ProcessTest::pythonPathReachesTheModulesImports()
{
    QTemporaryDir library;
    QTemporaryDir folder;
    writeFile(library.filePath("zelkora_test_helper.py"), "VALUE = 333.0\n");
    // The helper exists only in the PYTHONPATH folder and VALUE is pasted as the returned value,
    // so a 333 cell shows the variable reached the interpreter importing fit.py, though
    // initTestCase removed it from the base environment.
    writeFile(folder.filePath("fit.py"), "from zelkora_test_helper import VALUE\n" + answeringModule("VALUE"));
    QProcessEnvironment withPath = environment;
    withPath.insert("PYTHONPATH", library.path());
    const ProgramRun run = runProbe(folder.path(), {"fits"}, withPath);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.output.contains("<td><b>P1</b></td><td>333</td>"), qPrintable(describe(run)));
}

void ProcessTest::programStartsWhateverItsSettingsFileHolds()
{
    // A list of 2^31 - 1 strings to Qt's own settings decoder, which tries to allocate it.
    QTemporaryDir config;
    writeFile(config.filePath("Quorvel/Zelkora.conf"), "[General]\ndose=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
    QProcessEnvironment hostile = environment;
    // Qt's settings on Linux are looked up under XDG_CONFIG_HOME, so the file written below config
    // is the one the program reads.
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
        // A program still running is killed so it does not outlive the test, then waited for until
        // it is reaped.
        program.kill();
        program.waitForFinished();
    }
    // Passing means the program was still running after 3 s; otherwise the message says whether it
    // crashed or exited and shows its standard error.
    QVERIFY2(!ended,
             qPrintable(QStringLiteral("%1 at start: %2")
                            .arg(program.exitStatus() == QProcess::CrashExit ? "crashed" : "exited", errors)));
}

ZELKORA_CORE_TEST_MAIN(ProcessTest)
#include "tst_process.moc"
