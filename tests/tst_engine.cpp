#include "engine/phasefit.h"
#include "engine/projection.h"
#include "testsupport.h"

#include <QTextStream>
#include <limits>

using namespace zelkora::engine;

// The fit engine: variable projection, the search over the rates and the certificate.
class EngineTest : public QObject
{
    Q_OBJECT
private slots:
    void projection_data();
    void projection();
    void twoPhaseOptima_data();
    void twoPhaseOptima();
    void twoPhaseMessages_data();
    void twoPhaseMessages();
    void fastPhaseFirstWhateverTheStart_data();
    void fastPhaseFirstWhateverTheStart();
    void onePhase_data();
    void onePhase();
    void onePhaseMessages_data();
    void onePhaseMessages();
    void zeroWeightsLeaveSamplesOut_data();
    void zeroWeightsLeaveSamplesOut();
    void refiningKeepsTheSmallestGradient_data();
    void refiningKeepsTheSmallestGradient();
};

namespace {

using Values = QVector<double>;

Vector vectorOf(const Values& values)
{
    return Eigen::Map<const Vector>(values.constData(), values.size());
}

// Each |J_k . r| within relative |J_k| |r| (unweighted residuals of the model in model order).
bool gradientIsZero(const Samples& samples, const Vector& p, double relative = 1e-9)
{
    return scaledGradient(samples, p) <= relative;
}

// Where the curve passes through the data the residuals are rounding noise, and so is their
// gradient.
bool fitsExactly(const Samples& samples, const Vector& p)
{
    return phaseResiduals(samples, p).squaredNorm() <= 1e-20 * samples.y.squaredNorm();
}

// A subject of the reference data: its times and concentrations.
QPair<Values, Values> readSubject(int subject)
{
    QFile file(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_subject_%1.csv").arg(subject));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    QTextStream in(&file);
    in.readLine();
    Values t, y;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        if (fields.size() == 2) {
            t << fields[0].toDouble();
            y << fields[1].toDouble();
        }
    }
    return {t, y};
}

// The rows of the reference optima (computed in R): field name to text.
QVector<QHash<QString, QString>> referenceRows()
{
    QFile file(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_reference.csv"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    QTextStream in(&file);
    const QStringList names = in.readLine().split(QLatin1Char(','));
    QVector<QHash<QString, QString>> rows;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        if (fields.size() != names.size())
            continue;
        QHash<QString, QString> row;
        for (int i = 0; i < names.size(); ++i)
            row[names[i]] = fields[i];
        rows << row;
    }
    return rows;
}

const Values defaultStart{1.0, 0.1, 1.0, 0.1};

} // namespace

void EngineTest::projection_data()
{
    QTest::addColumn<QVector<double>>("rates");
    QTest::addColumn<QVector<double>>("weights");
    QTest::addColumn<bool>("solved");
    QTest::addColumn<QVector<double>>("amplitudes"); // expected, when solved
    // The data: 10 e^(-1.5 t) + 5 e^(-0.2 t), its third sample spoilt by +1.
    QTest::newRow("the true rates, the spoilt sample weighted 0")
        << QVector<double>{1.5, 0.2} << QVector<double>{1, 1, 0, 1, 1, 1} << true << QVector<double>{10, 5};
    QTest::newRow("equal rates") << QVector<double>{0.5, 0.5} << QVector<double>{1, 1, 1, 1, 1, 1} << false
                                 << QVector<double>{};
}

void EngineTest::projection()
{
    QFETCH(QVector<double>, rates);
    QFETCH(QVector<double>, weights);
    QFETCH(bool, solved);
    QFETCH(QVector<double>, amplitudes);
    const Vector t = (Vector(6) << 0.5, 1, 2, 4, 8, 12).finished();
    Vector y = (10 * (-1.5 * t.array()).exp() + 5 * (-0.2 * t.array()).exp()).matrix();
    y[2] += 1;
    const Samples samples{t, y, Eigen::Map<const Vector>(weights.constData(), weights.size())};
    const Projection projection = project(samples, Eigen::Map<const Vector>(rates.constData(), rates.size()));
    QCOMPARE(projection.solved, solved);
    // The residual sum is that of the amplitudes found, whatever they are.
    const Vector residuals
        = y - basis(t, Eigen::Map<const Vector>(rates.constData(), rates.size())) * projection.amplitudes;
    QVERIFY(fuzzyCompare(projection.rss, residuals.cwiseProduct(samples.w).dot(residuals), 1e-9));
    if (!solved)
        return;
    for (int j = 0; j < amplitudes.size(); ++j)
        QVERIFY(fuzzyCompare(projection.amplitudes[j], amplitudes[j], 1e-12));
    QVERIFY(projection.rss <= 1e-20 * y.squaredNorm());
}

