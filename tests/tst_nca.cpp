/*
 * Tests the noncompartmental analysis in two ways: directly through segmentAreas, fitLogLinear and
 * bestFit, and by running the batch program with --nca and --nca-long on CSV studies. The
 * reference tests map each reference column to a parameter code per route through RptCfg.csv, then
 * compare every subject's cells. The profile rows feed small hand-made studies and check single
 * cells written as "subject CODE=value" or "subject CODE^text". The error rows check each message,
 * and also that the study is left unchanged and no other file appears. Helpers turn CSV text into
 * rows keyed by their first column.
 */
#include "nca/analysis.h"
#include "nca/curveareas.h"
#include "nca/terminalphase.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

using namespace zelkora::nca;

namespace {

// Path of the batch program, set when the tests are built; initTestCase checks it is executable.
const QString batch = QStringLiteral(ZELKORA_BATCH_PATH);
const QString referenceFolder = QStringLiteral(ZELKORA_TEST_DATA "/nca/");

// A CSV table as rows keyed by the text of its first column, each a map of column to text.
QMap<QString, QMap<QString, QString>> keyedRows(const QString& text)
{
    // The name in the header's first cell becomes the key, so rows are keyed by subject whatever
    // that column is called.
    const QString first = records(text).value(0).value(0);
    return keyedRecords(text, [&first](const QMap<QString, QString>& row) { return row[first]; });
}

// The reference's parameter table (RptCfg.csv): per route, its column names to our codes,
// and the codes of the route's default output with their PPTEST names.
struct ReferenceConfiguration
{
    QMap<QString, QString> codeOfColumn; // reference column (with '%' for R's '.') -> PPTESTCD
    QStringList codes; // PPTESTCD of the route's default output
    QMap<QString, QString> names; // PPTESTCD -> PPTEST
};

ReferenceConfiguration referenceConfiguration(const QString& route)
{
    ReferenceConfiguration configuration;
    const QList<QStringList> rows = records(readText(referenceFolder + "RptCfg.csv"));
    const QStringList header = rows.value(0);
    // Per route, the "<route>Default" column selects the codes of the default output and the
    // "<route>WNL" column selects which parameters have a column in the reference tables; a cell
    // above 0 selects the row.
    const int defaultColumn = header.indexOf(route + "Default"), wnlColumn = header.indexOf(route + "WNL");
    for (const QStringList& row : rows.mid(1)) {
        // The names are kept for every parameter, whatever the route, so the long table's PPTEST
        // can be looked up.
        configuration.names[row[0]] = row[1];
        if (row[wnlColumn].toInt() > 0)
            configuration.codeOfColumn[QString(row[3]).replace('.', '%')] = row[0];
        if (row[defaultColumn].toInt() > 0)
            configuration.codes << row[0];
    }
    return configuration;
}

ProgramRun runBatch(const QStringList& arguments)
{
    return runProgram(batch, arguments);
}

// Digits after the decimal point of a number as printed.
int decimals(const QString& printed)
{
    const int point = printed.indexOf('.');
    // The count runs from the point to the end: "0.125" has its point at index 1 in 5 characters,
    // giving 3; "12" gives 0.
    return point < 0 ? 0 : printed.size() - point - 1;
}

} // namespace

// The noncompartmental analysis: its library, and zelkora-batch's --nca against the reference
// program's published tables and hand-computed profiles.
class NcaTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void referenceTables_data();
    void referenceTables();
    void longTableHasEveryParameter();
    void profiles_data();
    void profiles();
    void logDownIsExactForAnExponential();
    void bestFitPrefersMorePointsWithinTheTolerance_data();
    void bestFitPrefersMorePointsWithinTheTolerance();
    void inputErrors_data();
    void inputErrors();
    void analysisAloneNeedsNoFitModule();
    void fitSummaryUnchangedByTheAnalysis();
    void tablesAreWrittenWholeOrNotAtAll();
};

void NcaTest::initTestCase()
{
    QVERIFY(QFileInfo(batch).isExecutable());
}

void NcaTest::referenceTables_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("route"); // as RptCfg.csv names it
    // Theoph's reference prints rounded values, so that row allows half a unit in the last printed
    // digit; Indometh's is compared to 1e-9 relative.
    QTest::addColumn<bool>("printedDigits"); // else to 1e-9 relative
    QTest::newRow("Indometh, bolus, 25 mg")
        << "indometh_data.csv" << QStringList{"--dose", "25"} << "Final_Parameters_Pivoted_Indometh_Linear.csv"
        << "Bolus" << false;
    QTest::newRow("Theoph, extravascular, 320 mg")
        << "theoph_data.csv" << QStringList{"--route", "extravascular", "--dose", "320"}
        << "Final_Parameters_Pivoted_Theoph_Linear.csv"
        << "Extravascular" << true;
}

