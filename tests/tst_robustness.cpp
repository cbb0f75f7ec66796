// Hostile fit modules, messy data and foreign settings: Zelkora keeps running, keeps the
// user's sheet, reports what happened, and the next good fit works.
#include "app/mainwindow.h"
#include "fitting/curvefitter.h"
#include "fitting/pythoninterpreter.h"
#include "guitestsupport.h"
#include "scriptedfit.h"

#include "sheet/filedialog.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QWebView>

namespace {

QStringList sheetTexts(QTableWidget* table)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            texts << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("<none>"));
    return texts;
}

// Runs a fit command and returns the report it showed and copied ("<none>" when nothing),
// or why the command could not be run.
QString fitReport(MainWindow& window, const QString& command)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("<none>"));
    const QString problem = triggerAction(window, command);
    if (!problem.isEmpty())
        return problem;
    // Deletes each web view the command opened, so report windows do not pile up across rows.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QWebView*>(widget))
            delete widget;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // HTML is preferred, so a document report comes back as markup and a plain message as text.
    return data->hasHtml() ? data->html() : data->text();
}

// The settings file of the program, as the test's environment places it.
QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Quorvel/Zelkora.conf");
}

// Anchored at the start: the report must be an HTML document.
const QString reportStart = QStringLiteral("^<!DOCTYPE html>");

// A report holding the given markup somewhere after its start.
QString reportWith(const QString& pattern)
{
    // (?s) lets . match newlines, so the given markup may appear on any later line.
    return QStringLiteral("(?s)^<!DOCTYPE html>.*") + pattern;
}

} // namespace

class RobustnessTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostileModules_data();
    void hostileModules();
    void messyData_data();
    void messyData();
    void storedSettingsFiles_data();
    void storedSettingsFiles();

private:
    // Created once for the whole case and reused as the good module after each hostile row.
    std::unique_ptr<ScriptedFit> goodModule;
    std::unique_ptr<MainWindow> window;
};

void RobustnessTest::initTestCase()
{
    goodModule = std::make_unique<ScriptedFit>();
}

void RobustnessTest::init()
{
    // Removing the file first makes each window start from defaults, not from what an earlier row
    // stored.
    QFile::remove(settingsFile());
    window = std::make_unique<MainWindow>();
}

