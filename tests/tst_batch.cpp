#include "curvefitter.h"
#include "testsupport.h"

#include <QTemporaryDir>

namespace {

const QString batch = QStringLiteral(ZELKORA_BATCH_PATH);

ProgramRun runBatch(const QStringList& arguments)
{
    return runProgram(batch, arguments);
}

// A CSV text as rows keyed by "subject/model", each a map of column to text.
QMap<QString, QMap<QString, QString>> table(const QString& text)
{
    QMap<QString, QMap<QString, QString>> rows;
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return rows;
    const QStringList header = lines.takeFirst().split(',');
    for (const QString& line : lines) {
        const QStringList cells = line.split(',');
        QMap<QString, QString> row;
        for (int i = 0; i < header.size(); ++i)
            row[header[i]] = cells.value(i);
        rows[row["subject"] + '/' + row["model"]] = row;
    }
    return rows;
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// zelkora-batch end to end, through the real executable.
class BatchTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void referenceSubjects();
    void studies_data();
    void studies();
    void inputErrors_data();
    void inputErrors();
    void reportsEqualTheDesktopReports();
    void missingFitModule();

private:
    QTemporaryDir folder;
};

void BatchTest::initTestCase()
{
    QVERIFY(QFileInfo(batch).isExecutable());
}

void BatchTest::referenceSubjects()
{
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
    for (auto row = want.begin(); row != want.end(); ++row) {
        const QMap<QString, QString>& ours = got.value(row.key());
        QCOMPARE(ours.value("status"), QStringLiteral("ok"));
        QCOMPARE(ours.value("n"), row.value().value("n"));
        QCOMPARE(ours.value("df"), row.value().value("df"));
        for (const auto& group : relative)
            for (const QString& column : group.first) {
                const QString expected = row.value().value(column);
                QVERIFY2(expected.isEmpty() == ours.value(column).isEmpty(), qPrintable(row.key() + " " + column));
                if (!expected.isEmpty())
                    QVERIFY2(fuzzyCompare(ours.value(column).toDouble(), expected.toDouble(), group.second),
                             qPrintable(row.key() + " " + column + ": " + ours.value(column) + " vs " + expected));
            }
        for (const QString& column : QStringList{"AIC", "AICc", "BIC", "logLik"})
            QVERIFY2(std::fabs(ours.value(column).toDouble() - row.value().value(column).toDouble()) < 1e-6,
                     qPrintable(row.key() + " " + column));
    }
    // The derived figures of subject 1's one-compartment fit by the delta method, with the
    // covariance from the closed-form inverse of the 2 x 2 matrix J'J.
    const QMap<QString, QString> one = got.value("1/one_compartment");
    const double p1 = one["P1"].toDouble(), p2 = one["P2"].toDouble();
    const QStringList samples = readAll(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_subject_1.csv"))
                                    .split('\n', Qt::SkipEmptyParts)
                                    .mid(1);
    double a = 0, b = 0, d = 0, rss = 0;
    for (const QString& sample : samples) {
        const double t = sample.section(',', 0, 0).toDouble(), e = std::exp(-p2 * t);
        const double j1 = e, j2 = -p1 * t * e, r = sample.section(',', 1, 1).toDouble() - p1 * e;
        a += j1 * j1;
        b += j1 * j2;
        d += j2 * j2;
        rss += r * r;
    }
    const double variance = rss / (samples.size() - 2), determinant = a * d - b * b;
    const double c11 = variance * d / determinant, c12 = -variance * b / determinant, c22 = variance * a / determinant;
    const double g1 = 1 / p2, g2 = -p1 / (p2 * p2);
    QVERIFY(fuzzyCompare(one["SE_AUC"].toDouble(), std::sqrt(g1 * g1 * c11 + 2 * g1 * g2 * c12 + g2 * g2 * c22), 1e-6));
    QVERIFY(fuzzyCompare(one["SE_t_half_1"].toDouble(), std::log(2.0) / (p2 * p2) * std::sqrt(c22), 1e-6));
    QVERIFY(fuzzyCompare(one["AUC"].toDouble(), p1 / p2, 1e-9));
    QCOMPARE(got.value("1/two_compartment").value("F_df1"), QStringLiteral("2"));
    QCOMPARE(got.value("1/two_compartment").value("preferred"), QStringLiteral("two_compartment"));
}

void BatchTest::studies_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected"); // "subject/model column=value"
    const QByteArray subject1 = "0.25,1.5\n0.5,0.94\n0.75,0.78\n1,0.48\n1.25,0.37\n2,0.19\n3,0.12\n4,0.11\n5,"
                                "0.08\n6,0.07\n8,0.05\n";
    QTest::newRow("two columns, one subject")
        << "time,concentration\n" + subject1 << QStringList{}
        << QStringList{"study/one_compartment status=ok", "study/two_compartment P1=2.02927801564"};
    QTest::newRow("a subject of four samples")
        << QByteArray("ID;Conc;Time;site\nA;8;1;x\nA;4;2;x\nA;2;3;x\nA;1;4;x\n") << QStringList{"--dose", "100"}
        << QStringList{"A/one_compartment status=ok",
                       "A/one_compartment P1=16",
                       "A/one_compartment P2=0.693147180560",
                       "A/one_compartment CL=4.3321698785",
                       "A/two_compartment status=Cannot fit using double exponential model using less than five "
                       "entries",
                       "A/two_compartment P1="};
    QTest::newRow("a zero concentration, empty cells skipped")
        << QByteArray("subject\ttime\tconc\nZ\t0.5\t8\nZ\t1\t6.1\nZ\t\t5\nZ\t2\t3.6\nZ\t4\t1.3\nZ\t8\t0.2\nZ\t16\t0\n")
        << QStringList{"--model", "one"}
        << QStringList{"Z/one_compartment status=ok", "Z/one_compartment n=6", "Z/one_compartment P1=10.3731926995",
                       "Z/two_compartment status="};
}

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
        const QString key = check.section(' ', 0, 0);
        const QString column = check.section(' ', 1).section('=', 0, 0);
        const QString value = check.section('=', 1);
        const QString got = rows.value(key).value(column);
        bool isNumber = false;
        const double number = value.toDouble(&isNumber);
        QVERIFY2(isNumber ? fuzzyCompare(got.toDouble(), number, 1e-9) : got == value,
                 qPrintable(check + ", got '" + got + "'\n" + run.output));
    }
}