void NcaTest::referenceTables()
{
    QFETCH(QString, data);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reference);
    QFETCH(QString, route);
    QFETCH(bool, printedDigits);
    QTemporaryDir here;
    const QString table = here.filePath("nca.csv");
    // --model none runs the analysis without fitting, and the study path comes last.
    const ProgramRun run = runBatch(arguments << "--model"
                                              << "none"
                                              << "--nca" << table << referenceFolder + data);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The analysis writes only its table, nothing to standard output.
    QVERIFY(run.output.isEmpty());
    const ReferenceConfiguration configuration = referenceConfiguration(route);
    // The columns are the route's parameters of the reference's default output.
    QStringList header = records(readText(table)).value(0);
    QCOMPARE(header.takeFirst(), QStringLiteral("subject"));
    QCOMPARE(header.takeLast(), QStringLiteral("method"));
    QCOMPARE(header.takeLast(), QStringLiteral("status"));
    // Both lists are sorted because only the set of parameter columns is checked here, not their
    // order.
    header.sort();
    QStringList codes = configuration.codes;
    codes.sort();
    QCOMPARE(header, codes);

    const auto ours = keyedRows(readText(table));
    const auto theirs = keyedRows(readText(referenceFolder + reference));
    QCOMPARE(ours.size(), theirs.size());
    const QStringList columns = records(readText(referenceFolder + reference)).value(0).mid(1);
    // Every column of the reference table must have a code for this route, or the lookup below
    // would yield an empty code.
    QCOMPARE(columns.size(), configuration.codeOfColumn.size());
    for (auto row = theirs.begin(); row != theirs.end(); ++row) {
        const QMap<QString, QString>& got = ours.value(row.key());
        QCOMPARE(got.value("status"), QStringLiteral("ok"));
        QCOMPARE(got.value("method"), QStringLiteral("linear; best fit"));
        for (const QString& column : columns) {
            const QString code = configuration.codeOfColumn.value(column);
            const QString expected = row.value().value(column);
            const double value = got.value(code).toDouble(), want = expected.toDouble();
            // With printed digits, an expected "1.23" has 2 decimals, so values within 0.005 plus
            // 1e-12 of 1.23 pass.
            const bool equal = printedDigits
                ? std::fabs(value - want) <= 0.5 * std::pow(10.0, -decimals(expected)) + 1e-12 * std::fabs(want)
                : fuzzyCompare(value, want, 1e-9);
            QVERIFY2(!got.value(code).isEmpty() && equal,
                     qPrintable(QStringLiteral("subject %1 %2 (%3): %4, the reference %5")
                                    .arg(row.key(), code, column, got.value(code), expected)));
        }
        // Clast as the line predicts it is what AUCIFP adds to AUClast.
        QVERIFY(fuzzyCompare(got.value("CLSTP").toDouble() / got.value("LAMZ").toDouble(),
                             row.value().value("AUCINF_pred").toDouble() - row.value().value("AUClast").toDouble(),
                             printedDigits ? 1e-6 : 1e-9));
    }
}