void RobustnessTest::cleanup()
{
    window.reset();
    QFile::remove(settingsFile()); // Qt's own QSettings would decode what a hostile file holds
    // Closes any dialog a failed row left open, so the next row's modal lookups find only their
    // own dialogs.
    while (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

void RobustnessTest::hostileModules_data()
{
    QTest::addColumn<QByteArray>("body"); // returned by both callables: `def answer(): ...`
    QTest::addColumn<QString>("oneCompartment"); // pattern of the report
    QTest::addColumn<QString>("twoCompartments");
    // A whole-text match: the report must be exactly the no-convergence text.
    const QString unreachable = QStringLiteral("^Convergence unreacheable$");
    // The one-compartment report prints NaN and the infinities as they come, while the
    // two-compartment fit refuses them.
    QTest::newRow("nan and infinities") << QByteArray("    return [float('nan'), float('inf'), -float('inf'), 1.0]")
                                        << reportWith(
                                               "<td><b>P1</b></td><td>nan</td></tr><td><b>P2</b></td><td>inf</td>")
                                        << unreachable;
    QTest::newRow("infinite but positive")
        << QByteArray("    return [float('inf'), 1.0, 1.0, 0.1]") << reportWith("<td><b>P1</b></td><td>inf</td>")
        << reportWith("<td><b>P1</b></td><td>inf</td>");
    // Only the leading two or four items are used, so the reports show the first values of the
    // million-item list.
    QTest::newRow("a million items") << QByteArray("    return [2.0, 0.5, 1.0, 0.1] * 250000")
                                     << reportWith("<td><b>P2</b></td><td>0.5</td>")
                                     << reportWith("<td><b>P4</b></td><td>0.1</td>");
    // Nested lists do not convert to numbers: the one-compartment report shows −1 for P1, and the
    // two-compartment report shows the fixed text.
    QTest::newRow("nested lists") << QByteArray("    return [[1.0, 2.0], [3.0], [4.0], [5.0]]")
                                  << reportWith("<td><b>P1</b></td><td>-1</td>") << unreachable;
    // A returned string becomes the two-compartment report itself, however long it is, while the
    // one-compartment report replaces it.
    QTest::newRow("1 MB string") << QByteArray("    return 'x' * 1000000") << unreachable << "^x+$";
    // Bytes that are not valid UTF-8 still reach the report as text, and a lone surrogate becomes
    // "?", as the patterns show.
    QTest::newRow("non-UTF-8 bytes") << QByteArray("    return b'\\xff\\xfe not text'") << unreachable
                                     << QString::fromUtf8("^ÿþ not text$");
    QTest::newRow("lone surrogate") << QByteArray("    return 'bad \\udcff text'") << unreachable
                                    << QStringLiteral("^bad \\? text$");
    QTest::newRow("float conversion raises")
        << QByteArray("    class Bad:\n        def __float__(self): raise ValueError('no')\n"
                      "    return [Bad(), Bad(), Bad(), Bad()]")
        << reportWith("<td><b>P1</b></td><td>-1</td>") << unreachable;
    // When str() of the exception itself raises, the message falls back to a placeholder, which
    // the report escapes.
    QTest::newRow("exception with broken __str__")
        << QByteArray("    class Broken(Exception):\n        def __str__(self): raise RuntimeError('x')\n"
                      "    raise Broken()")
        << "raised Broken: &lt;exception str\\(\\) failed&gt;$"
        << "raised Broken: &lt;exception str\\(\\) failed&gt;$";
    QTest::newRow("prints to stdout") << QByteArray(
        "    print('fitting...', flush=True)\n    return [2.0, 0.5, 1.0, 0.1]")
                                      << reportStart << reportStart;
    // sys.exit raises SystemExit, which is reported like any other exception instead of ending the
    // program.
    QTest::newRow("sys.exit(3)") << QByteArray("    import sys\n    sys.exit(3)") << "raised SystemExit: 3$"
                                 << "raised SystemExit: 3$";
    // Deleting sys.path inside the call must not stop the report.
    QTest::newRow("deletes sys.path") << QByteArray("    import sys\n    del sys.path\n    return [2.0, 0.5, 1.0, 0.1]")
                                      << reportStart << reportStart;
    // The command waits for a slow module however long it takes: no timeout cuts it off.
    QTest::newRow("takes its time") << QByteArray(
        "    import time\n    time.sleep(0.3)\n    return [2.0, 0.5, 1.0, 0.1]")
                                    << reportStart << reportStart;
}

void RobustnessTest::hostileModules()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, oneCompartment);
    QFETCH(QString, twoCompartments);
    // Both callables share one body, so the two models receive the same hostile answer from a
    // module in its own directory.
    QTemporaryDir hostile;
    writeFile(hostile.filePath("fit.py"),
              "def answer():\n" + body
                  + "\n\ndef LM1COMP(*args):\n    return answer()\n\n"
                    "def doubleExpFit(*args):\n    return answer()\n");
    QVERIFY(QDir::setCurrent(hostile.path()));
    PythonInterpreter& python = window->fitter()->pythonInterpreter();
    // Forgetting the cached module makes the next fit import the hostile file from the new current
    // directory.
    python.forgetModule("fit");

    QTableWidget* sheet = window->table();
    const QStringList samples{"1", "9", "2", "7", "3", "5", "4", "4", "6", "3"};
    // The ten texts fill columns 0 and 1 of rows 0–4 as (time, concentration) pairs: (1, 9), (2,
    // 7), (3, 5), (4, 4) and (6, 3).
    for (int i = 0; i < samples.size(); ++i)
        sheet->item(i / 2, i % 2)->setText(samples[i]);
    const QStringList before = sheetTexts(sheet);

    const QString one = fitReport(*window, "oneCompAction");
    QVERIFY2(one.contains(QRegularExpression(oneCompartment)), qPrintable(one.left(300)));
    const QString two = fitReport(*window, "twoCompAction");
    QVERIFY2(two.contains(QRegularExpression(twoCompartments)), qPrintable(two.left(300)));
    // The table pointer must be unchanged, so a fit never replaces the sheet.
    QCOMPARE(window->table(), sheet);
    QCOMPARE(sheetTexts(sheet), before);

    // The next good fit works.
    QVERIFY(QDir::setCurrent(goodModule->path()));
    python.forgetModule("fit");
    goodModule->answerValues({10, 1.5, 5, 0.2});
    QVERIFY(fitReport(*window, "twoCompAction").contains("<td><b>P3</b></td><td>5</td>"));
}