void BatchTest::inputErrors_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("a cell that is not a number") << QByteArray("subject,time,conc\n1,0.5,8\n1,1,six\n") << QStringList{}
                                                 << "study.csv:3:3: 'six' is not a number";
    QTest::newRow("no time column") << QByteArray("a,b,c\n1,2,3\n") << QStringList{} << "study.csv:1: the header";
    QTest::newRow("unknown option") << QByteArray("time,conc\n1,2\n") << QStringList{"--weights"}
                                    << "Unknown option 'weights'";
    QTest::newRow("bad model") << QByteArray("time,conc\n1,2\n") << QStringList{"--model", "three"}
                               << "--model is one, two or both";
    QTest::newRow("bad start") << QByteArray("time,conc\n1,2\n") << QStringList{"--start", "1,2,x,4"}
                               << "--start takes four numbers";
}

void BatchTest::inputErrors()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const QString path = writeFile(folder.filePath("study.csv"), contents);
    const ProgramRun run = runBatch(arguments << path);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(message) && run.errors.count('\n') == 1, qPrintable(run.errors));
    QVERIFY(run.output.isEmpty());
}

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
    QCOMPARE(QDir(reports.path()).entryList(QDir::Files).size(), 6);
}

void BatchTest::missingFitModule()
{
    // A copy of the program far from any shipped module, in a folder without a fit.py.
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath("zelkora-batch");
    QVERIFY(QFile::copy(batch, copy));
    const ProgramRun run = runProgram(copy, {QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_long.csv")},
                                      elsewhere.path(), QProcessEnvironment(), 60000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    QVERIFY(run.errors.contains("could not be loaded"));
}

ZELKORA_CORE_TEST_MAIN(BatchTest)
#include "tst_batch.moc"