void NcaTest::longTableHasEveryParameter()
{
    QTemporaryDir here;
    const QString wide = here.filePath("nca.csv"), tall = here.filePath("pp.csv");
    const ProgramRun run = runBatch({"--model", "none", "--route", "extravascular", "--dose", "320", "--nca", wide,
                                     "--nca-long", tall, referenceFolder + "theoph_data.csv"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const ReferenceConfiguration configuration = referenceConfiguration("Extravascular");
    const auto rows = keyedRows(readText(wide));
    QList<QStringList> lines = records(readText(tall));
    QCOMPARE(lines.takeFirst(), (QStringList{"USUBJID", "PPTESTCD", "PPTEST", "PPORRES"}));
    // One long line per subject per parameter code of the route's default output.
    QCOMPARE(lines.size(), rows.size() * configuration.codes.size());
    for (const QStringList& line : lines) {
        QCOMPARE(line.size(), 4);
        QVERIFY2(configuration.codes.contains(line[1]), qPrintable(line[1]));
        QCOMPARE(line[2], configuration.names.value(line[1]));
        // Each long value must equal, as text, the wide table's cell for that subject and code.
        QCOMPARE(line[3], rows.value(line[0]).value(line[1]));
    }
}

void NcaTest::profiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("arguments");
    // "subject CODE=value" (numbers to 1e-12 relative, an empty value an empty cell), or
    // "subject CODE^text": the cell contains text. Expected values are worked out by hand.
    QTest::addColumn<QStringList>("expected");
    // 17 significant digits let a double be read back unchanged.
    const auto n = [](double value) { return QString::number(value, 'g', 17); };
    const double ln2 = std::log(2.0);

    // Extravascular: a BLQ and a zero before the first concentration, then halving every 4 h
    // from Cmax on, and a trailing zero.
    const QByteArray halving = "subject,time,conc\nA,0,0\nA,0.5,blq\nA,1,4\nA,2,8\nA,4,4\nA,8,2\nA,12,1\nA,24,0\n";
    {
        // Halving every 4 h gives k = ln2/4. Linear AUC with BLQ as 0: 1 + 6 + 12 + 12 + 6 = 37,
        // and the trailing zero adds 6 to AUCALL, giving 43. Extrapolating from Clast = 1 at 12 h
        // gives AUC∞ = 37 + 1/k and AUMC∞ = 163 + 12/k + 1/k².
        const double k = ln2 / 4, aucInf = 37 + 1 / k, aumcInf = 163 + 12 / k + 1 / (k * k);
        QTest::newRow("zero, BLQ and trailing zero, linear")
            << halving << QStringList{"--route", "extravascular", "--dose", "100"}
            << QStringList{"A CMAX=8",
                           "A TMAX=2",
                           "A TLAG=0.5",
                           "A CLST=1",
                           "A TLST=12",
                           "A AUCLST=37",
                           "A AUCALL=43",
                           "A AUMCLST=163",
                           "A LAMZ=" + n(k),
                           "A LAMZNPT=3",
                           "A LAMZLL=4",
                           "A LAMZUL=12",
                           "A R2=1",
                           "A CORRXY=-1",
                           "A AUCIFO=" + n(aucInf),
                           "A AUCPEO=" + n(100 * (1 - 37 / aucInf)),
                           "A AUMCIFO=" + n(aumcInf),
                           "A MRTEVLST=" + n(163.0 / 37),
                           "A MRTEVIFO=" + n(aumcInf / aucInf),
                           "A CLFO=" + n(100 / aucInf),
                           "A VZFO=" + n(100 / (k * aucInf)),
                           "A CMAXD=0.08",
                           "A AUCIFOD=" + n(aucInf / 100),
                           "A status=ok",
                           "A method=linear; best fit"};
        // Log-down uses the log formula on falling segments, (t2−t1)(c1−c2)/ln(c1/c2): 2–4 gives
        // 8/ln2, 4–8 gives 8/ln2, 8–12 gives 4/ln2. The rising part stays linear: 1 + 6 = 7. The
        // fall to 0 cannot take a log and adds the trapezoid 6 to AUCALL. With no --dose,
        // clearance and dose-normalised cells are empty.
        const double aucLast = 7 + 20 / ln2, aumcLast = 11 + 64 / (ln2 * ln2) + 16 / ln2;
        QTest::newRow("zero, BLQ and trailing zero, log-down")
            << halving << QStringList{"--route", "extravascular", "--auc", "log-down"}
            << QStringList{"A AUCLST=" + n(aucLast),
                           "A AUCALL=" + n(aucLast + 6),
                           "A AUMCLST=" + n(aumcLast),
                           "A AUCIFO=" + n(aucLast + 1 / k),
                           "A CLFO=",
                           "A CMAXD=",
                           "A status^no dose",
                           "A method=log-down; best fit"};
    }
    // Bolus on c = 16·2^(−t): C0 back-extrapolated to 16; all four points lie on the line, so
    // the fit with the most points wins.
    const QByteArray bolus = "subject,time,conc\nB,1,8\nB,2,4\nB,4,1\nB,8,0.0625\n";
    const QByteArray halvingBolus = "subject,time,conc\nB,1,16\nB,2,8\nB,3,4\nB,4,2\nB,5,1\n";
    {
        // Trapezoids from C0 = 16 at 0: 12 + 6 + 5 + 2.125 = 25.125; the 0–1 part, 12, is the
        // back-extrapolated share AUCPBEO. AUMC: 4 + 8 + 12 + 9 = 33.
        const double aucInf = 25.125 + 0.0625 / ln2;
        QTest::newRow("bolus, linear") << bolus << QStringList{"--dose", "32"}
                                       << QStringList{"B C0=16",
                                                      "B AUCLST=25.125",
                                                      "B LAMZ=" + n(ln2),
                                                      "B LAMZNPT=4",
                                                      "B LAMZLL=1",
                                                      "B AUCIFO=" + n(aucInf),
                                                      "B AUCPBEO=" + n(100 * 12 / aucInf),
                                                      "B MRTIVLST=" + n(33 / 25.125),
                                                      "B CLO=" + n(32 / aucInf)};
        // Logarithmic down, the areas of an exponential are exact: AUC∞ = C0/λ, AUMC∞ = C0/λ².
        QTest::newRow("bolus, log-down") << bolus << QStringList{"--dose", "32", "--auc", "log-down"}
                                         << QStringList{"B AUCLST=" + n(15.9375 / ln2),
                                                        "B AUCIFO=" + n(16 / ln2),
                                                        "B AUCPBEO=50",
                                                        "B AUMCIFO=" + n(16 / (ln2 * ln2)),
                                                        "B MRTIVIFO=" + n(1 / ln2),
                                                        "B VZO=2",
                                                        "B CLO=" + n(2 * ln2),
                                                        "B VSSO=2"};
        QTest::newRow("bolus, the last 3 points")
            << halvingBolus << QStringList{"--lambda-z-points", "3"}
            << QStringList{"B LAMZNPT=3", "B LAMZLL=3", "B LAMZ=" + n(ln2), "B method=linear; last 3 points"};
        QTest::newRow("bolus, best fit of the same")
            << halvingBolus << QStringList{} << QStringList{"B LAMZNPT=5", "B LAMZLL=1", "B LAMZ=" + n(ln2)};
    }
    QTest::newRow("bolus, the first two do not fall: C0 is the first concentration")
        << QByteArray("subject,time,conc\nC,0.5,4\nC,1,5\nC,2,2.5\nC,3,1.25\n") << QStringList{}
        << QStringList{"C C0=4", "C AUCLST=" + n(2 + 2.25 + 3.75 + 1.875)};
    QTest::newRow("bolus, a first concentration of 0: C0 is the first above 0")
        << QByteArray("subject,time,conc\nC,0.5,0\nC,1,8\nC,2,4\nC,4,1\n") << QStringList{}
        << QStringList{"C C0=8", "C AUCLST=15", "C LAMZ=" + n(ln2), "C AUCPBEO=" + n(100 * 2 / (15 + 1 / ln2))};
    QTest::newRow("bolus, three points only")
        << QByteArray("subject,time,conc\nD,1,9\nD,2,3\nD,3,1\n") << QStringList{}
        << QStringList{"D C0=27", "D LAMZ=" + n(std::log(3.0)), "D LAMZNPT=3", "D R2ADJ=1", "D status^no dose"};
    QTest::newRow("extravascular, three points only: none after Cmax enough")
        << QByteArray("subject,time,conc\nD,1,9\nD,2,3\nD,3,1\n") << QStringList{"--route", "extravascular"}
        << QStringList{"D TLAG=0",  "D AUCLST=12.5",
                       "D LAMZ=",   "D LAMZNPT=0",
                       "D AUCIFO=", "D status^no lambda z (2 concentrations above 0 after Cmax; 3 are needed)"};
    QTest::newRow("a terminal slope that is not negative")
        << QByteArray("subject,time,conc\nE,0,0\nE,1,10\nE,2,5\nE,3,4\nE,4,5\nE,5,6\n")
        << QStringList{"--route", "extravascular", "--dose", "10"}
        << QStringList{"E AUCLST=27",
                       "E LAMZ=",
                       "E LAMZHL=",
                       "E R2=",
                       "E AUCIFO=",
                       "E AUCPEO=",
                       "E AUMCIFO=",
                       "E MRTEVIFO=",
                       "E CLFO=",
                       "E VZFO=",
                       "E AUCIFOD=",
                       "E CMAXD=1",
                       "E status=no lambda z (no regression on the last 3 or more concentrations after Cmax has a "
                       "negative slope): the parameters to infinity are empty"};
    // Points 2, 3 and 4 halve every hour; the last one lies above their line.
    const QByteArray marked = "subject,time,conc,lambda_z\nF,0,0,\nF,1,10,0\nF,2,8,1\nF,3,4,1\nF,4,2,1\nF,6,1.5,\n";
    QTest::newRow("points marked in lambda_z") << marked << QStringList{"--route", "extravascular"}
                                               << QStringList{"F LAMZ=" + n(ln2),
                                                              "F LAMZNPT=3",
                                                              "F LAMZLL=2",
                                                              "F LAMZUL=4",
                                                              "F CLSTP=0.5",
                                                              "F AUCIFO=" + n(5 + 9 + 6 + 3 + 3.5 + 1.5 / ln2),
                                                              "F AUCIFP=" + n(26.5 + 0.5 / ln2),
                                                              "F method=linear; lambda_z column"};
    QTest::newRow("a marked zero is left out")
        << QByteArray("subject,time,conc,lambda_z\nG,1,8,1\nG,2,4,1\nG,3,2,1\nG,4,0,1\n") << QStringList{}
        << QStringList{"G LAMZ=" + n(ln2), "G LAMZNPT=3", "G TLST=3",
                       "G status^1 point marked in lambda_z with a concentration of 0 left out"};
    QTest::newRow("too few marked points")
        << QByteArray("subject,time,conc,lambda_z\nG,1,8,1\nG,2,4,1\nG,3,2,0\n") << QStringList{}
        << QStringList{"G LAMZ=", "G status^no lambda z (the lambda_z column marks 2 points"};
    // Falling during a 1.5 h infusion: the points before its end stay out of λz.
    QTest::newRow("an infusion")
        << QByteArray("subject,time,conc,dose\nH,0.5,16,10\nH,1,8,10\nH,2,4,\nH,3,2,\nH,4,1,\n")
        << QStringList{"--route", "infusion", "--duration", "1.5", "--dose", "99"}
        << QStringList{"H CMAX=16",
                       "H LAMZNPT=3",
                       "H LAMZLL=2",
                       "H AUCLST=20.5",
                       "H AUMCLST=26",
                       "H MRTIVLST=" + n(26 / 20.5 - 0.75),
                       "H MRTIVIFO=" + n((26 + 4 / ln2 + 1 / (ln2 * ln2)) / (20.5 + 1 / ln2) - 0.75),
                       "H CLO=" + n(10 / (20.5 + 1 / ln2)),
                       "H VSSO="
                           + n(((26 + 4 / ln2 + 1 / (ln2 * ln2)) / (20.5 + 1 / ln2) - 0.75) * 10 / (20.5 + 1 / ln2))};
    // Cmax at the end of a 1 h infusion lies on the line of the later points, but stays out.
    QTest::newRow("an infusion, Cmax at its end")
        << QByteArray("subject,time,conc\nH,0.5,4\nH,1,16\nH,2,8\nH,3,4\nH,4,2\n")
        << QStringList{"--route", "infusion", "--duration", "1"}
        << QStringList{"H LAMZNPT=3", "H LAMZLL=2", "H LAMZ=" + n(ln2), "H AUCLST=" + n(1 + 5 + 12 + 6 + 3)};
    QTest::newRow("the dose column wins over --dose; no dose, no dose-normalised cells")
        << QByteArray("subject,time,conc,dose\nI,1,8,4\nI,2,4,\nI,3,2,4\nJ,1,8,\nJ,2,4,\nJ,3,2,\n")
        << QStringList{"--model", "none"}
        << QStringList{"I CMAXD=2",
                       "I status=ok",
                       "J CMAXD=",
                       "J CLO=",
                       "J VZO=",
                       "J VSSO=",
                       "J AUCIFOD=",
                       "J AUCIFO=" + n(21 + 2 / ln2),
                       "J status=no dose: the clearances, volumes and dose-normalised values are empty"};
    QTest::newRow("samples before time 0 are left out")
        << QByteArray("subject,time,conc\nK,-0.5,0\nK,1,9\nK,2,3\nK,3,1\n") << QStringList{}
        << QStringList{"K C0=27", "K LAMZNPT=3", "K status^1 sample before time 0 left out"};
    QTest::newRow("every concentration 0")
        << QByteArray("subject,time,conc\nL,0,0\nL,1,BLQ\nL,2,0\n") << QStringList{"--route", "extravascular"}
        << QStringList{
               "L CMAX=0", "L AUCALL=0", "L AUCLST=", "L CLST=", "L TLAG=", "L status^every concentration is 0"};
    QTest::newRow("one sample") << QByteArray("subject,time,conc\nM,2,5\n") << QStringList{"--route", "extravascular"}
                                << QStringList{"M CMAX=5",
                                               "M TLAG=0",
                                               "M AUCLST=5",
                                               "M AUMCLST=10",
                                               "M MRTEVLST=2",
                                               "M LAMZ=",
                                               "M status^no lambda z (0 concentrations above 0"};
}

void NcaTest::profiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QTemporaryDir here;
    const QString study = writeFile(here.filePath("study.csv"), contents), table = here.filePath("nca.csv");
    // Rows without --model default to none, so only the analysis runs.
    if (!arguments.contains("--model"))
        arguments << "--model"
                  << "none";
    const ProgramRun run = runBatch(arguments << "--nca" << table << study);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QString text = readText(table);
    const auto rows = keyedRows(text);
    for (const QString& check : expected) {
        const QString subject = check.section(' ', 0, 0), rest = check.section(' ', 1);
        // Everything before the first '=' or '^' is the code. For "A CLFO=" the value is empty, is
        // not a number and is compared as text, so the cell must be empty.
        const int operation = rest.indexOf(QRegularExpression("[=^]"));
        const QString column = rest.left(operation), value = rest.mid(operation + 1);
        QVERIFY2(rows.value(subject).contains(column), qPrintable(check + "\n" + text));
        const QString got = rows.value(subject).value(column);
        bool isNumber = false;
        const double number = value.toDouble(&isNumber);
        // The non-empty check is needed because an empty cell reads as 0 and would match an
        // expected 0.
        const bool matches = rest[operation] == '^' ? got.contains(value)
            : isNumber                              ? fuzzyCompare(got.toDouble(), number, 1e-12) && !got.isEmpty()
                                                    : got == value;
        QVERIFY2(matches, qPrintable(check + ", got '" + got + "'\n" + text));
    }
}