void RobustnessTest::messyData_data()
{
    QTest::addColumn<QStringList>("rows"); // "time;concentration"
    QTest::addColumn<QString>("oneCompartment");
    QTest::addColumn<QString>("twoCompartments");
    // Alternatives in the pattern accept either a report or a no-fit message for these data.
    QTest::newRow("zero concentration") << QString("0.5;12|1;9|2;0|4;5|8;3").split('|') << reportStart
                                        << "^(<!DOCTYPE html>|No two-compartment fit)";
    QTest::newRow("negative concentration")
        << QString("0.5;12|1;-9|2;7|4;5|8;3").split('|') << reportStart << "^(<!DOCTYPE html>|No two-compartment fit)";
    // NaN or infinity read from text gives no convergence for one compartment and a named message
    // for two.
    QTest::newRow("nan text") << QString("0.5;12|1;nan|2;7|4;5|8;3").split('|') << "^Convergence unreacheable$"
                              << "^The samples hold a value that is not a finite number\\.$";
    QTest::newRow("inf text") << QString("0.5;12|1;inf|2;7|4;5|8;3").split('|') << "^Convergence unreacheable$"
                              << "^The samples hold a value that is not a finite number\\.$";
    // Extreme magnitudes make the two-compartment fit diverge, which is reported with its own
    // message.
    QTest::newRow("1e308 and 1e-308") << QString("0.5;1e308|1;1e-308|2;7|4;5|8;3").split('|')
                                      << "^Convergence unreacheable$"
                                      << "^The two-compartment fit diverged: a parameter grew without bound\\.$";
    QTest::newRow("single sample") << QStringList{"1;5"} << "^Convergence unreacheable$"
                                   << "^Cannot fit using double exponential model using less than five entries$";
    const QString sameTime = QStringLiteral("^All samples were taken at the same time; no rate can be fitted\\.$");
    // Equal times leave no rate to fit; only the two-compartment path names that cause.
    QTest::newRow("all times equal") << QString("2;12|2;9|2;7|2;5|2;3").split('|') << "^Convergence unreacheable$"
                                     << sameTime;
    // Times stay in file order, so the second trapezoid runs backwards: (3 + 5) / 2 · (4 − 8) =
    // −16, hence the minus sign.
    QTest::newRow("decreasing times") << QString("8;3|4;5|2;7|1;9|0.5;12").split('|') << reportStart
                                      << reportWith("<td>Partials</td><td>[0-9.e+]+</td><td>-");
    // Text reads as 0: the samples (0.5, 12), (0, 9), (2, 0), (4, 5), (8, 3).
    QTest::newRow("non-numeric text")
        << QString("0.5;12|abc;9|2;x|4;5|8;3").split('|')
        << reportWith("<td><b>X</b></td></br><td>0.5</td><td>0</td><td>2</td><td>4</td><td>8</td></br></tr>"
                      "<td><b>Y</b></td><td>12</td><td>9</td><td>0</td><td>5</td><td>3</td>")
        << "^No two-compartment fit with all four parameters positive fits these data\\.$";
    QTest::newRow("very long cell") << QStringList{QString(100000, '1') + ";5", "1;4", "2;3", "3;2", "4;1"}
                                    << "^Convergence unreacheable$"
                                    << "^The samples hold a value that is not a finite number\\.$";
    QStringList many;
    // Samples of 10·e^(−0.001·i) + e^(−0.0001·i) at t = 0.01·(i + 1); the first is (0.01, 11).
    for (int i = 0; i < 10000; ++i)
        many << QStringLiteral("%1;%2").arg(0.01 * (i + 1)).arg(10 * std::exp(-0.001 * i) + std::exp(-0.0001 * i));
    QTest::newRow("10,000 samples") << many << reportStart << reportStart;
}

