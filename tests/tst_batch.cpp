/*
 * Runs the batch executable end to end and checks what it writes. Most tests write a study CSV
 * into a temporary folder and run the program through runProgram, either directly (runBatch) or
 * from inside a scripted fit module's folder. They then parse the CSV summary on standard output
 * into rows keyed "subject/model" and compare cells with reference files, figures derived here or
 * expected texts. Input errors are recognised by exit status 2, an empty standard output and one
 * line on standard error; a failed report write ends with 4 and an unloadable fit module with 3.
 * readerBudget instead calls readStudy in process with a deliberately small StudyBudget.
 */
#include "batch/study.h"
#include "batch/summary.h"
#include "fitting/curvefitter.h"
#include "scriptedfit.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The executable's path comes from a build-time macro; initTestCase checks it before any other
// test runs.
const QString batch = QStringLiteral(ZELKORA_BATCH_PATH);

// Uses the test's own working directory and environment and runProgram's default limit of 120 s,
// after which the process is killed and finished is false.
ProgramRun runBatch(const QStringList& arguments)
{
    return runProgram(batch, arguments);
}

// A summary as rows keyed by "subject/model", each a map of column to text. Fails the test
// when a record has not the header's number of fields.
QMap<QString, QMap<QString, QString>> table(const QString& text)
{
    // Rows are keyed "subject/model", e.g. "1/two_compartment". keyedRecords stores them in a
    // QMap, so a later record with the same key replaces an earlier one, and a lookup of an absent
    // key yields an empty row whose cells all read as empty.
    return keyedRecords(text, [](const QMap<QString, QString>& row) { return row["subject"] + '/' + row["model"]; });
}

// zelkora-batch on the study, run in the folder of a scripted fit module that answers every
// fit with answer. The module makes its folder the working directory; this one comes back.
ProgramRun runWithScriptedModule(const QVector<double>& answer, const QByteArray& study, QStringList arguments)
{
    // ScriptedFit makes its own folder the working directory. The test's directory is saved here
    // and restored only after the block, once the module object is gone, so later tests that use
    // relative paths see the folder they started in.
    const QString here = QDir::currentPath();
    ProgramRun run;
    {
        ScriptedFit module;
        // Every fit the program asks of this module is answered with these parameter values, e.g.
        // {2.0, 1.0} for a one-compartment P1 and P2.
        module.answerValues(answer);
        // The study goes inside the module's folder. The program is started with that folder as
        // its working directory, which is where it finds the scripted module instead of the
        // shipped one.
        const QString path = writeFile(QDir(module.path()).filePath("study.csv"), study);
        // arguments is taken by value, so appending the study path here leaves the caller's list
        // unchanged.
        run = runProgram(batch, arguments << path, module.path());
    }
    QDir::setCurrent(here);
    return run;
}

// A plain alias of readText: an unreadable reference file gives an empty text. That then fails the
// size checks of the tests that use it instead of stopping the run.
QString readAll(const QString& path)
{
    return readText(path);
}

} // namespace

// zelkora-batch end to end, through the real executable.
class BatchTest : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs these slots in declaration order. Each name_data slot supplies the rows that the
    // slot of the same name runs once per row.
    void initTestCase();
    void referenceSubjects();
    void studies_data();
    void studies();
    void weightedFitsEqualR_data();
    void weightedFitsEqualR();
    void weightedFitNeedsTheModuleFunction();
    void singularFitShowsNoFigures();
    void uncertifiedFits_data();
    void uncertifiedFits();
    void inputErrors_data();
    void inputErrors();
    void outputNeverReplacesTheStudy_data();
    void outputNeverReplacesTheStudy();
    void outputToAPipeStaysAPipe();
    void readerBudget_data();
    void readerBudget();
    void reportsEqualTheDesktopReports();
    void reportNamesAreUniqueAndShort();
    void aFailedReportEndsTheRunAfterTheSummary();
    void stopsAtTheFirstFailedWrite();
    void readsNoSettings();
    void missingFitModule();

private:
    // One folder shared by the tests that write "study.csv". writeFile truncates, so each data row
    // replaces the previous row's study instead of adding to it.
    QTemporaryDir folder;
};

void BatchTest::initTestCase()
{
    // Without a built executable every later test would fail on its output; this turns that into
    // one clear failure first.
    QVERIFY(QFileInfo(batch).isExecutable());
}

