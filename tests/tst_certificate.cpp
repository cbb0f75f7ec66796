/*
 * Checks the certificate of the global optimum from several sides. Claimed optima of reference
 * subjects and of hard sets must be certified within a relative epsilon of 1e-3. Claims that a
 * better point beats must be refused, either with a witness point or by reaching the cell limit.
 * The lower bound of a single cell must lie below every sampled point of that cell. A zero claim
 * on noise-free data is certified as an exact fit only when the box is valid. Data come from
 * reference CSV files or the table of hard sets, claims are residual sums recomputed by rssOf, and
 * boxOf derives the search box from the times.
 */
#include "engine/certificate.h"
#include "testsupport.h"

#include <random>

using namespace zelkora::engine;

// The certificate of the global optimum over the rate plane.
class CertificateTest : public QObject
{
    Q_OBJECT
private slots:
    void certifiesKnownOptima_data();
    void certifiesKnownOptima();
    void refusesWhenABetterPointExists_data();
    void refusesWhenABetterPointExists();
    void cellBoundIsBelowEveryPointOfTheCell_data();
    void cellBoundIsBelowEveryPointOfTheCell();
    void exactFit();
};

namespace {

// Times and concentrations of one subject, kept in step: each accepted CSV row adds one entry to
// both vectors.
struct DataSet
{
    QVector<double> t;
    QVector<double> y;
};

// Reads a subject's CSV after its header line and drops rows that do not split into exactly two
// fields. An unreadable file aborts the whole run through qFatal rather than failing a single
// case.
DataSet indomethacin(int subject)
{
    QFile file(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_subject_%1.csv").arg(subject));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    DataSet data;
    file.readLine(); // header
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(',');
        if (fields.size() == 2) {
            data.t << fields[0].toDouble();
            data.y << fields[1].toDouble();
        }
    }
    return data;
}

// The parameters P1..P4 of the reference optimum of a subject and model.
QVector<double> indomethacinOptimum(int subject, const QString& model)
{
    QFile file(QStringLiteral(ZELKORA_TEST_DATA "/reference/indomethacin_reference.csv"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    file.readLine();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(',');
        // Field 0 is the subject number and field 1 the model name. The first matching row wins,
        // and six fields are required even when the model is one-compartment.
        if (fields.size() >= 6 && fields[0].toInt() == subject && QString::fromLatin1(fields[1]) == model) {
            QVector<double> parameters;
            // Two-compartment rows yield fields 2..5 (P1..P4) and any other model yields fields
            // 2..3; for "one_compartment" the loop runs k = 2, 3 and returns two values.
            for (int k = 2; k < (model == QLatin1String("two_compartment") ? 6 : 4); ++k)
                parameters << fields[k].toDouble();
            return parameters;
        }
    }
    // Reached only when no row matches; qFatal ends the process, so the function never falls off
    // its end.
    qFatal("no reference row");
}

// The sets of tests/test_fit_module.py HARD_TWO_COMPARTMENT_SETS with their optima.
struct HardSet
{
    // Row tag and lookup key for hardSet, matched by exact C string comparison.
    const char* name;
    // optimum holds amplitude, rate, amplitude, rate, the pair order that rssOf walks.
    QVector<double> t, y, optimum;
};
// certifiesKnownOptima uses three of these sets; spike-prone and tied candidates serve as refusal
// cases, and the third landscape cell also supplies a cell-bound row.
const HardSet hardSets[] = {
    {"spike-prone",
     {0.20538, 0.31986, 0.565081, 1.03992, 1.65198, 3.28, 5.66336, 10.1774, 16.2063, 31.8291},
     {6.92563, 4.92988, 3.75609, 1.83915, 0.980782, 0.551008, 0.302762, 0.0962335, 0.0187122, 0.000333463},
     {8.679121048064685, 2.3705991524492016, 1.443019587922537, 0.2899468713274017}},
    {"found by the rate landscape only",
     {0.125919, 0.199725, 0.307426, 0.44666, 0.703877, 1.10715, 1.74676, 2.62309, 4.15284, 6.35291, 9.57108, 16.5078,
      24.6157},
     {36.2059, 53.4742, 46.9182, 34.9915, 34.0668, 23.2186, 29.5871, 30.2623, 23.4853, 19.3896, 18.3753, 11.6149,
      5.27708},
     {20.466261551858096, 2.021885243941781, 30.50806836897916, 0.06086559067289655}},
    {"tied candidates",
     {0.174, 0.352, 0.713, 1.446, 2.931, 5.942, 12.046, 24.421},
     {11.18, 1.083, 0.03561, 4.337e-05, 5.576e-11, 5.843e-23, 6.67e-47, 8.764e-96},
     {311.69211923008413, 22.47897505558958, 24.30042382319546, 9.153690488620457}},
    {"equal rates given",
     {0.233768, 0.357108, 0.701784, 1.26342, 2.40167, 3.12015, 5.93673, 14.9171, 24.3545},
     {17.304, 17.4232, 16.1668, 16.334, 15.1867, 15.5005, 13.1742, 8.66924, 5.67849},
     {1.4291154504824966, 5.4584478427818475, 17.197452909083133, 0.04523507020298698}},
    {"third landscape cell",
     {0.122454, 0.21554, 0.333619, 0.75964, 1.22189, 2.06668},
     {74.4064, 65.4712, 56.0052, 32.4675, 17.519, 5.66019},
     {37.52767191954006, 35.03297424865089, 86.68220280622427, 1.3036916308384305}},
};

// Linear lookup by name; an unknown name is fatal, so a misspelt row name stops the run instead of
// silently using another set.
const HardSet& hardSet(const char* name)
{
    for (const HardSet& set : hardSets)
        if (qstrcmp(set.name, name) == 0)
            return set;
    qFatal("no set %s", name);
}

// Views t and y as Eigen vectors and passes them to unweighted, giving the equal-weight samples
// that every certify and bound call in this file uses.
Samples samplesOf(const QVector<double>& t, const QVector<double>& y)
{
    return unweighted(Eigen::Map<const Vector>(t.constData(), t.size()),
                      Eigen::Map<const Vector>(y.constData(), y.size()));
}

// The residual sum of the parameters (P1, P2[, P3, P4]), in long double.
double rssOf(const QVector<double>& t, const QVector<double>& y, const QVector<double>& parameters)
{
    // Both the running sum and the model value stay in long double and are rounded to double only
    // on return.
    long double sum = 0;
    for (int i = 0; i < t.size(); ++i) {
        long double model = 0;
        // Walks the parameters in pairs (amplitude j, rate j+1), ignoring an odd trailing value,
        // so two values give one phase and four give two. Example: {8, 2, 4, 0.1} at t = 1 gives
        // 8e^-2 + 4e^-0.1 ≈ 1.083 + 3.619 = 4.702.
        for (int j = 0; j + 1 < parameters.size(); j += 2)
            model += parameters[j] * std::exp(-(long double)parameters[j + 1] * t[i]);
        sum += (y[i] - model) * (y[i] - model);
    }
    return double(sum);
}

// The box of the program: 0.01 / span .. 30 / first positive time.
CertificateOptions boxOf(const QVector<double>& t)
{
    // Starts at infinity so only strictly positive times count; if no time is positive, first
    // stays infinite and rateMax becomes 30/inf = 0.
    double first = std::numeric_limits<double>::infinity();
    for (const double v : t)
        if (v > 0)
            first = std::min(first, v);
    CertificateOptions options;
    // The span is max minus min over all times, negative ones included. Example: times 0.5..12
    // give rateMin = 0.01/11.5 ≈ 8.7e-4 and rateMax = 30/0.5 = 60.
    options.rateMin = 0.01 / (*std::max_element(t.begin(), t.end()) - *std::min_element(t.begin(), t.end()));
    options.rateMax = 30 / first;
    // certifiesKnownOptima expects this epsilon back unchanged, and the refusal rows raise the
    // optimum by 2e-3 and 5e-4, on either side of it.
    options.epsilon = 1e-3;
    return options;
}

} // namespace

// The size of each row's optimum fixes the number of phases: four values for the two-compartment
// rows and the hard sets, two for the one-compartment rows.
void CertificateTest::certifiesKnownOptima_data()
{
    QTest::addColumn<QVector<double>>("t");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<QVector<double>>("optimum");
    // Subjects 1..3 with both models give six reference rows, followed by three hard sets.
    for (int subject = 1; subject <= 3; ++subject) {
        const DataSet data = indomethacin(subject);
        for (const char* model : {"two_compartment", "one_compartment"})
            QTest::addRow("Indometh subject %d, %s", subject, model)
                << data.t << data.y << indomethacinOptimum(subject, QString::fromLatin1(model));
    }
    for (const char* name : {"found by the rate landscape only", "equal rates given", "third landscape cell"}) {
        const HardSet& set = hardSet(name);
        QTest::newRow(name) << set.t << set.y << set.optimum;
    }
}

void CertificateTest::certifiesKnownOptima()
{
    QFETCH(QVector<double>, t);
    QFETCH(QVector<double>, y);
    QFETCH(QVector<double>, optimum);
    // The claim is the optimum's own residual sum, so no cell of the box may bound below it by
    // more than epsilon.
    const double rss = rssOf(t, y, optimum);
    const CertificateOptions options = boxOf(t);
    // Half the parameter count is the phase count: 4 values give 2 phases, 2 values give 1.
    const Certificate certificate = certify(samplesOf(t, y), int(optimum.size() / 2), rss, options);
    QVERIFY2(certificate.certified(), certificate.reason.c_str());
    QCOMPARE(certificate.outcome, Certificate::Outcome::Certified);
    QCOMPARE(certificate.epsilon, 1e-3);
    QCOMPARE(certificate.rateMin, options.rateMin);
    QCOMPARE(certificate.rateMax, options.rateMax);
    QVERIFY(certificate.cells > 0);
    // Together with the next check, this pins lowestBound between (1 − 1e-3)·rss and rss.
    QVERIFY(certificate.lowestBound >= (1 - 1e-3) * rss);
    QVERIFY(certificate.lowestBound <= rss); // the optimum's own cell
}

// Each row's claim is either beaten by a real point or out of reach. witness separates a refusal
// proved by a better point (BetterPointFound) from one stopped by maxCells (CellLimitReached).
void CertificateTest::refusesWhenABetterPointExists_data()
{
    QTest::addColumn<QVector<double>>("t");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<int>("phases");
    QTest::addColumn<double>("claim");
    QTest::addColumn<long>("maxCells");
    QTest::addColumn<bool>("certified");
    QTest::addColumn<bool>("witness"); // a better point is found, not only left unresolved
    const DataSet one = indomethacin(1);
    const double twoPhase = rssOf(one.t, one.y, indomethacinOptimum(1, QStringLiteral("two_compartment")));
    const double onePhase = rssOf(one.t, one.y, indomethacinOptimum(1, QStringLiteral("one_compartment")));
    // The one-phase optimum's residual sum is claimed as the two-phase optimum, so a two-phase
    // point below the threshold must be found.
    QTest::newRow("the one-phase optimum claimed as the two-phase one")
        << one.t << one.y << 2 << onePhase << 200000L << false << true;
    // A claim raised by 2e-3 is twice epsilon above the optimum, so the optimum itself is a better
    // point beyond tolerance.
    QTest::newRow("the optimum raised by 2 epsilon")
        << one.t << one.y << 2 << twoPhase * (1 + 2e-3) << 200000L << false << true;
    // A claim raised by 5e-4 is half of epsilon above the optimum, so it lies within tolerance and
    // must be certified.
    QTest::newRow("the optimum raised by epsilon / 2")
        << one.t << one.y << 2 << twoPhase * (1 + 5e-4) << 200000L << true << false;
    // The accepted optimum of this set is not the best point of the box: a spike on the first
    // sample (fast rate near the box's top) fits better.
    const HardSet& spike = hardSet("spike-prone");
    QTest::newRow("spike-prone: a spike beats the accepted optimum")
        << spike.t << spike.y << 2 << rssOf(spike.t, spike.y, spike.optimum) << 200000L << false << true;
    // Far below the data's scale (RSS* / sum y^2 ~ 2e-26) the bound cannot reach the claim: the
    // cell limit stops it, never a wrong certificate.
    const HardSet& tied = hardSet("tied candidates");
    // Only 2000 cells, against 200000 in the other rows, so the run ends quickly at the limit.
    QTest::newRow("tied candidates: out of reach of the rounding")
        << tied.t << tied.y << 2 << rssOf(tied.t, tied.y, tied.optimum) << 2000L << false << false;
}

void CertificateTest::refusesWhenABetterPointExists()
{
    QFETCH(QVector<double>, t);
    QFETCH(QVector<double>, y);
    QFETCH(int, phases);
    QFETCH(double, claim);
    QFETCH(long, maxCells);
    QFETCH(bool, certified);
    QFETCH(bool, witness);
    CertificateOptions options = boxOf(t);
    // Overrides the cell limit left by boxOf with the row's own.
    options.maxCells = maxCells;
    const Samples samples = samplesOf(t, y);
    const Certificate certificate = certify(samples, phases, claim, options);
    QCOMPARE(certificate.certified(), certified);
    // A certified row carries no refusal details to check.
    if (certified)
        return;
    // A refusal needs some cell bounding below the threshold. The unresolved box must be
    // non-empty, have one entry per phase, and lie inside the search box, with a relative 1e-12
    // allowed for rounding of cell edges.
    QVERIFY(certificate.lowestBound < certificate.threshold);
    QVERIFY(certificate.unresolvedCells > 0);
    QCOMPARE(certificate.unresolvedRateMin.size(), phases);
    for (int j = 0; j < phases; ++j) {
        QVERIFY(certificate.unresolvedRateMin[j] >= options.rateMin * (1 - 1e-12));
        QVERIFY(certificate.unresolvedRateMax[j] <= options.rateMax * (1 + 1e-12));
    }
    QCOMPARE(certificate.outcome == Certificate::Outcome::BetterPointFound, witness);
    if (witness) {
        // The witness is a real point of the box that beats the threshold.
        const Projection point = projectNonNegative(samples, certificate.witnessRates);
        QVERIFY(point.rss < certificate.threshold);
        QVERIFY((point.amplitudes.array() >= 0).all());
        QVERIFY(certificate.witnessRates.minCoeff() >= options.rateMin);
        QVERIFY(certificate.witnessRates.maxCoeff() <= options.rateMax);
        QVERIFY(certificate.lowestBound <= certificate.witnessRss);
    } else {
        QCOMPARE(certificate.outcome, Certificate::Outcome::CellLimitReached);
        // When the limit stops the search, the count of cells examined has reached at least
        // maxCells.
        QVERIFY(certificate.cells >= maxCells);
    }
}

// Cells are given as ln k per phase; a one-entry row tests the one-phase bound.
void CertificateTest::cellBoundIsBelowEveryPointOfTheCell_data()
{
    QTest::addColumn<QVector<double>>("t");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<QVector<double>>("low"); // ln k
    QTest::addColumn<QVector<double>>("high");
    const DataSet one = indomethacin(1);
    const HardSet& third = hardSet("third landscape cell");
    const QVector<double> negative{-1, 0, 0.5, 1, 2, 4}; // a time before the dose and one at it
    const QVector<double> decay{0.5, 2.5, 2, 1.6, 1, 0.4}; // below the curve before the dose
    // Natural logs of the two rates on which the rows "around" and "beside the optimum" are built.
    const double l1 = std::log(1.78494886466), l2 = std::log(0.167330679295);
    // −6.6..4.8 in ln k spans about 1.4e-3..122 for each rate.
    QTest::newRow("the whole box, two phases")
        << one.t << one.y << QVector<double>{-6.6, -6.6} << QVector<double>{4.8, 4.8};
    QTest::newRow("wide, across the diagonal") << one.t << one.y << QVector<double>{-2, -2} << QVector<double>{1, 1};
    QTest::newRow("around the optimum, 0.2 wide")
        << one.t << one.y << QVector<double>{l1 - 0.1, l2 - 0.1} << QVector<double>{l1 + 0.1, l2 + 0.1};
    QTest::newRow("around the optimum, 0.002 wide")
        << one.t << one.y << QVector<double>{l1 - 1e-3, l2 - 1e-3} << QVector<double>{l1 + 1e-3, l2 + 1e-3};
    QTest::newRow("beside the optimum, 1 wide")
        << one.t << one.y << QVector<double>{l1, l2 + 0.5} << QVector<double>{l1 + 1, l2 + 1.5};
    QTest::newRow("fast phase at the box's top") << one.t << one.y << QVector<double>{4, -2} << QVector<double>{4.8, 0};
    QTest::newRow("one phase, wide") << one.t << one.y << QVector<double>{-3} << QVector<double>{2};
    QTest::newRow("one phase, narrow") << one.t << one.y << QVector<double>{0.3} << QVector<double>{0.31};
    QTest::newRow("third set, around its optimum")
        << third.t << third.y << QVector<double>{3.4, 0.1} << QVector<double>{3.7, 0.4};
    QTest::newRow("negative and zero times")
        << negative << decay << QVector<double>{-1, -3} << QVector<double>{0.5, -1};
}

void CertificateTest::cellBoundIsBelowEveryPointOfTheCell()
{
    QFETCH(QVector<double>, t);
    QFETCH(QVector<double>, y);
    QFETCH(QVector<double>, low);
    QFETCH(QVector<double>, high);
    const Samples samples = samplesOf(t, y);
    const int phases = low.size();
    // A fixed seed makes the 300 sampled points the same on every run, so any failure reproduces.
    std::mt19937_64 random(20240601);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> rss;
    // Each point adds two residual sums, so 600 in all: the unconstrained projection with negative
    // amplitudes clipped to 0, and the non-negative optimum. Both are real points of the cell that
    // the bound must stay under.
    for (int point = 0; point < 300; ++point) {
        Vector rates(phases);
        for (int j = 0; j < phases; ++j)
            rates[j] = std::exp(low[j] + unit(random) * (high[j] - low[j]));
        // Point 0 is replaced by the lower corner e^low, so an edge of the cell is always among
        // the samples.
        if (point == 0)
            rates = Eigen::Map<const Vector>(low.constData(), phases).array().exp(); // a corner
        // The projection's amplitudes clipped at 0, and the non-negative optimum.
        const Vector clipped = project(samples, rates).amplitudes.cwiseMax(0.0);
        const Vector residuals = samples.y - basis(samples.t, rates) * clipped;
        rss.push_back(residuals.squaredNorm());
        rss.push_back(projectNonNegative(samples, rates).rss);
    }
    // Every sampled point has a residual sum at most the claim.
    const double claim = *std::max_element(rss.begin(), rss.end());
    // The cell is passed in ln k coordinates, exactly as low and high are given in the data rows.
    const double bound = cellLowerBound(samples, Eigen::Map<const Vector>(low.constData(), phases),
                                        Eigen::Map<const Vector>(high.constData(), phases), claim);
    const double lowest = *std::min_element(rss.begin(), rss.end());
    // The bound must not exceed the smallest sampled sum. A bound above any real point of the cell
    // would let a cell holding a better point be discarded.
    QVERIFY2(bound <= lowest, qPrintable(QStringLiteral("bound %1 above the point %2").arg(bound).arg(lowest)));
    QVERIFY(!std::isnan(bound));
}

void CertificateTest::exactFit()
{
    const QVector<double> t{0.5, 1, 2, 4, 8, 12};
    QVector<double> y;
    // Noise-free two-phase data with rates 1.5 and 0.2, so a residual sum of 0 is reachable.
    for (const double v : t)
        y << 10 * std::exp(-1.5 * v) + 5 * std::exp(-0.2 * v);
    // A claim of 0 is answered as ExactFit without examining any cell, which is why both cells and
    // threshold are 0.
    const Certificate certificate = certify(samplesOf(t, y), 2, 0.0, boxOf(t));
    QVERIFY(certificate.certified());
    QCOMPARE(certificate.outcome, Certificate::Outcome::ExactFit);
    QCOMPARE(certificate.cells, 0L);
    QCOMPARE(certificate.threshold, 0.0);
    // A claim of 0 is only trivially certified when the input is valid.
    CertificateOptions reversed = boxOf(t);
    // After the swap rateMin = 30/0.5 = 60 and rateMax = 0.01/11.5. This invalid box must yield
    // InvalidInput even though the claim is 0.
    std::swap(reversed.rateMin, reversed.rateMax);
    const Certificate invalid = certify(samplesOf(t, y), 2, 0.0, reversed);
    QVERIFY(!invalid.certified());
    QCOMPARE(invalid.outcome, Certificate::Outcome::InvalidInput);
}

ZELKORA_CORE_TEST_MAIN(CertificateTest)
#include "tst_certificate.moc"