// The hard data sets of tests/test_fit_module.py with the optima found there, and the
// reference subjects' two-compartment optima (R); all from the default start 1, 0.1, 1, 0.1.
// Mutants killed: a grid of 48 rates (third landscape cell: merged phases), no equal-rates
// step (equal rates given: not positive), one full polish only (tied candidates), no Newton
// finish (the 1e-8 agreement and the gradient), a spike share of 0 (spike-prone: spike).
void EngineTest::twoPhaseOptima_data()
{
    QTest::addColumn<Values>("t");
    QTest::addColumn<Values>("y");
    QTest::addColumn<Values>("optimum");
    QTest::addColumn<double>("rss"); // expected, or 0 when not given
    QTest::addColumn<double>("tolerance");
    QTest::newRow("spike-prone") << Values{0.20538, 0.31986, 0.565081, 1.03992, 1.65198,
                                           3.28,    5.66336, 10.1774,  16.2063, 31.8291}
                                 << Values{6.92563,  4.92988,  3.75609,   1.83915,   0.980782,
                                           0.551008, 0.302762, 0.0962335, 0.0187122, 0.000333463}
                                 << Values{8.679121048064685, 2.3705991524492016, 1.443019587922537, 0.2899468713274017}
                                 << 0.0 << 1e-8;
    QTest::newRow("found by the rate landscape only")
        << Values{0.125919, 0.199725, 0.307426, 0.44666, 0.703877, 1.10715, 1.74676,
                  2.62309,  4.15284,  6.35291,  9.57108, 16.5078,  24.6157}
        << Values{36.2059, 53.4742, 46.9182, 34.9915, 34.0668, 23.2186, 29.5871,
                  30.2623, 23.4853, 19.3896, 18.3753, 11.6149, 5.27708}
        << Values{20.466261551858096, 2.021885243941781, 30.50806836897916, 0.06086559067289655} << 0.0 << 1e-8;
    QTest::newRow("tied candidates") << Values{0.174, 0.352, 0.713, 1.446, 2.931, 5.942, 12.046, 24.421}
                                     << Values{11.18,     1.083,     0.03561,  4.337e-05,
                                               5.576e-11, 5.843e-23, 6.67e-47, 8.764e-96}
                                     << Values{311.69211923008413, 22.47897505558958, 24.30042382319546,
                                               9.153690488620457}
                                     << 0.0 << 1e-8;
    QTest::newRow("equal rates given")
        << Values{0.233768, 0.357108, 0.701784, 1.26342, 2.40167, 3.12015, 5.93673, 14.9171, 24.3545}
        << Values{17.304, 17.4232, 16.1668, 16.334, 15.1867, 15.5005, 13.1742, 8.66924, 5.67849}
        << Values{1.4291154504824966, 5.4584478427818475, 17.197452909083133, 0.04523507020298698} << 0.0 << 1e-8;
    QTest::newRow("third landscape cell")
        << Values{0.122454, 0.21554, 0.333619, 0.75964, 1.22189, 2.06668}
        << Values{74.4064, 65.4712, 56.0052, 32.4675, 17.519, 5.66019}
        << Values{37.52767191954006, 35.03297424865089, 86.68220280622427, 1.3036916308384305} << 0.0 << 1e-8;
    for (const auto& row : referenceRows()) {
        if (row[QStringLiteral("model")] != QLatin1String("two_compartment"))
            continue;
        const auto subject = readSubject(row[QStringLiteral("subject")].toInt());
        Values optimum;
        for (const char* name : {"P1", "P2", "P3", "P4"})
            optimum << row[QLatin1String(name)].toDouble();
        // The references hold 12 significant digits.
        QTest::addRow("reference subject %s", qPrintable(row[QStringLiteral("subject")]))
            << subject.first << subject.second << optimum << row[QStringLiteral("RSS")].toDouble() << 1e-9;
    }
}