void RobustnessTest::messyData()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, oneCompartment);
    QFETCH(QString, twoCompartments);
    QTemporaryDir empty; // the shipped module, from beside the executable
    QVERIFY(QDir::setCurrent(empty.path()));
    window->fitter()->pythonInterpreter().forgetModule("fit");

    // Through File > Open, as a user would bring such data in.
    FileDialog::setNextOpenFileName(writeFile(empty.filePath("messy.csv"), rows.join('\n').toUtf8() + '\n'));
    // Runs once the import options dialog is modal: it picks index 1 in the dialog's first combo
    // box, then closes the dialog.
    QTimer::singleShot(0, [] {
        if (QWidget* options = QApplication::activeModalWidget()) {
            options->findChild<QComboBox*>()->setCurrentIndex(1);
            options->close();
        }
    });
    TRIGGER_ACTION(*window, "openAction");
    QTableWidget* table = window->table();
    // The table must have one row per line of the file.
    QCOMPARE(table->rowCount(), rows.size());
    const QStringList before = sheetTexts(table);

    const QString one = fitReport(*window, "oneCompAction");
    QVERIFY2(one.contains(QRegularExpression(oneCompartment)), qPrintable(one.left(300)));
    const QString two = fitReport(*window, "twoCompAction");
    QVERIFY2(two.contains(QRegularExpression(twoCompartments)), qPrintable(two.left(300)));
    QCOMPARE(sheetTexts(table), before);
    // Plotting after the fits must still open a plot window, whatever the reports were.
    TRIGGER_ACTION(*window, "plotAction");
    QVERIFY(window->plotWindow());
    // Forgets the module again, so the next row loads it fresh from its own directory.
    window->fitter()->pythonInterpreter().forgetModule("fit");
}

void RobustnessTest::storedSettingsFiles_data()
{
    QTest::addColumn<QByteArray>("value"); // stored under dose and P1 to P4; none when null
    QTest::addColumn<QByteArray>("more"); // further lines of the file
    QTest::addColumn<double>("dose"); // -1: none
    QTest::addColumn<QString>("field"); // what the dialogs show
    const QByteArray hugeList = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)"; // a QStringList of 2^31 - 1 strings
    QByteArray junk;
    // Since 37 is odd, i·37 mod 256 visits every byte value twice over 512 bytes, NUL and newline
    // included.
    for (int i = 0; i < 512; ++i)
        junk += char(i * 37 % 256);
    // In every row whose value cannot be read as a number, the dose stays unset (−1) and the
    // dialogs show empty fields.
    QTest::newRow("@Variant of a huge list") << hugeList << QByteArray() << -1.0 << "";
    QTest::newRow("@Variant under other keys")
        << QByteArray() << "other=" + hugeList + "\n\n[Window]\ngeometry=" + hugeList + "\n"
        << -1.0 << "";
    QTest::newRow("@ByteArray") << QByteArray("@ByteArray(250)") << QByteArray() << -1.0 << "";
    QTest::newRow("@Invalid") << QByteArray("@Invalid()") << QByteArray() << -1.0 << "";
    QTest::newRow("@Point") << QByteArray("@Point(1 2)") << QByteArray() << -1.0 << "";
    QTest::newRow("text starting with @") << QByteArray("@@250") << QByteArray() << -1.0 << "";
    QTest::newRow("text") << QByteArray("abc") << QByteArray() << -1.0 << "";
    QTest::newRow("a list") << QByteArray("1, 2") << QByteArray() << -1.0 << "";
    QTest::newRow("nan") << QByteArray("nan") << QByteArray() << -1.0 << "";
    QTest::newRow("inf") << QByteArray("inf") << QByteArray() << -1.0 << "";
    QTest::newRow("-inf") << QByteArray("-inf") << QByteArray() << -1.0 << "";
    QTest::newRow("overflowing number") << QByteArray("1e999") << QByteArray() << -1.0 << "";
    QTest::newRow("empty value") << QByteArray("") << QByteArray() << -1.0 << "";
    QTest::newRow("NUL in the number") << QByteArray("25\0"
                                                     "0",
                                                     4)
                                       << QByteArray() << -1.0 << "";
    // The junk comes before a readable key, which must survive the rewrite of the file.
    QTest::newRow("binary junk") << QByteArray() << junk + "\nnote=kept\n" << -1.0 << "";
    // 4 << 20 gives 4 MiB of x beside a valid 250, which must still load.
    QTest::newRow("huge line beside a number") << QByteArray("250") << "note=" + QByteArray(4 << 20, 'x') + "\n"
                                               << 250.0 << "250";
    // As Qt's own ini settings (earlier versions of the program) wrote them.
    QTest::newRow("earlier version's number") << QByteArray("1.23457") << QByteArray() << 1.23457 << "1.23457";
    // The value is read back and shown in the same exponent form.
    QTest::newRow("huge number") << QByteArray("1e+300") << QByteArray() << 1e300 << "1e+300";
}