void NcaTest::logDownIsExactForAnExponential()
{
    // c = 5·e^(−0.3·t): every falling segment integrates to the exact areas.
    const double k = 0.3;
    const auto c = [k](double t) { return 5 * std::exp(-k * t); };
    // area and moment are antiderivatives of c and of t·c, so their differences over the segment
    // are the exact AUC and AUMC.
    const auto area = [k](double t) { return -5 / k * std::exp(-k * t); };
    const auto moment = [k](double t) { return -5 * std::exp(-k * t) * (t / k + 1 / (k * k)); };
    const double t1 = 0.7, t2 = 3.1;
    const Areas exact = segmentAreas(t1, c(t1), t2, c(t2), AucMethod::LogDown);
    QVERIFY(fuzzyCompare(exact.auc, area(t2) - area(t1), 1e-13));
    QVERIFY(fuzzyCompare(exact.aumc, moment(t2) - moment(t1), 1e-13));
    // The same segment rising, or linear, is a trapezoid.
    const Areas rising = segmentAreas(t1, c(t2), t2, c(t1), AucMethod::LogDown);
    QVERIFY(fuzzyCompare(rising.auc, (t2 - t1) * (c(t1) + c(t2)) / 2, 1e-15));
    QVERIFY(fuzzyCompare(rising.aumc, (t2 - t1) * (t1 * c(t2) + t2 * c(t1)) / 2, 1e-15));
    // A fall to 0 has no logarithm, so it gets the trapezoid too.
    const Areas toZero = segmentAreas(t1, c(t1), t2, 0.0, AucMethod::LogDown);
    QVERIFY(fuzzyCompare(toZero.auc, (t2 - t1) * c(t1) / 2, 1e-15));
}