void EngineTest::twoPhaseOptima()
{
    QFETCH(Values, t);
    QFETCH(Values, y);
    QFETCH(Values, optimum);
    QFETCH(double, rss);
    QFETCH(double, tolerance);
    const Samples samples = unweighted(vectorOf(t), vectorOf(y));
    const FitOutcome outcome = fitPhases(samples, 2, vectorOf(defaultStart));
    QVERIFY2(outcome.accepted(), outcome.message.c_str());
    QCOMPARE(outcome.parameters.size(), Eigen::Index(4));
    for (int k = 0; k < 4; ++k)
        QVERIFY2(fuzzyCompare(outcome.parameters[k], optimum[k], tolerance),
                 qPrintable(QStringLiteral("P%1 = %2, expected %3")
                                .arg(k + 1)
                                .arg(outcome.parameters[k], 0, 'g', 17)
                                .arg(optimum[k], 0, 'g', 17)));
    QVERIFY(fuzzyCompare(outcome.rss, phaseResiduals(samples, outcome.parameters).squaredNorm(), 1e-12));
    if (rss > 0)
        QVERIFY(fuzzyCompare(outcome.rss, rss, tolerance));
    QVERIFY(fitsExactly(samples, outcome.parameters) || gradientIsZero(samples, outcome.parameters));
    QVERIFY(outcome.winner != CandidateKind::None);
    QVERIFY(outcome.polished >= 1 && outcome.candidates >= 1);
}

// The answers of tests/test_fit_module.py where no acceptable two-compartment optimum exists
// or the samples cannot be fitted. Mutants killed: no mixed-sign landscape minima (mixed-sign
// cell: merged), no split single phase (merged phases: vanishes), the tie of exact fits by
// residual sum alone (merged phases: vanishes), spike share 0 (spike only: merged), "at least
// four" checked as three (three samples).
void EngineTest::twoPhaseMessages_data()
{
    QTest::addColumn<Values>("t");
    QTest::addColumn<Values>("y");
    QTest::addColumn<QString>("message");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString notPositive
        = QStringLiteral("No two-compartment fit with all four parameters positive fits these data.");
    QTest::newRow("spike only")
        << Values{0.248853, 0.403332, 0.715035, 1.15479, 1.82983, 3.41629, 6.14259, 10.1483, 17.7111, 30.0697}
        << Values{67.2662, 53.1186, 53.7151, 36.1384, 36.7494, 17.1494, 8.95172, 4.54148, 1.56048, 0.531919}
        << QStringLiteral("No two-compartment fit found: the fast phase shrinks onto the first sample alone.");
    Values merged;
    for (double x : {0.5, 1.0, 2.0, 4.0, 8.0, 12.0})
        merged << 5 * std::exp(-0.3 * x);
    QTest::newRow("merged phases") << Values{0.5, 1, 2, 4, 8, 12} << merged
                                   << QStringLiteral(
                                          "No two-compartment fit found: the two phases merge into one; the data show "
                                          "a single exponential phase (try the single exponential fit).");
    QTest::newRow("closest flaw from a mixed-sign cell")
        << Values{0.0576287, 0.150821, 0.311116, 0.495411, 0.988081, 1.86552}
        << Values{57.3211, 42.7334, 23.2608, 5.74046, 0.62926, 0.00245266} << notPositive;
    QTest::newRow("rising") << Values{0.5, 1, 2, 4, 8, 12} << Values{1, 2, 3, 4, 5, 6} << notPositive;
    QTest::newRow("not finite") << Values{0.5, 1, 2, 4, 8, 12} << Values{1, 2, nan, 1, 1, 1}
                                << QStringLiteral("The samples hold a value that is not a finite number.");
    QTest::newRow("same time") << Values{2, 2, 2, 2, 2} << Values{5, 4, 3, 2, 1}
                               << QStringLiteral("All samples were taken at the same time; no rate can be fitted.");
    // Times far below the rates' scale get the answer of the same data at times 1..5: the fit
    // does not depend on the unit of time (fit.py, whose sums of squares underflow there, calls
    // these phases merged).
    QTest::newRow("times near 1e-170") << Values{1e-170, 2e-170, 3e-170, 4e-170, 5e-170} << Values{5, 4, 3, 2, 1}
                                       << notPositive;
    QTest::newRow("the same at times 1..5") << Values{1, 2, 3, 4, 5} << Values{5, 4, 3, 2, 1} << notPositive;
    QTest::newRow("three samples") << Values{1, 2, 3} << Values{3, 2, 1}
                                   << QStringLiteral("The two-compartment fit needs at least four samples.");
    QTest::newRow("differ in number") << Values{1, 2, 3, 4, 5} << Values{5, 4, 3, 2}
                                      << QStringLiteral("The times and concentrations differ in number.");
    QTest::newRow("a time span beyond a double")
        << Values{-1e308, 0, 1, 1.7e308, 5} << Values{5, 4, 3, 2, 1}
        << QStringLiteral("The sampling times span more than a number can hold.");
}