void RobustnessTest::storedSettingsFiles()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, more);
    QFETCH(double, dose);
    QFETCH(QString, field);
    QByteArray file = "[General]\n";
    // A null value writes no keys at all, whereas an empty one writes "key=" lines.
    if (!value.isNull())
        for (const char* key : {"dose", "P1", "P2", "P3", "P4"})
            file += key + ('=' + value) + '\n';
    writeFile(settingsFile(), file + more);

    // A fresh window reads the file just written.
    window = std::make_unique<MainWindow>();
    QCOMPARE(window->fitter()->currentDose(), dose);
    // Even where 250 is stored under P1 to P4, the starting parameters at startup stay 1, 0.1, 1,
    // 0.1.
    QCOMPARE(window->fitter()->initialParameters(), (QVector<double>{1, 0.1, 1, 0.1}));

    // The dialogs show what was stored, and closing them stores what they hold.
    const auto answer = [this](const char* action, const QString& typed) {
        QStringList shown;
        QTimer::singleShot(0, [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
                    shown << edit->text();
                    if (!typed.isNull())
                        edit->setText(typed);
                }
                dialog->close();
            }
        });
        const QString problem = triggerAction(*window, QString::fromLatin1(action));
        // A problem running the action becomes a one-item list, so the comparison prints it.
        return problem.isEmpty() ? shown : QStringList{problem};
    };
    QCOMPARE(answer("doseAction", "62.5"), QStringList{field});
    QCOMPARE(window->fitter()->currentDose(), 62.5);
    // A null typed text leaves the four fields as shown, so the parameters become the stored
    // value, or 0 when the field is empty.
    QCOMPARE(answer("parametersAction", QString()), (QStringList{field, field, field, field}));
    const double expected = field.toDouble();
    QCOMPARE(window->fitter()->initialParameters(), (QVector<double>{expected, expected, expected, expected}));

    QFile written(settingsFile());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray after = written.readAll();
    // The rewritten file keeps its [General] header and holds the new dose of 62.5.
    QVERIFY2(after.startsWith("[General]\n") && after.contains("\ndose=62.5\n"), after.left(300).constData());
    // QByteArray::number formats P4 the way the dialog stored it, e.g. 0 for an empty field and
    // 250 for 250.
    QVERIFY(after.contains(QByteArray("\nP4=") + QByteArray::number(expected) + '\n'));
    // Only simple key=value lines of the extra text are checked, which skips junk lines and any
    // line holding a carriage return.
    const QRegularExpression keyLine(QStringLiteral("^[A-Za-z]+=[^\r]*$"));
    for (const QByteArray& line : more.split('\n')) // other keys stay as they were
        if (keyLine.match(QString::fromLatin1(line)).hasMatch())
            QVERIFY2(after.contains('\n' + line + '\n'), line.left(100).constData());
    // A second fresh window must read back the dose stored through the dialog.
    window = std::make_unique<MainWindow>();
    QCOMPARE(window->fitter()->currentDose(), 62.5);
}

ZELKORA_TEST_MAIN(RobustnessTest)
#include "tst_robustness.moc"