void NcaTest::bestFitPrefersMorePointsWithinTheTolerance_data()
{
    // The last 3 points lie on a line (adjusted R² 1); an earlier fourth point is off it by a
    // factor that costs the 4-point fit a little or a lot of adjusted R².
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("points");
    QTest::newRow("within 1e-4: four points") << 1.004 << 4;
    QTest::newRow("beyond 1e-4: three points") << 1.03 << 3;
}

void NcaTest::bestFitPrefersMorePointsWithinTheTolerance()
{
    QFETCH(double, factor);
    QFETCH(int, points);
    const QVector<double> times{1, 2, 3, 4};
    const QVector<double> concentrations{8 * factor, 4, 2, 1};
    const LogLinearFit four = fitLogLinear(times, concentrations);
    // The premise of the row, by the definition of adjusted R² from R² = Sxy²/(Sxx·Syy).
    double mx = 2.5, my = 0;
    for (double c : concentrations)
        my += std::log(c) / 4;
    double sxx = 0, sxy = 0, syy = 0;
    for (int i = 0; i < 4; ++i) {
        sxx += (times[i] - mx) * (times[i] - mx);
        sxy += (times[i] - mx) * (std::log(concentrations[i]) - my);
        syy += (std::log(concentrations[i]) - my) * (std::log(concentrations[i]) - my);
    }
    // Adjusted R² = 1 − (1 − R²)(n − 1)/(n − 2); with n = 4 this is 3/2.
    const double adjusted = 1 - (1 - sxy * sxy / (sxx * syy)) * 3 / 2;
    QVERIFY(fuzzyCompare(four.adjustedR2, adjusted, 1e-12));
    // The row's premise: the 4-point fit's loss of adjusted R² is below bestFitTolerance only in
    // the row expecting 4 points.
    QCOMPARE(1 - adjusted < bestFitTolerance, points == 4);
    const std::optional<LogLinearFit> chosen = bestFit(times, concentrations, 0);
    QVERIFY(chosen);
    QCOMPARE(chosen->points, points);
    // Four points start at times[0] = 1; three start at times[1] = 2.
    QCOMPARE(chosen->firstTime, times[4 - points]);
}