void EngineTest::twoPhaseMessages()
{
    QFETCH(Values, t);
    QFETCH(Values, y);
    QFETCH(QString, message);
    const Samples samples{vectorOf(t), vectorOf(y), Vector::Ones(t.size())};
    const FitOutcome outcome = fitPhases(samples, 2, vectorOf(defaultStart));
    QVERIFY(!outcome.accepted());
    QCOMPARE(QString::fromStdString(outcome.message), message);
    QCOMPARE(outcome.parameters.size(), Eigen::Index(0));
}

// The same optimum, fast phase first, from any start (test_fit_module.py). Mutant killed: no
// reordering after the Newton finish (the fast phase second from some starts).
void EngineTest::fastPhaseFirstWhateverTheStart_data()
{
    QTest::addColumn<Values>("start");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("default") << Values{1, 0.1, 1, 0.1};
    QTest::newRow("the slow phase first") << Values{8, 0.1, 4, 2.0};
    QTest::newRow("zeros") << Values{0, 0, 0, 0};
    QTest::newRow("negative") << Values{-5, -1, 3, 7};
    QTest::newRow("not finite") << Values{nan, inf, 1, 0.1};
}

void EngineTest::fastPhaseFirstWhateverTheStart()
{
    QFETCH(Values, start);
    const Vector t = (Vector(9) << 0.25, 0.5, 1, 2, 3, 4, 6, 8, 12).finished();
    const Vector y = (4 * (-0.1 * t.array()).exp() + 8 * (-2.0 * t.array()).exp()).matrix();
    const FitOutcome outcome = fitPhases(unweighted(t, y), 2, vectorOf(start));
    QVERIFY2(outcome.accepted(), outcome.message.c_str());
    const Values expected{8, 2.0, 4, 0.1};
    for (int k = 0; k < 4; ++k)
        QVERIFY(fuzzyCompare(outcome.parameters[k], expected[k], 1e-9));
}

