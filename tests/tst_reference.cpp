/*
 * Checks the fitter against stored reference optima for real concentration–time data. The data
 * function turns each row of a reference CSV into a test row holding the subject, the model, the
 * expected parameters and the residual sum. The test reads that subject's samples, fits from the
 * default start, and compares each parameter and a recomputed residual sum to a relative
 * tolerance. initTestCase must run first, so the working directory holds no fit module of its own.
 */
#include "fitting/curvefitter.h"
#include "numerics/estimates.h"
#include "testsupport.h"

#include <QTextStream>

using namespace zelkora;

using Vector = QVector<double>;

namespace {

// ZELKORA_TEST_DATA is a string literal joined to this one at compile time, so the folder ends
// with a slash and file names are appended directly.
const QString referenceFolder = QStringLiteral(ZELKORA_TEST_DATA "/reference/");

// Reads a subject's CSV: column 0 goes to times and column 1 to concentrations. A failed QVERIFY
// returns only from this helper, so the caller goes on with empty vectors while the failure is
// already recorded.
void readSubject(int subject, Vector& times, Vector& concentrations)
{
    QFile file(referenceFolder + QStringLiteral("indomethacin_subject_%1.csv").arg(subject));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Trimming drops a trailing newline, so no empty last line is split into fields; starting at
    // index 1 skips the header row.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        times << fields[0].toDouble();
        concentrations << fields[1].toDouble();
    }
}

// Squared residuals of p0·e^(−p1·t), plus p2·e^(−p3·t) when p holds four values. For example, p =
// {8, ln 2}, t = 1 and c = 4 give a model value of 4 and a residual of 0.
double residualSumOfSquares(const Vector& p, const Vector& times, const Vector& concentrations)
{
    double total = 0;
    for (int i = 0; i < times.size(); ++i) {
        double model = p[0] * std::exp(-p[1] * times[i]);
        if (p.size() == 4)
            model += p[2] * std::exp(-p[3] * times[i]);
        total += (model - concentrations[i]) * (model - concentrations[i]);
    }
    return total;
}

} // namespace

// The shipped fit module reaches independently computed optima of real data from the
// default start.
class ReferenceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void optima_data();
    void optima();

private:
    QTemporaryDir workingDirectory;
};

void ReferenceTest::initTestCase()
{
    QVERIFY(QDir::setCurrent(workingDirectory.path())); // no fit.py here: the shipped one runs
}

void ReferenceTest::optima_data()
{
    QTest::addColumn<int>("subject");
    QTest::addColumn<QString>("model");
    QTest::addColumn<Vector>("expected");
    QTest::addColumn<double>("rss");
    QFile file(referenceFolder + QStringLiteral("indomethacin_reference.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        const QString model = QString::fromLatin1(f[1]);
        // Columns 2 and 3 hold the first pair, and only two_compartment rows add columns 4 and 5.
        // Column 6 is the residual sum for both models.
        Vector expected{f[2].toDouble(), f[3].toDouble()};
        if (model == "two_compartment")
            expected << f[4].toDouble() << f[5].toDouble();
        QTest::addRow("subject %s, %s", f[0].constData(), f[1].constData())
            << f[0].toInt() << model << expected << f[6].toDouble();
    }
}

void ReferenceTest::optima()
{
    QFETCH(int, subject);
    QFETCH(QString, model);
    QFETCH(Vector, expected);
    QFETCH(double, rss);
    Vector times, concentrations;
    readSubject(subject, times, concentrations);
    CurveFitter fitter;
    // Sized from the expected vector, so the fit fills indices 0–1 or 0–3.
    Vector fitted(expected.size());
    QString error;
    if (model == "two_compartment") {
        // fitted keeps the amplitude, rate, amplitude, rate order that residualSumOfSquares reads,
        // so this call's second and third outputs land in fitted[2] and fitted[1].
        error = fitter.fitDoubleExponentialGuarded(times, concentrations, fitted[0], fitted[2], fitted[1], fitted[3]);
    } else {
        // The one-compartment fit starts from the intercept and slope of a log-linear regression
        // of the same samples.
        error = fitter.fitSingleExponential(times, concentrations, fitted[0], fitted[1],
                                            logLinearIntercept(times, concentrations),
                                            logLinearSlope(times, concentrations));
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Each parameter is compared in turn, and the message prints both values to 12 significant
    // digits so a mismatch shows where they differ.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(fuzzyCompare(fitted[i], expected[i], 1e-9), // the references hold 12 digits
                 qPrintable(QStringLiteral("P%1 = %2, expected %3")
                                .arg(i + 1)
                                .arg(fitted[i], 0, 'g', 12)
                                .arg(expected[i], 0, 'g', 12)));
    // The residual sum is recomputed from the fitted parameters, so it checks them against the
    // data directly rather than trusting a value stored by the fitter.
    QVERIFY(fuzzyCompare(residualSumOfSquares(fitted, times, concentrations), rss, 1e-9));
}

ZELKORA_CORE_TEST_MAIN(ReferenceTest)
#include "tst_reference.moc"