void NcaTest::inputErrors_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("arguments");
    // The whole message after "zelkora-batch: <study path>" when it starts with ':', else a part.
    QTest::addColumn<QString>("message");
    const QByteArray header = "subject,time,conc\n";
    // The relative "nca.csv" resolves in the temporary folder, which is the run's working
    // directory.
    const QStringList nca{"--model", "none", "--nca", "nca.csv"};
    QTest::newRow("a concentration below 0") << header + "A,1,8\nA,2,-1\n"
                                             << nca << ":3:3: the concentration '-1' is below 0";
    QTest::newRow("times out of order") << header + "A,1,8\nA,2,4\nA,1.5,3\n"
                                        << nca
                                        << ":4:2: the time '1.5' is not after the subject's previous time 2; a "
                                           "subject's samples are in time order, one per time";
    QTest::newRow("two samples at one time") << header + "A,1,8\nA,1,4\n"
                                             << nca
                                             << ":3:2: the time '1' is not after the subject's previous time 1; a "
                                                "subject's samples are in time order, one per time";
    QTest::newRow("a dose that is not a number")
        << QByteArray("subject,time,conc,dose\nA,1,8,ten\n") << nca << ":2:4: the dose 'ten' is not a positive number";
    QTest::newRow("a dose of 0") << QByteArray("subject,time,conc,dose\nA,1,8,0\n") << nca
                                 << ":2:4: the dose '0' is not a positive number";
    QTest::newRow("two doses of one subject")
        << QByteArray("subject,time,conc,dose\nA,1,8,10\nB,1,8,20\nA,2,4,20\n") << nca
        << ":4:4: the dose '20' differs from the subject's dose 10 on an earlier row";
    QTest::newRow("a lambda_z mark that is not 1 or 0") << QByteArray("subject,time,conc,lambda_z\nA,1,8,yes\n") << nca
                                                        << ":2:4: 'yes' in lambda_z is not 1, 0 or empty";
    QTest::newRow("BLQ without the analysis") << header + "A,1,BLQ\n"
                                              << QStringList{"--model", "one"} << ":2:3: 'BLQ' is not a finite number";
    QTest::newRow("an unknown route") << header + "A,1,8\n"
                                      << nca + QStringList{"--route", "oral"}
                                      << "--route is bolus, infusion or extravascular, not 'oral'";
    QTest::newRow("an infusion without its duration")
        << header + "A,1,8\n"
        << nca + QStringList{"--route", "infusion"} << "--route infusion needs --duration";
    QTest::newRow("a duration of 0") << header + "A,1,8\n"
                                     << nca + QStringList{"--route", "infusion", "--duration", "0"}
                                     << "--duration is a positive number, not '0'";
    QTest::newRow("a duration without an infusion")
        << header + "A,1,8\n"
        << nca + QStringList{"--duration", "1"} << "--duration is for --route infusion";
    QTest::newRow("an unknown AUC method")
        << header + "A,1,8\n"
        << nca + QStringList{"--auc", "log"} << "--auc is linear or log-down, not 'log'";
    QTest::newRow("lambda z from 2 points")
        << header + "A,1,8\n"
        << nca + QStringList{"--lambda-z-points", "2"} << "--lambda-z-points is a whole number of at least 3, not '2'";
    QTest::newRow("an analysis option without the analysis")
        << header + "A,1,8\n"
        << QStringList{"--route", "extravascular"}
        << "--route is an option of the analysis; give --nca or --nca-long too";
    QTest::newRow("no models and no analysis") << header + "A,1,8\n"
                                               << QStringList{"--model", "none"} << "--model none fits nothing";
    QTest::newRow("no models and a summary")
        << header + "A,1,8\n"
        << nca + QStringList{"--output", "s.csv"} << "--model none writes no summary and no reports";
    QTest::newRow("both tables in one file")
        << header + "A,1,8\n"
        << QStringList{"--model", "none", "--nca", "t.csv", "--nca-long", "./t.csv"}
        << "--nca, --nca-long and --output name three different files";
    QTest::newRow("the table in the summary's file")
        << header + "A,1,8\n"
        << QStringList{"--model", "one", "--nca", "s.csv", "--output", "s.csv"}
        << "--nca, --nca-long and --output name three different files";
    QTest::newRow("the analysis over the study") << header + "A,1,8\n"
                                                 << QStringList{"--model", "none", "--nca-long", "study.csv"}
                                                 << "the analysis study.csv would replace the study";
}