// The one-compartment fit from the log-linear line: the reference subjects' optima (R), and
// rising data, whose least-squares rate is negative and accepted. Mutants killed: no Newton
// finish (1e-9), rates restricted to positive values (rising).
void EngineTest::onePhase_data()
{
    QTest::addColumn<Values>("t");
    QTest::addColumn<Values>("y");
    QTest::addColumn<double>("intercept");
    QTest::addColumn<double>("slope");
    QTest::addColumn<Values>("optimum"); // empty: only the gradient is checked
    QTest::addColumn<double>("rss");
    for (const auto& row : referenceRows()) {
        if (row[QStringLiteral("model")] != QLatin1String("one_compartment"))
            continue;
        const auto subject = readSubject(row[QStringLiteral("subject")].toInt());
        QTest::addRow("reference subject %s", qPrintable(row[QStringLiteral("subject")]))
            << subject.first << subject.second << row[QStringLiteral("loglinear_intercept")].toDouble()
            << row[QStringLiteral("loglinear_slope")].toDouble()
            << Values{row[QStringLiteral("P1")].toDouble(), row[QStringLiteral("P2")].toDouble()}
            << row[QStringLiteral("RSS")].toDouble();
    }
    // The log-linear line of the rising data 1..6 at these times.
    QTest::newRow("rising") << Values{0.5, 1, 2, 4, 8, 12} << Values{1, 2, 3, 4, 5, 6} << 0.6 << 0.1 << Values{} << 0.0;
    // fit.py's optimum of these data: that of the times 1..5 with the rate scaled by 1e170.
    QTest::newRow("times near 1e-170") << Values{1e-170, 2e-170, 3e-170, 4e-170, 5e-170} << Values{5, 4, 3, 2, 1} << 0.0
                                       << -1.0 << Values{7.175888301675721, 3.221727915523597e+169}
                                       << 0.35502218107179023;
    QTest::newRow("a zero concentration, no start")
        << Values{0.5, 1, 2, 4, 8, 16} << Values{8.0, 6.1, 3.6, 1.3, 0.2, 0.0}
        << -std::numeric_limits<double>::infinity() << std::numeric_limits<double>::quiet_NaN() << Values{} << 0.0;
}

void EngineTest::onePhase()
{
    QFETCH(Values, t);
    QFETCH(Values, y);
    QFETCH(double, intercept);
    QFETCH(double, slope);
    QFETCH(Values, optimum);
    QFETCH(double, rss);
    const Samples samples = unweighted(vectorOf(t), vectorOf(y));
    const FitOutcome outcome = fitPhases(samples, 1, logLinearStart(intercept, slope));
    QVERIFY2(outcome.accepted(), outcome.message.c_str());
    QCOMPARE(outcome.parameters.size(), Eigen::Index(2));
    if (optimum.isEmpty()) {
        QVERIFY(gradientIsZero(samples, outcome.parameters));
        if (QByteArray(QTest::currentDataTag()) == "rising")
            QVERIFY(outcome.parameters[1] < 0);
        return;
    }
    for (int k = 0; k < 2; ++k)
        QVERIFY(fuzzyCompare(outcome.parameters[k], optimum[k], 1e-9));
    QVERIFY(fuzzyCompare(outcome.rss, rss, 1e-9));
}

// The one-compartment answers of test_fit_module.py. Mutant killed: the two-sample minimum
// checked as three (single sample).
void EngineTest::onePhaseMessages_data()
{
    QTest::addColumn<Values>("t");
    QTest::addColumn<Values>("y");
    QTest::addColumn<QString>("message");
    QTest::newRow("not finite") << Values{1, 2} << Values{1, std::numeric_limits<double>::infinity()}
                                << QStringLiteral("The samples hold a value that is not a finite number.");
    QTest::newRow("no samples") << Values{} << Values{} << QStringLiteral("There are no samples to fit.");
    QTest::newRow("single sample") << Values{1} << Values{2}
                                   << QStringLiteral("A single sample cannot determine both parameters.");
    QTest::newRow("same time") << Values{2, 2, 2} << Values{5, 4, 3}
                               << QStringLiteral("All samples were taken at the same time; no rate can be fitted.");
}

void EngineTest::onePhaseMessages()
{
    QFETCH(Values, t);
    QFETCH(Values, y);
    QFETCH(QString, message);
    const FitOutcome outcome = fitPhases(unweighted(vectorOf(t), vectorOf(y)), 1, logLinearStart(0.0, -1.0));
    QCOMPARE(QString::fromStdString(outcome.message), message);
}

// A spoilt sample weighted 0 leaves the clean optimum; weights 1 everywhere do not; weights
// 1/y^2 give the weighted optimum. Mutants killed: weights ignored in the residuals (the
// weighted gradient and RSS), zero-weight samples kept (the clean optimum, and four samples
// with one of weight 0 fitted instead of the message).
void EngineTest::zeroWeightsLeaveSamplesOut_data()
{
    QTest::addColumn<int>("phases");
    QTest::addColumn<int>("spoilt"); // the sample spoilt by +1 and weighted 0
    QTest::newRow("two phases, an early sample") << 2 << 1;
    QTest::newRow("two phases, a late sample") << 2 << 6;
    QTest::newRow("one phase") << 1 << 3;
}