void BatchTest::referenceSubjects()
{
    // The reference study holds three subjects, so the summary has one row per subject and model
    // (3 × 2 = 6), as the size checks below expect.
    const ProgramRun run = runBatch({QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_long.csv")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto got = table(run.output);
    const auto want = table(readAll(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_precision.csv")));
    QCOMPARE(got.size(), 6);
    QCOMPARE(want.size(), 6);
    // Parameters to 1e-6, standard errors and limits to 1e-4 (R differentiates numerically),
    // the information criteria to 1e-6 absolute.
    const QList<QPair<QStringList, double>> relative{
        {{"P1", "P2", "P3", "P4", "RSS", "sigma"}, 1e-6},
        {{"SE_P1", "SE_P2", "SE_P3", "SE_P4", "lower95_P1", "upper95_P1", "lower95_P2", "upper95_P2", "lower95_P3",
          "upper95_P3", "lower95_P4", "upper95_P4", "F", "F_p"},
         1e-4}};
    // Iterates over the reference rows and looks each key up in our summary. A missing row gives
    // an empty map, which then fails the status check instead of being silently skipped.
    for (auto row = want.begin(); row != want.end(); ++row) {
        const QMap<QString, QString>& ours = got.value(row.key());
        QCOMPARE(ours.value("status"), QStringLiteral("ok"));
        QCOMPARE(ours.value("n"), row.value().value("n"));
        QCOMPARE(ours.value("df"), row.value().value("df"));
        for (const auto& group : relative)
            for (const QString& column : group.first) {
                const QString expected = row.value().value(column);
                // Emptiness must agree both ways: a cell empty in the reference (such as P3 of a
                // one-compartment fit) must be empty in ours, and a figure the reference lacks
                // must not appear.
                QVERIFY2(expected.isEmpty() == ours.value(column).isEmpty(), qPrintable(row.key() + " " + column));
                if (!expected.isEmpty())
                    QVERIFY2(fuzzyCompare(ours.value(column).toDouble(), expected.toDouble(), group.second),
                             qPrintable(row.key() + " " + column + ": " + ours.value(column) + " vs " + expected));
            }
        // An absolute tolerance here because fuzzyCompare's tolerance is relative to the expected
        // value. For a criterion near 0 that would demand near-exact equality, and at exactly 0
        // exact equality.
        for (const QString& column : QStringList{"AIC", "AICc", "BIC", "logLik"})
            QVERIFY2(std::fabs(ours.value(column).toDouble() - row.value().value(column).toDouble()) < 1e-6,
                     qPrintable(row.key() + " " + column));
    }
    // CV, half-lives, AUC and their standard errors as R derives them from vcov() of its own
    // nls fits (indomethacin_derived.R); R differentiates numerically, hence 1e-4.
    const QList<QStringList> derived
        = records(readAll(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_derived.csv")));
    // A header plus six rows. Each row starts with subject and model, and the remaining header
    // cells name the summary columns to compare.
    QCOMPARE(derived.size(), 7);
    for (const QStringList& row : derived.mid(1)) {
        const QMap<QString, QString>& ours = got.value(row[0] + '/' + row[1]);
        // The columns from the third on are summary column names. Each is compared with the same
        // empty-or-relative-1e-4 rule as above.
        for (int i = 2; i < derived[0].size(); ++i) {
            const QString where
                = row[0] + '/' + row[1] + ' ' + derived[0][i] + ": " + ours.value(derived[0][i]) + " vs " + row[i];
            QVERIFY2(row[i].isEmpty() == ours.value(derived[0][i]).isEmpty(), qPrintable(where));
            if (!row[i].isEmpty())
                QVERIFY2(fuzzyCompare(ours.value(derived[0][i]).toDouble(), row[i].toDouble(), 1e-4),
                         qPrintable(where));
        }
    }
    // The derived figures of subject 1's one-compartment fit by the delta method, with the
    // covariance from the closed-form inverse of the 2 x 2 matrix J'J.
    const QMap<QString, QString> one = got.value("1/one_compartment");
    // For C(t) = P1·e^(−P2·t) the Jacobian columns are ∂C/∂P1 = e and ∂C/∂P2 = −P1·t·e. The loop
    // below builds J'J and the residual sum from the subject's samples.
    const double p1 = one["P1"].toDouble(), p2 = one["P2"].toDouble();
    // The subject file's first line is its header, hence mid(1). Each remaining line is time then
    // concentration.
    const QStringList samples = readAll(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_subject_1.csv"))
                                    .split('\n', Qt::SkipEmptyParts)
                                    .mid(1);
    // a, b and d are the entries of the symmetric matrix J'J = [[a, b], [b, d]]; rss is the
    // residual sum of squares at the fitted parameters.
    double a = 0, b = 0, d = 0, rss = 0;
    for (const QString& sample : samples) {
        const double t = sample.section(',', 0, 0).toDouble(), e = std::exp(-p2 * t);
        const double j1 = e, j2 = -p1 * t * e, r = sample.section(',', 1, 1).toDouble() - p1 * e;
        a += j1 * j1;
        b += j1 * j2;
        d += j2 * j2;
        rss += r * r;
    }
    // With two parameters the residual variance is RSS / (n − 2). The covariance σ²·(J'J)⁻¹ uses
    // the 2 × 2 inverse [[d, −b], [−b, a]] / (ad − b²).
    const double variance = rss / (samples.size() - 2), determinant = a * d - b * b;
    const double c11 = variance * d / determinant, c12 = -variance * b / determinant, c22 = variance * a / determinant;
    // Gradient of AUC = P1/P2: ∂/∂P1 = 1/P2 and ∂/∂P2 = −P1/P2². The delta method's SE is
    // sqrt(gᵀ·C·g), expanded in the next line.
    const double g1 = 1 / p2, g2 = -p1 / (p2 * p2);
    QVERIFY(fuzzyCompare(one["SE_AUC"].toDouble(), std::sqrt(g1 * g1 * c11 + 2 * g1 * g2 * c12 + g2 * g2 * c22), 1e-6));
    // t½ = ln 2 / P2 depends on P2 only, so its SE is |d t½/dP2|·SE(P2) = ln 2 / P2² · sqrt(c22).
    QVERIFY(fuzzyCompare(one["SE_t_half"].toDouble(), std::log(2.0) / (p2 * p2) * std::sqrt(c22), 1e-6));
    QVERIFY(fuzzyCompare(one["AUC"].toDouble(), p1 / p2, 1e-9));
    // The F test compares four parameters against two, so its first degree of freedom is 4 − 2 =
    // 2.
    QCOMPARE(got.value("1/two_compartment").value("F_df1"), QStringLiteral("2"));
    // Subject 1's parameters are all determined (every CV below 100 %), and AIC prefers two
    // compartments; its P3 has a CV of 58 %.
    QCOMPARE(got.value("1/two_compartment").value("preferred"), QStringLiteral("two_compartment"));
    // The expected reason prints both AICs to one decimal with each '-' turned into U+2212. An AIC
    // of −12.34 is written "−12.3", so this check also covers the sign character.
    QCOMPARE(got.value("1/two_compartment").value("preferred_reason"),
             QString("two compartments: AIC %1 vs %2; all parameters determined")
                 .arg(QString::number(got.value("1/two_compartment").value("AIC").toDouble(), 'f', 1),
                      QString::number(got.value("1/one_compartment").value("AIC").toDouble(), 'f', 1))
                 .replace('-', QChar(0x2212)));
}

void BatchTest::studies_data()
{
    // Each row is a study's text, the options placed before its path, and checks on cells of the
    // summary.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("arguments");
    // "subject/model column=value" (numbers to 1e-9), or column^text: the cell starts with text
    QTest::addColumn<QStringList>("expected");
    // Eleven samples of one subject. A two-column study has no subject column, and its rows are
    // keyed with the subject "study" in the checks below.
    const QByteArray subject1 = "0.25,1.5\n0.5,0.94\n0.75,0.78\n1,0.48\n1.25,0.37\n2,0.19\n3,0.12\n4,0.11\n5,"
                                "0.08\n6,0.07\n8,0.05\n";
    QTest::newRow("two columns, one subject")
        << "time,concentration\n" + subject1 << QStringList{}
        << QStringList{"study/one_compartment status=ok", "study/two_compartment P1=2.02927801564"};
    // Certified over 0.01 / 8 (the latest time, beyond the span 7.75) .. 30 / 0.25 (the first time).
    QTest::newRow("certified fits") << "time,concentration\n" + subject1 << QStringList{}
                                    << QStringList{
                                           "study/one_compartment certified=yes",
                                           "study/one_compartment certificate=epsilon 0.001; rates 0.00125 to 120",
                                           "study/two_compartment certified=yes",
                                           "study/two_compartment certificate=epsilon 0.001; rates 0.00125 to 120"};
    // --model two leaves only the two-compartment row, and the run's epsilon of 0.25 appears in
    // its certificate in place of 0.001.
    QTest::newRow("the run's epsilon") << "time,concentration\n" + subject1
                                       << QStringList{"--epsilon", "0.25", "--model", "two"}
                                       << QStringList{
                                              "study/two_compartment certified=yes",
                                              "study/two_compartment certificate=epsilon 0.25; rates 0.00125 to 120"};
    // With certificates off, the fit is still made and shown, but both certificate cells stay
    // empty.
    QTest::newRow("no certificates") << "time,concentration\n" + subject1 << QStringList{"--no-certificate"}
                                     << QStringList{
                                            "study/one_compartment status=ok",
                                            "study/one_compartment certified=", "study/one_compartment certificate=",
                                            "study/two_compartment certified=", "study/two_compartment certificate="};
    // The models are named in the reverse order, yet the F test and preference sit on the
    // two-compartment row, compared with the one-compartment fit before it.
    QTest::newRow("models by name, fitted in the table's order")
        << "time,concentration\n" + subject1 << QStringList{"--model", "two_compartment,one_compartment"}
        << QStringList{"study/one_compartment status=ok", "study/two_compartment F_df1=2",
                       "study/two_compartment preferred=two_compartment",
                       "study/two_compartment preferred_reason^two compartments: AIC "};
    // Semicolons, columns in another order and an extra column. The data 8, 4, 2, 1 at t = 1..4
    // are exactly 16·0.5^t, so P1 = 16 and P2 = ln 2. With a dose of 100, CL = dose/AUC = 100 /
    // (16/ln 2) ≈ 4.33217. Four samples are too few for the two-compartment model, whose figure
    // and certificate cells stay empty.
    QTest::newRow("a subject of four samples")
        << QByteArray("ID;Conc;Time;site\nA;8;1;x\nA;4;2;x\nA;2;3;x\nA;1;4;x\n") << QStringList{"--dose", "100"}
        << QStringList{"A/one_compartment status=ok; exact fit: the residual sum is at most 1e-20 of the sum of "
                       "squares of the concentrations, so there is no likelihood",
                       "A/one_compartment P1=16",
                       "A/one_compartment P2=0.693147180560",
                       "A/one_compartment CL=4.3321698785",
                       "A/two_compartment status=Cannot fit using double exponential model using less than five "
                       "entries",
                       "A/two_compartment P1=",
                       "A/two_compartment certified=",
                       "A/two_compartment certificate="};
    // Seven data lines, one with an empty time, give n = 6: the empty-cell line is skipped while
    // the zero concentration stays in. With --model one there is no two-compartment row, and
    // studies() accepts a missing row when the expected value is empty.
    QTest::newRow("a zero concentration, empty cells skipped")
        << QByteArray("subject\ttime\tconc\nZ\t0.5\t8\nZ\t1\t6.1\nZ\t\t5\nZ\t2\t3.6\nZ\t4\t1.3\nZ\t8\t0.2\nZ\t16\t0\n")
        << QStringList{"--model", "one"}
        << QStringList{"Z/one_compartment status=ok", "Z/one_compartment n=6", "Z/one_compartment P1=10.3731926995",
                       "Z/two_compartment status="};
    // A tab-delimited header is read at tabs even with a comma in a column name.
    QTest::newRow("tabs, a comma in a column name")
        << QByteArray("subject\ttime\tconc\tnote, free\nT\t1\t8\ta, b\nT\t2\t4\t\nT\t3\t2\t\n")
        << QStringList{"--model", "one"}
        << QStringList{"T/one_compartment status^ok; exact fit", "T/one_compartment P1=16"};
    // The header names are matched after their blanks are dropped, and "Time" is found as the time
    // column.
    QTest::newRow("blanks around header names")
        << QByteArray(" subject , Time ,  conc \nB,1,8\nB,2,4\nB,3,2\n") << QStringList{"--model", "one"}
        << QStringList{"B/one_compartment status^ok; exact fit", "B/one_compartment P2=0.693147180560"};
    // R's write.csv quotes every text field and the header.
    QTest::newRow("quoted as R writes it")
        << QByteArray("\"subject\",\"time\",\"conc\"\n\"1\",1,8\n\"1\",2,4\n\"1\",3,2\n"
                      "\"x,\"\"y\"\"\",1,6\n\"x,\"\"y\"\"\",2,3\n\"x,\"\"y\"\"\",3,1.5\n")
        << QStringList{"--model", "one"}
        << QStringList{"1/one_compartment status^ok; exact fit", "1/one_compartment P1=16",
                       "x,\"y\"/one_compartment P1=12"};
    // n = p: the fit is exact and has no degrees of freedom for a t quantile.
    QTest::newRow("as many samples as parameters")
        << QByteArray("subject,time,conc\nE,1,8\nE,2,4\n") << QStringList{"--model", "one"}
        << QStringList{"E/one_compartment status=ok; no standard errors: n - p = 0; exact fit: the residual sum is at "
                       "most 1e-20 of the sum of squares of the concentrations, so there is no likelihood",
                       "E/one_compartment df=0",
                       "E/one_compartment P2=0.693147180560",
                       "E/one_compartment SE_P2=",
                       "E/one_compartment lower95_P2=",
                       "E/one_compartment t_half=1",
                       "E/one_compartment SE_t_half="};
    // Rising concentrations: the parameters of the least-squares curve stay, but a curve that
    // does not decline has no half-life, AUC or clearance. Numbers keep their minus sign.
    QTest::newRow("rising concentrations") << QByteArray("subject,time,conc\nR,1,1\nR,2,2\nR,3,3\nR,4,4.5\n")
                                           << QStringList{"--model", "one", "--dose", "10"}
                                           << QStringList{"R/one_compartment status^no decline: P2 = -0.",
                                                          "R/one_compartment P2^-0.",
                                                          "R/one_compartment lower95_P2^-0.",
                                                          "R/one_compartment t_half=",
                                                          "R/one_compartment SE_t_half=",
                                                          "R/one_compartment AUC=",
                                                          "R/one_compartment SE_AUC=",
                                                          "R/one_compartment CL=",
                                                          "R/one_compartment certified=no",
                                                          "R/one_compartment certificate^a rate is not positive"};
    // A bolus curve's value at time 0 is C0: the pre-dose sample is no sample of it.
    QTest::newRow("a pre-dose sample")
        << "time,concentration\n0,0\n" + subject1 << QStringList{"--model", "one"}
        << QStringList{"study/one_compartment status=ok; 1 sample at time <= 0 left out (a bolus curve starts at C0)",
                       "study/one_compartment n=11", "study/one_compartment P1=2.03318460638"};
    // Default models. "zero" has only zero concentrations, "onetime" has three samples at one
    // time, and "twotimes" has five samples at two times: enough for the two-parameter model but
    // not for the four-parameter one, so only the one-compartment fit is made and preferred.
    QTest::newRow("subjects that cannot determine a model")
        << QByteArray("subject,time,conc\nzero,1,0\nzero,2,0\nzero,3,0\nzero,4,0\nzero,5,0\n"
                      "onetime,2,5\nonetime,2,4\nonetime,2,6\n"
                      "twotimes,1,8\ntwotimes,1,7\ntwotimes,2,4\ntwotimes,2,3\ntwotimes,2,5\n")
        << QStringList{}
        << QStringList{"zero/one_compartment status=not identifiable: every concentration is 0",
                       "zero/one_compartment P1=",
                       "zero/one_compartment AUC=",
                       "zero/two_compartment status=not identifiable: every concentration is 0",
                       "zero/two_compartment preferred=",
                       "zero/two_compartment preferred_reason=neither: no one-compartment fit; no two-compartment fit",
                       "onetime/one_compartment status=not identifiable: all samples at one time for 2 parameters",
                       "onetime/one_compartment t_half=",
                       "twotimes/one_compartment status=ok",
                       "twotimes/two_compartment status=not identifiable: 2 distinct sample times for 4 parameters",
                       "twotimes/two_compartment P1=",
                       "twotimes/two_compartment preferred=one_compartment",
                       "twotimes/two_compartment preferred_reason=one compartment: no two-compartment fit"};
    // Under 1/y a concentration ≤ 0 gets weight 0 and leaves the fit. Here all three do, so n is 0
    // and no parameter is shown.
    QTest::newRow("1/y: no concentration above 0")
        << QByteArray("time,conc\n1,-1\n2,0\n3,-0.5\n") << QStringList{"--model", "one", "--weight", "1/y"}
        << QStringList{"study/one_compartment n=0", "study/one_compartment P1=",
                       "study/one_compartment status=not identifiable: no sample left to fit; 3 samples with a "
                       "concentration <= 0 left out (weight 0)"};
    // The zero at t = 5 leaves the fit under 1/y, so five samples give n = 4 and the status counts
    // the one left out.
    QTest::newRow("1/y: a zero concentration leaves the fit")
        << QByteArray("time,conc\n1,8\n2,4.1\n3,1.9\n4,1.05\n5,0\n") << QStringList{"--model", "one", "--weight", "1/y"}
        << QStringList{"study/one_compartment weighting=1/y", "study/one_compartment n=4",
                       "study/one_compartment status=ok; 1 sample with a concentration <= 0 left out (weight 0)"};
    // Text cells that would start a formula in a spreadsheet get an apostrophe first.
    QTest::newRow("subjects that read as formulas")
        << QByteArray("subject,time,conc\n=1+2,1,8\n=1+2,2,4\n+A,1,8\n-B,1,8\n@C,1,8\n\"\tD\",1,8\n\"\rE\",1,8\n"
                      "\"=x,y\",1,8\n")
        << QStringList{"--model", "one"}
        << QStringList{"'=1+2/one_compartment n=2", "'+A/one_compartment n=1",    "'-B/one_compartment n=1",
                       "'@C/one_compartment n=1",   "'\tD/one_compartment n=1",   "'\rE/one_compartment n=1",
                       "'=x,y/one_compartment n=1", "'=1+2/one_compartment P1=16"};
}

// Runs each data row as a separate process on its own study file and checks every listed cell of
// the parsed summary.
void BatchTest::studies()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    const QString path = writeFile(folder.filePath("study.csv"), contents);
    const ProgramRun run = runBatch(arguments << path);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto rows = table(run.output);
    for (const QString& check : expected) {
        // A check reads "key column=value" or "key column^prefix". The key ends at the first
        // space, so a key with a space cannot be checked this way; a tab or CR in it is fine.
        const QString key = check.section(' ', 0, 0);
        const QString rest = check.section(' ', 1);
        // Only the first '=' or '^' separates column from value, so expected texts may themselves
        // contain those characters.
        const int operation = rest.indexOf(QRegularExpression("[=^]"));
        const QString column = rest.left(operation);
        const QString value = rest.mid(operation + 1);
        // A missing row is allowed only when the expected text is empty, as for a model that the
        // row's --model option did not ask for.
        QVERIFY2(rows.contains(key) || value.isEmpty(), qPrintable(check + "\n" + run.output));
        const QString got = rows.value(key).value(column);
        bool isNumber = false;
        // Expected values that parse as numbers are compared with a relative tolerance of 1e-9,
        // other texts exactly, and '^' checks a prefix. An empty expected value is not a number,
        // so it requires an empty cell.
        const double number = value.toDouble(&isNumber);
        const bool matches = rest[operation] == '^' ? got.startsWith(value)
            : isNumber                              ? fuzzyCompare(got.toDouble(), number, 1e-9)
                                                    : got == value;
        QVERIFY2(matches, qPrintable(check + ", got '" + got + "'\n" + run.output));
    }
}

// One row per weighting the reference file covers; the name is also the --weight value passed to
// the program.
void BatchTest::weightedFitsEqualR_data()
{
    QTest::addColumn<QString>("weighting");
    for (const char* weighting : {"1/y", "1/y2", "1/yhat2"})
        QTest::newRow(weighting) << QString(weighting);
}

// Weighted fits of two Indometh subjects against R's nls with weights = (for 1/yhat2 R's own
// reweighting loop): parameters and standard errors to 1e-5 (R stops short of the optimum by
// its convergence test), the figures built on the weighted residual sum to 1e-8.
void BatchTest::weightedFitsEqualR()
{
    QFETCH(QString, weighting);
    // Keeps the header and the lines of subjects 1 and 2 only. The prefixes "1," and "2," do not
    // match subjects such as "10".
    QByteArray twoSubjects;
    for (const QString& line :
         readAll(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_long.csv")).split('\n'))
        if (line.startsWith("subject") || line.startsWith("1,") || line.startsWith("2,"))
            twoSubjects += line.toUtf8() + '\n';
    const QString path = writeFile(folder.filePath("two.csv"), twoSubjects);
    const ProgramRun run = runBatch({"--weight", weighting, path});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto got = table(run.output);
    const QList<QStringList> want
        = records(readAll(QStringLiteral(ZELKORA_TEST_DATA "/reference/weighted_reference.csv")));
    const QStringList header = want.first();
    int compared = 0;
    // The reference file holds all weightings; rows of the others are skipped.
    for (const QStringList& cells : want.mid(1)) {
        if (cells[header.indexOf("weighting")] != weighting)
            continue;
        // Looks up our row by the reference's subject and model. The column positions come from
        // the reference's header, not from fixed places.
        const QString key = cells[header.indexOf("subject")] + '/' + cells[header.indexOf("model")];
        const auto row = got.value(key);
        QCOMPARE(row.value("weighting"), weighting);
        QCOMPARE(row.value("status"), QStringLiteral("ok"));
        // Compares from the fourth column on, skipping the reference's empty cells, e.g. P3 and P4
        // of a one-compartment fit.
        for (int c = 3; c < header.size(); ++c) {
            if (cells[c].isEmpty())
                continue;
            const QString& column = header[c];
            // Parameters and their standard errors get 1e-5 and every other figure 1e-8; the
            // choice rests on the column name's prefix.
            const double tolerance = column.startsWith('P') || column.startsWith("SE_") ? 1e-5 : 1e-8;
            QVERIFY2(fuzzyCompare(row.value(column).toDouble(), cells[c].toDouble(), tolerance),
                     qPrintable(QStringLiteral("%1 %2: %3, R %4").arg(key, column, row.value(column), cells[c])));
            ++compared;
        }
    }
    // Counting guards against skipped comparisons. Per subject, the P and SE cells of 2 + 4
    // parameters give 12, plus five figures for each of the two fits make 22, so 44 for both
    // subjects.
    QCOMPARE(compared, 2 * (2 * 2 + 2 * 4 + 5 + 5)); // two subjects: P and SE of 2 + 4 parameters, 5 figures a fit
}

// A fit module of the user's own without weightedFit: each weighted fit says what it needs.
void BatchTest::weightedFitNeedsTheModuleFunction()
{
    // The module answers P1 = 2 and P2 = 1. The study has three samples, and the 1/y2 weighting
    // needs the module function this module lacks.
    const ProgramRun run
        = runWithScriptedModule({2.0, 1.0}, "time,conc\n1,8\n2,4\n3,2.1\n", {"--model", "one", "--weight", "1/y2"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QString status = table(run.output).value("study/one_compartment").value("status");
    QVERIFY2(status.startsWith("weighted fits need weightedFit in the fit module: ") && status.contains("weightedFit"),
             qPrintable(status));
    // A fit that could not be made leaves its parameter cells empty even though the module
    // answered values.
    QCOMPARE(table(run.output).value("study/one_compartment").value("P1"), QString());
}

// A fit whose Jacobian is singular at the optimum (an amplitude of 0 leaves its rate free)
// does not determine its parameters: no figure is shown.
void BatchTest::singularFitShowsNoFigures()
{
    // With P1 = 0, ∂C/∂P2 = −P1·t·e^(−P2·t) is 0 at every sample. J'J then has a zero row and
    // column, so it is singular and P2 is not determined.
    const ProgramRun run = runWithScriptedModule({0.0, 1.0}, "time,conc\n1,8\n2,4\n3,2.1\n", {"--model", "one"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto row = table(run.output).value("study/one_compartment");
    QCOMPARE(row.value("status"),
             QStringLiteral("not identifiable: J'J is singular at the optimum, so the data do "
                            "not determine the parameters"));
    // Every figure, the fit criteria and the certificate cell must stay empty for such a fit.
    for (const char* column : {"P1", "P2", "t_half", "AUC", "RSS", "AIC", "certified"})
        QVERIFY2(row.value(column).isEmpty(), column);
}

// Each row gives a study, a model, the fit module's answer (empty for the shipped module) and
// texts that must appear in the certificate.
void BatchTest::uncertifiedFits_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QVector<double>>("answer"); // the fit module's answer; empty: the shipped module
    QTest::addColumn<QStringList>("certificate"); // parts of the certificate cell
    const QByteArray subject1 = "time,conc\n0.25,1.5\n0.5,0.94\n0.75,0.78\n1,0.48\n1.25,0.37\n2,0.19\n3,0.12\n"
                                "4,0.11\n5,0.08\n6,0.07\n8,0.05\n";
    // The optimum is 2.029, 1.785, 0.1915, 0.1673 (RSS 0.01178).
    QTest::newRow("a two-compartment fit short of the optimum")
        << subject1 << "two" << QVector<double>{2.2, 1.7, 0.2, 0.17}
        << QStringList{"a curve with rates ", "an acceptable fit lies below: RSS 0.01178 at 2.029 1.785 0.1915 0.1673"};
    // The answer 1.9, 1.3 is near but not at the one-compartment optimum 2.033, 1.356, so the
    // certificate points to that better fit.
    QTest::newRow("a one-compartment fit short of the optimum")
        << subject1 << "one" << QVector<double>{1.9, 1.3}
        << QStringList{"a curve with rates ", "an acceptable fit lies below: RSS 0.0489 at 2.033 1.356"};
    // Only a spike on the first sample fits better than the accepted two-compartment optimum.
    QTest::newRow("the optimum the rules accept, below it only spikes")
        << QByteArray("time,conc\n0.25,2.781\n0.5,1.902\n0.75,1.686\n1,1.387\n1.25,0.9033\n2,0.4529\n3,0.1818\n"
                      "4,0.1063\n5,0.06001\n6,0.03413\n8,0.02402\n")
        << "two" << QVector<double>{}
        << QStringList{"a curve with rates ",
                       "a fit started from that curve finds no better acceptable fit (it returns to this one)"};
}

// A fit that is not the global optimum over the rate box is not certified, and the certificate
// says whether an acceptable fit lies below it.
void BatchTest::uncertifiedFits()
{
    // Rows without an answer run against the shipped module from the shared folder; the others run
    // inside a scripted module's folder.
    QFETCH(QByteArray, contents);
    QFETCH(QString, model);
    QFETCH(QVector<double>, answer);
    QFETCH(QStringList, certificate);
    const QStringList arguments{"--model", model};
    // arguments is const, so a copy gets the study path appended.
    const ProgramRun run = answer.isEmpty()
        ? runProgram(batch, QStringList(arguments) << writeFile(folder.filePath("study.csv"), contents), folder.path())
        : runWithScriptedModule(answer, contents, arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The model option "one" or "two" picks which summary row to check.
    const auto row = table(run.output).value(model == "one" ? "study/one_compartment" : "study/two_compartment");
    QCOMPARE(row.value("status"), QStringLiteral("ok"));
    QCOMPARE(row.value("certified"), QStringLiteral("no"));
    for (const QString& part : certificate)
        QVERIFY2(row.value("certificate").contains(part), qPrintable(part + "\n" + row.value("certificate")));
}

// Each row is the study's contents, options, what kind of path the study is, and the message
// expected after the program's name.
void BatchTest::inputErrors_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("kind"); // of the study's path: file, directory or fifo
    // The whole message after "zelkora-batch: <study path>" when it starts with ':', else a part.
    QTest::addColumn<QString>("message");
    const QByteArray header = "subject,time,conc\n";
    // The header errors end with this description of the accepted column layouts.
    const QString studyForm = "; a study has columns subject (or id), time and conc, or two columns: time and "
                              "concentration";
    QTest::newRow("a cell that is not a number") << header + "1,0.5,8\n1,1,six\n"
                                                 << QStringList{} << "file"
                                                 << ":3:3: 'six' is not a finite number";
    QTest::newRow("a bad time cell") << header + "1,0.5,8\n1,x,6\n"
                                     << QStringList{} << "file"
                                     << ":3:2: 'x' is not a finite number";
    QTest::newRow("nan") << header + "1,0.5,nan\n"
                         << QStringList{} << "file"
                         << ":2:3: 'nan' is not a finite number";
    QTest::newRow("inf") << header + "1,inf,8\n"
                         << QStringList{} << "file"
                         << ":2:2: 'inf' is not a finite number";
    // A 100000-character cell is cut in the message to its first 37 characters followed by "...".
    QTest::newRow("a long cell, cut in the message") << header + "1,0.5," + QByteArray(100000, '7') + "x\n"
                                                     << QStringList{} << "file"
                                                     << ":2:3: '" + QString(37, '7') + "...' is not a finite number";
    QTest::newRow("no time column") << QByteArray("subject,conc,x\n1,2,3\n") << QStringList{} << "file"
                                    << ":1: the header has no time column" + studyForm;
    QTest::newRow("no time and no conc column")
        << QByteArray("a,b,c\n1,2,3\n") << QStringList{} << "file"
        << ":1: the header has no time and no conc (or concentration) column" + studyForm;
    QTest::newRow("a NUL byte before a subject")
        << header + "A,1,8\nA,2,4\nA,3,2\n" + QByteArray(1, '\0') + "B,1,8\nB,2,4\nB,3,2\nC,1,8\nD,1,8\n"
        << QStringList{} << "file"
        << ":5: byte 1 of the line is a NUL byte; a study is UTF-8 text";
    // The byte positions count from 1 within the line, so the 0xff after "A" is byte 2; a lead
    // byte 0xc3 with no continuation byte is reported the same way.
    QTest::newRow("a byte that is not UTF-8") << header + "A\xff,1,8\n"
                                              << QStringList{} << "file"
                                              << ":2: byte 2 of the line is 0xff, not UTF-8; a study is UTF-8 text";
    QTest::newRow("a truncated UTF-8 sequence") << header + "A\xc3,1,8\n"
                                                << QStringList{} << "file"
                                                << ":2: byte 2 of the line is 0xc3, not UTF-8; a study is UTF-8 text";
    // A 2 MiB line exceeds the 1048576-byte (1 MiB) limit, both for a data line and for a header
    // without a line break.
    QTest::newRow("a line longer than a study may have")
        << header + "1,0.5,8" + QByteArray(2 * 1024 * 1024, ' ') + "\n"
        << QStringList{} << "file"
        << ":2: the line is longer than 1048576 bytes, the longest line a study may have";
    QTest::newRow("a header longer than a line may be")
        << "subject,time,conc" + QByteArray(2 * 1024 * 1024, ',') << QStringList{} << "file"
        << ":1: the line is longer than 1048576 bytes, the longest line a study may have";
    // Lines that hold only blanks leave no header, so the file counts as empty.
    QTest::newRow("an empty file") << QByteArray("\n \n") << QStringList{} << "file"
                                   << ": the file is empty; a header line is expected";
    QTest::newRow("a quote left open") << header + "\"1,0.5,8\n"
                                       << QStringList{} << "file"
                                       << ":2:1: a quoted field has no closing quote on its line (a line break "
                                          "inside quotes is not read)";
    QTest::newRow("a line break inside quotes") << header + "1,0.5,8\n\"A\nB\",0.5,8\n"
                                                << QStringList{} << "file"
                                                << ":3:1: a quoted field has no closing quote on its line (a line "
                                                   "break inside quotes is not read)";
    QTest::newRow("text after a closing quote") << header + "1,\"0.5\"x,8\n"
                                                << QStringList{} << "file"
                                                << ":2:2: text after the closing quote of a quoted field";
    // The study path is a folder or a FIFO instead of a file; inputErrors creates it according to
    // the kind column.
    QTest::newRow("a directory") << QByteArray() << QStringList{} << "directory"
                                 << ": cannot read: is a directory";
    QTest::newRow("a FIFO") << QByteArray() << QStringList{} << "fifo"
                            << ": cannot read: is not a regular file (a FIFO)";
    // Doses of nan, inf, −1 and 0 are all refused: the dose must be finite and above 0.
    for (const char* dose : {"nan", "inf", "-1", "0"})
        QTest::newRow(qPrintable(QStringLiteral("dose %1").arg(dose)))
            << QByteArray("time,conc\n1,2\n") << QStringList{"--dose", dose} << "file"
            << QStringLiteral("--dose is a positive number, not '%1'").arg(dose);
    QTest::newRow("unknown option") << QByteArray("time,conc\n1,2\n") << QStringList{"--weights"} << "file"
                                    << "Unknown option 'weights'";
    QTest::newRow("bad model") << QByteArray("time,conc\n1,2\n") << QStringList{"--model", "three"} << "file"
                               << "--model is one, two or both";
    QTest::newRow("bad start") << QByteArray("time,conc\n1,2\n") << QStringList{"--start", "1,2,x,4"} << "file"
                               << "--start takes four numbers";
    QTest::newRow("a start that is not finite")
        << QByteArray("time,conc\n1,2\n") << QStringList{"--start", "1,nan,1,1"} << "file"
        << "--start takes four numbers";
    QTest::newRow("bad weight") << QByteArray("time,conc\n1,2\n") << QStringList{"--weight", "1/x"} << "file"
                                << "--weight is uniform, 1/y, 1/y2 or 1/yhat2, not '1/x'";
    // 0 and 1 themselves are refused as well as non-numbers, so the accepted epsilon lies strictly
    // between them.
    for (const char* epsilon : {"0", "1", "nan", "x"})
        QTest::newRow(qPrintable(QStringLiteral("epsilon %1").arg(epsilon)))
            << QByteArray("time,conc\n1,2\n") << QStringList{"--epsilon", epsilon} << "file"
            << QStringLiteral("--epsilon is a number between 0 and 1, not '%1'").arg(epsilon);
    QTest::newRow("epsilon without certificates")
        << QByteArray("time,conc\n1,2\n") << QStringList{"--epsilon", "0.01", "--no-certificate"} << "file"
        << "--epsilon and --no-certificate exclude each other";
}

// Each row gets its own temporary folder, so a FIFO or folder made for one row never meets the
// next.
void BatchTest::inputErrors()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, arguments);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir here;
    const QString path = here.filePath("study.csv");
    if (kind == "file")
        writeFile(path, contents);
    else if (kind == "directory")
        QVERIFY(QDir().mkpath(path));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const ProgramRun run = runBatch(arguments << path);
    // A ':'-prefixed message must equal the whole line after the program name and path; any other
    // message only has to appear in a single line.
    const QString mismatch = inputErrorMismatch(run, path, message);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Four ways an output of the run could reach the study file: the same path, a symbolic link, a
// hard link, or a report name.
void BatchTest::outputNeverReplacesTheStudy_data()
{
    QTest::addColumn<QString>("target"); // how --output (or a report) reaches the study
    QTest::newRow("the same path") << "same";
    QTest::newRow("a symbolic link") << "symlink";
    QTest::newRow("a hard link") << "hardlink";
    QTest::newRow("a report") << "report";
}

// In each case the run must end with status 2 and one error line naming the study, write nothing,
// leave the study's bytes alone and add or remove no entry in its folder.
void BatchTest::outputNeverReplacesTheStudy()
{
    QFETCH(QString, target);
    QTemporaryDir here;
    const QByteArray contents = "subject,time,conc\nA,1,8\nA,2,4\nA,3,2\n";
    // In the report case the study sits where subject A's report would go.
    const QString study
        = writeFile(here.filePath(target == "report" ? "A_one_compartment.html" : "study.csv"), contents);
    QStringList arguments{"--model", "one"};
    if (target == "same")
        arguments << "--output" << study;
    else if (target == "symlink" || target == "hardlink") {
        const QString link = here.filePath("summary.csv");
        // Both links give a different path to the same file, so comparing paths alone would not
        // find it.
        QCOMPARE(target == "symlink"
                     ? ::symlink(QFile::encodeName(study).constData(), QFile::encodeName(link).constData())
                     : ::link(QFile::encodeName(study).constData(), QFile::encodeName(link).constData()),
                 0);
        arguments << "--output" << link;
    } else {
        arguments << "--reports" << here.path();
    }
    // Taken after the link exists, so the listing afterwards must match exactly: no summary,
    // temporary or report file left behind.
    const QStringList before = QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const ProgramRun run = runBatch(arguments << study);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.count('\n') == 1 && run.errors.contains(study), qPrintable(run.errors));
    QVERIFY(run.output.isEmpty());
    QCOMPARE(readAll(study).toUtf8(), contents);
    QCOMPARE(QDir(here.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void BatchTest::outputToAPipeStaysAPipe()
{
    // A pipe or device named as --output (a FIFO here, /dev/null in use) receives the summary;
    // replacing it by a regular file would, run as root, turn /dev/null into one.
    QTemporaryDir here;
    const QString study = writeFile(here.filePath("study.csv"), "subject,time,conc\nA,1,8\nA,2,4\nA,3,2.1\n");
    const QString pipe = here.filePath("summary.fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A FIFO opened for writing waits until it has a reader. Opening the reading end first,
    // without blocking, lets the program open and write it; the summary then waits in the pipe
    // until the read after the run.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const ProgramRun run = runBatch({"--model", "one", "--output", pipe, study});
    QByteArray received(65536, '\0');
    // A single read of up to 64 KiB; the three-sample study's summary needs far less.
    const ssize_t size = ::read(reader, received.data(), received.size());
    ::close(reader);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    struct stat status;
    // The path must still be a FIFO after the run, not a regular file put in its place.
    QVERIFY(::stat(QFile::encodeName(pipe).constData(), &status) == 0 && S_ISFIFO(status.st_mode));
    QVERIFY(size > 0);
    received.truncate(int(size));
    // The summary's header line, then subject A's row: model, weighting uniform, status ok and n =
    // 3.
    QVERIFY2(received.startsWith((summaryHeader() + "\nA,one_compartment,uniform,ok,3,").toUtf8()),
             received.constData());
}

void BatchTest::readerBudget_data()
{
    // The reader keeps a line, a sample count, a subject count and a name length in budget;
    // here the budget is small: lines of 20 bytes, 4 samples, 2 subjects, names of 3 characters.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("error");
    const QByteArray header = "subject,time,conc\n";
    // "AAA,1,12345678901234" is exactly 20 bytes before its line break and is accepted.
    QTest::newRow("a line at the limit") << header + "AAA,1,12345678901234\n" << QString();
    // The text before the CR LF is 19 bytes, one shorter than the row above.
    QTest::newRow("a line at the limit, CR LF") << header + "AAA,1,1234567890123\r\n" << QString();
    QTest::newRow("a line over the limit")
        << header + "AAA,1,123456789012345\n"
        << "s.csv:2: the line is longer than 20 bytes, the longest line a study may have";
    QTest::newRow("a last line over the limit")
        << header + "A,1,8\nAAA,1,123456789012345"
        << "s.csv:3: the line is longer than 20 bytes, the longest line a study may have";
    QTest::newRow("samples at the limit") << header + "A,1,8\nA,2,4\nB,1,8\nB,2,4\n" << QString();
    QTest::newRow("a sample over the limit") << header + "A,1,8\nA,2,4\nB,1,8\nB,2,4\n\nB,3,2\n"
                                             << "s.csv:7: more than 4 samples, the most a study may have";
    QTest::newRow("a subject over the limit") << header + "A,1,8\nB,1,8\nC,1,8\n"
                                              << "s.csv:4:1: more than 2 subjects, the most a study may have";
    QTest::newRow("a name over the limit") << header + "ABCD,1,8\n"
                                           << "s.csv:2:1: the subject 'ABCD' is longer than 3 characters";
}

void BatchTest::readerBudget()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    // Reads from memory with readStudy directly, so these limits can be set small without running
    // the program.
    QBuffer buffer(&contents);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    StudyBudget budget;
    budget.maximumLineBytes = 20;
    budget.maximumSamples = 4;
    budget.maximumSubjects = 2;
    budget.maximumSubjectLength = 3;
    // "s.csv" is the name the errors start with, as in the expected texts.
    const StudyReading reading = readStudy(buffer, "s.csv", "s", QString(), budget);
    QCOMPARE(reading.error, error);
    if (error.isEmpty()) {
        int samples = 0;
        for (const Subject& subject : reading.subjects)
            samples += subject.times.size();
        // Each accepted row ends its samples with a line break, so the samples read equal the line
        // breaks minus the header's.
        QCOMPARE(samples, contents.count('\n') - 1);
    }
}

// The batch reports must match, byte for byte, those CurveFitter writes in process for the same
// samples, dose 50 and starting values.
void BatchTest::reportsEqualTheDesktopReports()
{
    QTemporaryDir reports;
    const ProgramRun run = runBatch({"--reports", reports.path(), "--dose", "50", "--start", "2,1.5,0.2,0.2",
                                     QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_long.csv")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The desktop program's reports for subject 2, the same dose and start.
    const QStringList rows = readAll(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_subject_2.csv"))
                                 .split('\n', Qt::SkipEmptyParts)
                                 .mid(1);
    // Subject 2's reference file has a header, then time and concentration on each line.
    QVector<double> times, concentrations;
    for (const QString& row : rows) {
        times << row.section(',', 0, 0).toDouble();
        concentrations << row.section(',', 1, 1).toDouble();
    }
    CurveFitter fitter;
    fitter.setSamples(times, concentrations);
    fitter.setDose(50);
    fitter.setP1(2);
    fitter.setP2(1.5);
    fitter.setP3(0.2);
    fitter.setP4(0.2);
    const QString one = fitter.oneCompartmentReport();
    const QString two = fitter.twoCompartmentReport();
    QVERIFY(one.startsWith("<!DOCTYPE html>") && two.startsWith("<!DOCTYPE html>"));
    QCOMPARE(readAll(reports.filePath("2_one_compartment.html")), one);
    QCOMPARE(readAll(reports.filePath("2_two_compartment.html")), two);
    // Three subjects with two models each give six report files.
    QCOMPARE(QDir(reports.path()).entryList(QDir::Files).size(), 6);
}

// Each subject's concentrations get their own amplitude (i + 1)·16. For "a_b" (i = 2) at t = 1
// that is 3·16·0.5 = 24, so every report differs and a name given the wrong subject's report fails
// the content check.
void BatchTest::reportNamesAreUniqueAndShort()
{
    // Subjects whose names clean to the same text, a name too long for a file name, and plain
    // names that keep their report names. Each subject has its own curve.
    const QStringList subjects{"a/b", "a b", "a_b", QString(300, 'x'), "1", "subj-01", ".hidden", "-x"};
    QByteArray contents = "subject,time,conc\n";
    for (int i = 0; i < subjects.size(); ++i)
        for (int t = 1; t <= 4; ++t)
            contents += subjects[i].toUtf8() + ',' + QByteArray::number(t) + ','
                + QByteArray::number((i + 1) * 16.0 * std::pow(0.5, t)) + '\n';
    QTemporaryDir here;
    const QString study = writeFile(here.filePath("study.csv"), contents);
    const QString reports = here.filePath("reports");
    // A second run into the same folder must replace the first run's reports, leaving the same
    // names and count.
    for (int run = 1; run <= 2; ++run) { // the second run replaces the first one's reports
        const ProgramRun batchRun = runBatch({"--model", "one", "--reports", reports, study});
        QVERIFY2(batchRun.exitCode == 0, qPrintable(batchRun.errors));
        const auto rows = table(batchRun.output);
        QCOMPARE(rows.size(), subjects.size());
        QSet<QString> names;
        for (int i = 0; i < subjects.size(); ++i) {
            // "-x" appears in the summary with the apostrophe that guards cells starting with '-'.
            const QString subject = subjects[i] == "-x" ? "'-x" : subjects[i];
            const QString name = rows.value(subject + "/one_compartment").value("report");
            // A report name must be non-empty, at most 100 characters, and must not start with '.'
            // or '-', including for the 300-character subject.
            QVERIFY2(!name.isEmpty() && name.size() <= 100 && !name.startsWith('.') && !name.startsWith('-'),
                     qPrintable(subject + ": " + name));
            names.insert(name);
            CurveFitter fitter;
            QVector<double> times, concentrations;
            for (int t = 1; t <= 4; ++t) {
                times << t;
                concentrations << (i + 1) * 16.0 * std::pow(0.5, t);
            }
            fitter.setSamples(times, concentrations);
            // The file under each name must hold that subject's one-compartment report, computed
            // here from the same four samples.
            QCOMPARE(readAll(QDir(reports).filePath(name)), fitter.oneCompartmentReport());
        }
        // Eight subjects must give eight distinct names, even though "a/b", "a b" and "a_b" clean
        // to the same text.
        QCOMPARE(names.size(), subjects.size());
        for (const QString plain : {"a_b", "1", "subj-01"})
            QCOMPARE(rows.value(plain + "/one_compartment").value("report"), plain + "_one_compartment.html");
        // Exactly one entry per subject after each run: nothing left over from the first run and
        // no hidden temporary file.
        QCOMPARE(QDir(reports).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 subjects.size());
    }
}

void BatchTest::aFailedReportEndsTheRunAfterTheSummary()
{
    QTemporaryDir here;
    const QString study = writeFile(here.filePath("study.csv"), "subject,time,conc\nA,1,8\nA,2,4\nB,1,6\nB,2,3\n");
    const QString reports = here.filePath("reports");
    // A folder at A's report path makes the write of that report fail.
    QVERIFY(QDir().mkpath(reports + "/A_one_compartment.html")); // a folder where A's report goes
    const QString summary = writeFile(here.filePath("summary.csv"), "the previous summary\n");
    const ProgramRun run = runBatch({"--model", "one", "--reports", reports, "--output", summary, study});
    // Status 4 with one error line naming the report, yet the summary is still replaced and lists
    // both subjects.
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.errors.count('\n') == 1 && run.errors.contains("A_one_compartment.html"), qPrintable(run.errors));
    const auto rows = table(readAll(summary));
    QCOMPARE(rows.keys(), (QList<QString>{"A/one_compartment", "B/one_compartment"}));
    QCOMPARE(rows.value("B/one_compartment").value("status"),
             QStringLiteral("ok; no standard errors: n - p = 0; exact fit: the residual sum is at most 1e-20 of the "
                            "sum of squares of the concentrations, so there is no likelihood"));
    // The report that could not be written leaves its cell empty.
    QCOMPARE(rows.value("A/one_compartment").value("report"), QString());
}

void BatchTest::stopsAtTheFirstFailedWrite()
{
    // A reader that takes the first line and goes away, as | head -1 does.
    QByteArray contents = "subject,time,conc\n";
    // 300 subjects of six samples give far more output than head keeps, so the program meets a
    // closed pipe while still writing.
    for (int subject = 0; subject < 300; ++subject)
        for (int t = 1; t <= 6; ++t)
            contents += "S" + QByteArray::number(subject) + ',' + QByteArray::number(t) + ','
                + QByteArray::number(8.0 * std::exp(-0.3 * t) + 0.01 * subject) + '\n';
    QTemporaryDir here;
    const QString study = writeFile(here.filePath("study.csv"), contents);
    // pipefail makes the pipeline's status that of the batch program, not of head. "$0" and "$@"
    // pass the executable and study path through unchanged.
    const ProgramRun run = runProgram("/bin/bash", {"-c", "set -o pipefail; \"$0\" \"$@\" | head -1", batch, study});
    QVERIFY2(run.finished, qPrintable(run.errors));
    QCOMPARE(run.exitCode, 4);
    // head passes on exactly the summary's header line.
    QCOMPARE(run.output.count('\n'), 1);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors)); // a reader that left needs no message
}

void BatchTest::readsNoSettings()
{
    // The desktop program's settings with a value that no reader survives: a list of 2^31 - 1
    // strings. zelkora-batch must neither read it nor make a settings file of its own.
    QTemporaryDir config;
    // The exact bytes are checked again after the run, so any read that rewrote the file would
    // show.
    const QByteArray settings = "[General]\ndose=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n";
    writeFile(config.filePath("Quorvel/Zelkora.conf"), settings);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only XDG_CONFIG_HOME points elsewhere; the rest is the test process's environment, which
    // IsolatedEnvironment already set up.
    environment.insert("XDG_CONFIG_HOME", config.path());
    const ProgramRun run
        = runProgram(batch, {"--model", "one", QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_long.csv")},
                     QString(), environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The reference study has three subjects, and --model one gives one row each.
    QCOMPARE(table(run.output).size(), 3);
    QStringList files;
    for (QDirIterator it(config.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        files << QDir(config.path()).relativeFilePath(it.next());
    files.sort();
    // The walk lists every entry below the config folder, hidden ones included. Only the folder
    // and file written above may be there, so no new settings file appeared.
    QCOMPARE(files, (QStringList{"Quorvel", "Quorvel/Zelkora.conf"}));
    QCOMPARE(readAll(config.filePath("Quorvel/Zelkora.conf")).toUtf8(), settings);
}

void BatchTest::missingFitModule()
{
    // A copy of the program far from any shipped module, in a folder without a fit.py. The
    // summary it would have written is left as it was.
    QTemporaryDir elsewhere;
    // The copy lives in a fresh temporary folder that holds no fit module and is also its working
    // directory.
    const QString copy = elsewhere.filePath("zelkora-batch");
    QVERIFY(QFile::copy(batch, copy));
    const QString summary = writeFile(elsewhere.filePath("summary.csv"), "the previous summary\n");
    const ProgramRun run
        = runProgram(copy, {"--output", summary, QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_long.csv")},
                     elsewhere.path(), QProcessEnvironment(), 60000);
    QVERIFY(run.finished);
    // Status 3 and one error line mentioning the module that could not be loaded.
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.errors.contains("could not be loaded") && run.errors.count('\n') == 1, qPrintable(run.errors));
    QCOMPARE(readAll(summary), QStringLiteral("the previous summary\n"));
    // Only the copied program and the old summary remain; no hidden or temporary file was left
    // beside them.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Expands to a main that sets up an isolated settings environment before the QCoreApplication and
// the application identity, then runs BatchTest's slots.
ZELKORA_CORE_TEST_MAIN(BatchTest)
#include "tst_batch.moc"