void NcaTest::inputErrors()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir here;
    const QString study = writeFile(here.filePath("study.csv"), contents);
    const ProgramRun run = runProgram(batch, arguments << study, here.path());
    // inputErrorMismatch returns an empty text when the run's error matches message, by the rule
    // stated for the message column.
    const QString mismatch = inputErrorMismatch(run, study, message);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // A refused run leaves the study byte for byte as written.
    QCOMPARE(readText(study).toUtf8(), contents);
    // No table or other file is created next to the study.
    QCOMPARE(QDir(here.path()).entryList(QDir::Files), QStringList{"study.csv"});
}

void NcaTest::analysisAloneNeedsNoFitModule()
{
    // A copy of the program far from any fit module runs the analysis alone.
    QTemporaryDir elsewhere;
    // The copy sits alone in a temporary folder, away from the build tree.
    const QString copy = elsewhere.filePath("zelkora-batch");
    QVERIFY(QFile::copy(batch, copy));
    const QString table = elsewhere.filePath("nca.csv");
    const ProgramRun run = runProgram(copy, {"--model", "none", "--nca", table, referenceFolder + "indometh_data.csv"},
                                      elsewhere.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY(run.output.isEmpty());
    // The Indometh study yields six subject rows.
    QCOMPARE(keyedRows(readText(table)).size(), 6);
}

void NcaTest::fitSummaryUnchangedByTheAnalysis()
{
    QTemporaryDir here;
    const QString study = referenceFolder + "indometh_data.csv";
    const ProgramRun plain = runBatch({"--model", "one", "--dose", "25", study});
    const ProgramRun withAnalysis
        = runBatch({"--model", "one", "--dose", "25", "--nca", here.filePath("nca.csv"), study});
    QVERIFY2(plain.exitCode == 0 && withAnalysis.exitCode == 0, qPrintable(plain.errors + withAnalysis.errors));
    // The summary of this study has seven lines.
    QVERIFY(plain.output.count('\n') == 7);
    // Asking for the analysis must leave the fit summary identical, byte for byte.
    QCOMPARE(withAnalysis.output, plain.output);
    QCOMPARE(keyedRows(readText(here.filePath("nca.csv"))).size(), 6);
}

void NcaTest::tablesAreWrittenWholeOrNotAtAll()
{
    // The long table cannot be written (its folder is missing): the run ends with status 4 and
    // the previous table stays as it was.
    QTemporaryDir here;
    const QString table = writeFile(here.filePath("nca.csv"), "the previous table\n");
    const ProgramRun run = runBatch({"--model", "none", "--nca", table, "--nca-long", here.filePath("no/pp.csv"),
                                     referenceFolder + "indometh_data.csv"});
    // Status 4 is what this test expects when a table cannot be written.
    QCOMPARE(run.exitCode, 4);
    // Exactly one error line, naming the unwritable path.
    QVERIFY2(run.errors.contains("no/pp.csv") && run.errors.count('\n') == 1, qPrintable(run.errors));
    // A fit run whose table cannot be written stops before the summary's first line.
    const ProgramRun fits
        = runBatch({"--model", "one", "--nca", here.filePath("no/nca.csv"), referenceFolder + "indometh_data.csv"});
    QCOMPARE(fits.exitCode, 4);
    // The summary's first line is never printed.
    QVERIFY(fits.output.isEmpty());
    // After both runs the earlier table is intact and no new file exists, so the wide table was
    // not written even though its own path was writable.
    QCOMPARE(readText(table), QStringLiteral("the previous table\n"));
    QCOMPARE(QDir(here.path()).entryList(QDir::Files), QStringList{"nca.csv"});
}

ZELKORA_CORE_TEST_MAIN(NcaTest)
#include "tst_nca.moc"