void EngineTest::zeroWeightsLeaveSamplesOut()
{
    QFETCH(int, phases);
    QFETCH(int, spoilt);
    const Vector t = (Vector(9) << 0.25, 0.5, 1, 2, 3, 4, 6, 8, 12).finished();
    const Vector clean = phases == 2 ? Vector((8 * (-2.0 * t.array()).exp() + 4 * (-0.1 * t.array()).exp()).matrix())
                                     : Vector((6 * (-0.4 * t.array()).exp()).matrix());
    const Values expected = phases == 2 ? Values{8, 2.0, 4, 0.1} : Values{6, 0.4};
    Samples samples = unweighted(t, clean);
    samples.y[spoilt] += 1;
    const Vector start = phases == 2 ? vectorOf(defaultStart) : logLinearStart(1.0, -0.5);
    const FitOutcome spoiltFit = fitPhases(samples, phases, start);
    QVERIFY(spoiltFit.accepted());
    QVERIFY(!fuzzyCompare(spoiltFit.parameters[1], expected[1], 1e-3));
    samples.w[spoilt] = 0;
    const FitOutcome outcome = fitPhases(samples, phases, start);
    QVERIFY2(outcome.accepted(), outcome.message.c_str());
    for (int k = 0; k < 2 * phases; ++k)
        QVERIFY(fuzzyCompare(outcome.parameters[k], expected[k], 1e-9));
    QVERIFY(outcome.rss <= 1e-20 * clean.squaredNorm());
    // Weights 1/y^2 (proportional errors): the weighted gradient, sum w_i r_i dc/dp_k, vanishes.
    samples.w = samples.y.cwiseAbs2().cwiseInverse();
    const FitOutcome proportional = fitPhases(samples, phases, start);
    QVERIFY2(proportional.accepted(), proportional.message.c_str());
    const Vector& p = proportional.parameters;
    Vector model = Vector::Zero(t.size());
    Matrix derivatives(t.size(), p.size());
    for (int k = 0; k < p.size(); k += 2) {
        const Vector e = (-p[k + 1] * t.array()).exp().matrix();
        model += p[k] * e;
        derivatives.col(k) = e;
        derivatives.col(k + 1) = (-p[k] * t.array() * e.array()).matrix();
    }
    const Vector residuals = model - samples.y;
    QVERIFY(fuzzyCompare(proportional.rss, residuals.cwiseAbs2().dot(samples.w), 1e-12));
    for (int k = 0; k < p.size(); ++k) {
        const Vector column = derivatives.col(k).cwiseProduct(samples.w.cwiseSqrt());
        QVERIFY(std::abs(derivatives.col(k).cwiseProduct(samples.w).dot(residuals))
                <= 1e-9 * column.norm() * residuals.cwiseProduct(samples.w.cwiseSqrt()).norm());
    }
    // With the zero weight, four samples are three.
    Samples four{t.head(4), samples.y.head(4), Vector::Ones(4)};
    four.w[0] = 0;
    QCOMPARE(QString::fromStdString(fitPhases(four, 2, vectorOf(defaultStart)).message),
             QStringLiteral("The two-compartment fit needs at least four samples."));
}

// Newton steps from an optimum only stir the last digits: the smallest gradient is kept
// (test_fit_module.py). Mutant killed: the last iterate returned instead of the best.
void EngineTest::refiningKeepsTheSmallestGradient_data()
{
    twoPhaseOptima_data();
}

void EngineTest::refiningKeepsTheSmallestGradient()
{
    QFETCH(Values, t);
    QFETCH(Values, y);
    QFETCH(Values, optimum);
    const Samples samples = unweighted(vectorOf(t), vectorOf(y));
    const Vector refined = refineOptimum(samples, vectorOf(optimum));
    QVERIFY(scaledGradient(samples, refined) <= scaledGradient(samples, vectorOf(optimum)));
}

ZELKORA_CORE_TEST_MAIN(EngineTest)
#include "tst_engine.moc"
