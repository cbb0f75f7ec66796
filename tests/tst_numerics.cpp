/*
 * Checks the numeric routines against hand-computed or reference values: vector reductions and
 * element-wise operations, log-linear regression, a scaled residual statistic, two-compartment
 * partial areas and estimates, the multi-phase exponential model with its Jacobian, information
 * criteria, t quantiles, the extra-sum-of-squares F test, and the covariance of a straight-line
 * fit. Most checks are data-driven: each _data slot adds columns and rows, and its paired slot
 * fetches one row per run. The file-local sameValues compares results so that NaN and infinities
 * can be expected exactly. Scalars are wrapped in one-element vectors so they can use it too.
 */
#include "numerics/estimates.h"
#include "numerics/phasemodel.h"
#include "numerics/precision.h"
#include "numerics/twocompartmentanalysis.h"
#include "numerics/vectorkit.h"
#include "testsupport.h"

#include <limits>

using namespace zelkora;

using Vector = QVector<double>;
// Registers QVector<double> with the meta-type system so it can serve as a QTest data column and
// be read with QFETCH.
Q_DECLARE_METATYPE(Vector)

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Equal element by element to 1e-12 relative, NaN equal to NaN.
bool sameValues(const Vector& actual, const Vector& expected)
{
    // Differing lengths fail before any element is read, so the loop can index both vectors
    // safely.
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i) {
        // A NaN must appear exactly where one is expected; a NaN on only one side fails.
        if (std::isnan(expected[i]) != std::isnan(actual[i]))
            return false;
        // Exact equality accepts matching infinities and identical finite values without a
        // relative comparison.
        if (actual[i] == expected[i])
            continue;
        // Two NaNs fail the equality above, so the NaN test lets them pass here; any other unequal
        // pair must agree to 1e-12 relative.
        if (!std::isnan(expected[i]) && !fuzzyCompare(actual[i], expected[i], 1e-12))
            return false;
    }
    return true;
}

} // namespace

class NumericsTest : public QObject
{
    Q_OBJECT
private slots:
    void reductions_data();
    void reductions();
    void varianceEdges();
    void elementWise_data();
    void elementWise();
    void firstArgumentSetsLength();
    void logLinearRegression();
    void logLinearDegenerateInput_data();
    void logLinearDegenerateInput();
    void scaledResidualSum_data();
    void scaledResidualSum();
    void twoCompartmentQuantities();
    void phaseModel_data();
    void phaseModel();
    void precisionAgainstR_data();
    void precisionAgainstR();
    void parameterCovariance();
};

void NumericsTest::reductions_data()
{
    QTest::addColumn<Vector>("v");
    QTest::addColumn<double>("sum");
    QTest::addColumn<double>("dotWithItself");
    // An empty vector sums to zero, and a NaN or infinity in the input carries through to the sum.
    QTest::newRow("empty") << Vector{} << 0.0 << 0.0;
    QTest::newRow("one element") << Vector{3} << 3.0 << 9.0;
    QTest::newRow("1 to 4") << Vector{1, 2, 3, 4} << 10.0 << 30.0;
    QTest::newRow("infinity passes") << Vector{1, inf} << inf << inf;
    QTest::newRow("nan passes") << Vector{1, notANumber} << notANumber << notANumber;
    // inf + (−inf) is NaN, while the dot product adds inf·inf and (−inf)·(−inf), both +inf.
    QTest::newRow("opposite infinities") << Vector{inf, -inf} << notANumber << inf;
}

void NumericsTest::reductions()
{
    QFETCH(Vector, v);
    QFETCH(double, sum);
    QFETCH(double, dotWithItself);
    // Each scalar is wrapped in a one-element vector so that sameValues can accept an expected NaN
    // as a match.
    QVERIFY(sameValues({vectorSum(v)}, {sum}));
    QVERIFY(sameValues({vectorDot(v, v)}, {dotWithItself}));
}

void NumericsTest::varianceEdges()
{
    // The second argument selects the n − 1 divisor: for 1..4 the squared deviations from the mean
    // 2.5 sum to 5, giving 5/4 = 1.25 and 5/3.
    QCOMPARE(vectorVariance({1, 2, 3, 4}, false), 1.25);
    QVERIFY(fuzzyCompare(vectorVariance({1, 2, 3, 4}, true), 5.0 / 3.0, 1e-15));
    QVERIFY(fuzzyCompare(vectorStdDev({1, 2, 3, 4}, true), std::sqrt(5.0 / 3.0), 1e-15));
    QCOMPARE(vectorVariance({7}, false), 0.0);
    // One value with the n − 1 divisor is 0/0, hence NaN, while its population variance is 0.
    QVERIFY(std::isnan(vectorVariance({7}, true)));
    QVERIFY(std::isnan(vectorVariance({}, false)));
    // An empty sample is expected to give negative zero, as 0 divided by n − 1 = −1 would; signbit
    // tells it apart from +0, which compares equal.
    const double emptySample = vectorVariance({}, true);
    QCOMPARE(emptySample, 0.0);
    QVERIFY(std::signbit(emptySample));
    QVERIFY(std::signbit(vectorStdDev({}, true)));
    QVERIFY(std::isnan(vectorStdDev({7}, true)));
}

void NumericsTest::elementWise_data()
{
    QTest::addColumn<Vector>("actual");
    QTest::addColumn<Vector>("expected");
    QTest::newRow("subtract a minus b") << vectorSubtract({5, 1}, {2, 3}) << Vector{3, -2};
    // Each row computes its result while the data is built, so the test slot only compares the two
    // vectors.
    QTest::newRow("scale, scalar first") << vectorScale(2, {1, -1.5}) << Vector{2, -3};
    QTest::newRow("divide by scalar") << vectorDivide({3, 1}, 2) << Vector{1.5, 0.5};
    // Element by element, 1/0 gives +inf and 0/0 gives NaN.
    QTest::newRow("divide by zero") << vectorDivide({1, 0}, 0) << Vector{inf, notANumber};
    // log 0 is −inf and the log of a negative number is NaN.
    QTest::newRow("log edges") << vectorLog({1, 0, -1, M_E}) << Vector{0, -inf, notANumber, 1};
    QTest::newRow("pow 2") << vectorPow({-3, 0.5}, 2) << Vector{9, 0.25};
    // The second argument multiplies each element before exponentiation: factor −0.5 on 0, 1, 2
    // gives exp(0), exp(−0.5), exp(−1).
    QTest::newRow("exp with factor") << vectorExp({0, 1, 2}, -0.5) << Vector{1, std::exp(-0.5), std::exp(-1.0)};
    // exp(1000) exceeds the largest double and becomes +inf.
    QTest::newRow("exp overflow") << vectorExp({1000}, 1) << Vector{inf};
    QTest::newRow("nan passes through") << vectorScale(2, {notANumber, 1}) << Vector{notANumber, 2};
    // Every operation returns an empty vector for empty input.
    QTest::newRow("empty subtract") << vectorSubtract({}, {}) << Vector{};
    QTest::newRow("empty scale") << vectorScale(2, {}) << Vector{};
    QTest::newRow("empty divide") << vectorDivide({}, 2) << Vector{};
    QTest::newRow("empty log") << vectorLog({}) << Vector{};
    QTest::newRow("empty pow") << vectorPow({}, 2) << Vector{};
    QTest::newRow("empty exp") << vectorExp({}, 2) << Vector{};
}

void NumericsTest::elementWise()
{
    QFETCH(Vector, actual);
    QFETCH(Vector, expected);
    QVERIFY2(sameValues(actual, expected), qPrintable(QString("got %1 values").arg(actual.size())));
}

void NumericsTest::firstArgumentSetsLength()
{
    // The result follows the first vector's length: {1−1, 2−1} = {0, 1}, and the dot product 1·3 +
    // 2·4 = 11 ignores the extra 100.
    QCOMPARE(vectorSubtract({1, 2}, {1, 1, 1}), (Vector{0, 1}));
    QCOMPARE(vectorDot({1, 2}, {3, 4, 100}), 11.0);
}

void NumericsTest::logLinearRegression()
{
    const Vector times{0, 1, 2, 3};
    // ln(10·e^(−0.5t)) = ln 10 − 0.5t is an exact line, so the fit must recover slope −0.5 and
    // intercept ln 10.
    const Vector concentrations = vectorScale(10, vectorExp(times, -0.5));
    QVERIFY(fuzzyCompare(logLinearSlope(times, concentrations), -0.5, 1e-12));
    QVERIFY(fuzzyCompare(logLinearIntercept(times, concentrations), std::log(10.0), 1e-12));
    // The first argument is always the times.
    QVERIFY(!fuzzyCompare(logLinearSlope(concentrations, times), -0.5, 1e-3));
}

void NumericsTest::logLinearDegenerateInput_data()
{
    QTest::addColumn<Vector>("times");
    QTest::addColumn<Vector>("concentrations");
    // A zero concentration has log −inf and a negative one has log NaN.
    QTest::newRow("zero concentration") << Vector{1, 2, 3} << Vector{4, 0, 1};
    QTest::newRow("negative concentration") << Vector{1, 2, 3} << Vector{4, -1, 1};
    // With one point or all times equal, the times have no spread, so a least-squares slope has a
    // zero denominator.
    QTest::newRow("one point") << Vector{1} << Vector{4};
    QTest::newRow("equal times") << Vector{2, 2, 2} << Vector{4, 3, 1};
}

void NumericsTest::logLinearDegenerateInput()
{
    QFETCH(Vector, times);
    QFETCH(Vector, concentrations);
    // Either infinity or NaN satisfies the check, since only a non-finite result is required.
    QVERIFY(!std::isfinite(logLinearSlope(times, concentrations)));
    QVERIFY(!std::isfinite(logLinearIntercept(times, concentrations)));
}

void NumericsTest::scaledResidualSum_data()
{
    QTest::addColumn<Vector>("a");
    QTest::addColumn<Vector>("b");
    QTest::addColumn<double>("expected");
    // The expected value is the sum of squared differences over the square root of their sample
    // variance: the squares 1, 4, 9, 16, 25 sum to 55, with mean 11 and sample variance 374/4 =
    // 93.5.
    QTest::newRow("zeros against 1..5") << Vector{0, 0, 0, 0, 0} << Vector{1, 2, 3, 4, 5} << 55 / std::sqrt(93.5);
    QTest::newRow("swapped") << Vector{1, 2, 3, 4, 5} << Vector{0, 0, 0, 0, 0} << 55 / std::sqrt(93.5);
    // Squared differences {1, 1} have zero variance, so 2/0 gives +inf; identical vectors give
    // 0/0, which is NaN.
    QTest::newRow("equal squares") << Vector{0, 0} << Vector{1, -1} << inf;
    QTest::newRow("no differences") << Vector{1, 2} << Vector{1, 2} << notANumber;
}

void NumericsTest::scaledResidualSum()
{
    QFETCH(Vector, a);
    QFETCH(Vector, b);
    QFETCH(double, expected);
    // The scope operator is needed because the slot of the same name hides the free function
    // inside the class.
    QVERIFY(sameValues({::scaledResidualSum(a, b)}, {expected}));
}

void NumericsTest::twoCompartmentQuantities()
{
    TwoCompartmentAnalysis analysis({0.5, 1, 2, 4, 8}, {12, 9, 7, 5, 3}, 100);
    // The estimate at t = 2 shows the order of the parameters: coefficients 10 and 5, with rates
    // 1.5 and 0.2.
    analysis.setParameters(10, 1.5, 5, 0.2);
    // The partial areas use the parameters, so setParameters must come first.
    analysis.computePartialAucs();
    // Traced: 0 to 0.5, starting from A + B = 15, gives (15+12)/2·0.5 = 6.75; the trapezoids give
    // 5.25, 8, 12 and 16; the tail is the last concentration over the rate 0.2, 3/0.2 = 15.
    QCOMPARE(analysis.partialAreas(), (Vector{6.75, 5.25, 8, 12, 16, 15}));
    analysis.computeEstimates();
    QCOMPARE(analysis.estimatedConcentrations().size(), 5);
    QVERIFY(fuzzyCompare(analysis.estimatedConcentrations()[2], 10 * std::exp(-3.0) + 5 * std::exp(-0.4), 1e-15));

    TwoCompartmentAnalysis decreasing({8, 4, 2}, {3, 5, 7}, 100);
    decreasing.setParameters(10, 1.5, 5, 0.2);
    decreasing.computePartialAucs();
    // Times are not sorted, so the 8 to 4 step has a negative width: (3+5)/2·(4−8) = −16.
    QVERIFY(decreasing.partialAreas()[1] < 0);
}

void NumericsTest::phaseModel_data()
{
    QTest::addColumn<Vector>("parameters");
    // Parameters come in coefficient, rate pairs; the number of phases is half the number of
    // parameters.
    QTest::newRow("one phase") << Vector{16, 0.693147180559945};
    QTest::newRow("two phases") << Vector{8, 2.0, 4, 0.1};
    QTest::newRow("three phases") << Vector{8, 2.0, 4, 0.1, 0.5, 0.01};
}

void NumericsTest::phaseModel()
{
    QFETCH(Vector, parameters);
    const PhaseModel model(parameters);
    const Vector times{0, 0.5, 1, 4, 24};
    const Vector concentrations{30, 10, 7, 2, 0.5};
    QCOMPARE(model.phaseCount(), parameters.size() / 2);
    double area = 0;
    Vector halfLives;
    for (int k = 0; k < parameters.size(); k += 2) {
        // The expected area sums coefficient/rate over the phases, and each half-life is ln 2 over
        // its rate.
        area += parameters[k] / parameters[k + 1];
        halfLives << std::log(2.0) / parameters[k + 1];
    }
    QVERIFY(fuzzyCompare(model.area(), area, 1e-15));
    QVERIFY(sameValues(model.halfLives(), halfLives));
    const Vector curve = model.curve(times);
    const Vector residuals = model.residuals(times, concentrations);
    const QVector<Vector> jacobian = model.jacobian(times);
    QCOMPARE(jacobian.size(), times.size());
    for (int i = 0; i < times.size(); ++i) {
        double expected = 0;
        for (int k = 0; k < parameters.size(); k += 2)
            expected += parameters[k] * std::exp(-parameters[k + 1] * times[i]);
        QVERIFY(fuzzyCompare(curve[i], expected, 1e-15));
        // at must return exactly the curve's value at the same time, not merely a close one.
        QCOMPARE(model.at(times[i]), curve[i]);
        QVERIFY(fuzzyCompare(residuals[i], concentrations[i] - curve[i], 1e-15));
        // Each column against a central difference of the curve, relative to the column's scale.
        QCOMPARE(jacobian[i].size(), parameters.size());
        for (int k = 0; k < parameters.size(); ++k) {
            // The step scales with the parameter, so coefficients and rates of different sizes get
            // comparable relative perturbations.
            const double h = 1e-6 * std::fabs(parameters[k]);
            Vector up = parameters, down = parameters;
            up[k] += h;
            down[k] -= h;
            const double difference = (PhaseModel(up).at(times[i]) - PhaseModel(down).at(times[i])) / (2 * h);
            // A column passes if it matches the difference to 1e-7 relative, or to within 1e-9 of
            // the curve value per unit of parameter; the second bound covers tiny derivatives,
            // such as those of the rate-2.0 phase at t = 24, where rounding dominates the
            // difference.
            QVERIFY2(std::fabs(jacobian[i][k] - difference) <= 1e-7 * std::max(std::fabs(difference), 1e-300)
                         || std::fabs(jacobian[i][k] - difference)
                             <= 1e-9 * std::fabs(curve[i]) / std::fabs(parameters[k]),
                     qPrintable(QStringLiteral("t = %1, parameter %2: %3 vs %4")
                                    .arg(times[i])
                                    .arg(k + 1)
                                    .arg(jacobian[i][k])
                                    .arg(difference)));
        }
    }
}

void NumericsTest::precisionAgainstR_data()
{
    // R's logLik, AIC, AICc, BIC, qt(0.975, df) and anova of the nls fits of Indometh subjects
    // 1 and 2 (tests/data/reference/indomethacin_precision.csv).
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("rssOne");
    QTest::addColumn<double>("rssTwo");
    QTest::addColumn<Vector>("criteriaOne"); // logLik, AIC, AICc, BIC with p = 2
    QTest::addColumn<Vector>("criteriaTwo"); // with p = 4
    QTest::addColumn<Vector>("quantiles"); // t975 with df n - 2 and n - 4
    QTest::addColumn<Vector>("fTest"); // F, p
    // Residual sums of squares for fits with two and four parameters to n = 11 points.
    QTest::newRow("subject 1") << 11 << 0.04889953407 << 0.01178201394
                               << Vector{14.17903089, -22.35806179, -18.92949036, -21.16437597}
                               << Vector{22.00659648, -34.01319295, -22.01319295, -32.02371659}
                               << Vector{2.262157163, 2.364624252} << Vector{11.02624061, 0.006865969003};
}

void NumericsTest::precisionAgainstR()
{
    QFETCH(int, n);
    QFETCH(double, rssOne);
    QFETCH(double, rssTwo);
    QFETCH(Vector, criteriaOne);
    QFETCH(Vector, criteriaTwo);
    QFETCH(Vector, quantiles);
    QFETCH(Vector, fTest);
    // R prints ten significant digits: the criteria agree to that, absolutely on their scale.
    for (const auto& [p, rss, expected] : {std::tuple{2, rssOne, criteriaOne}, std::tuple{4, rssTwo, criteriaTwo}}) {
        // The criteria count p + 1 parameters: the reference AICc exceeds AIC by 2k(k+1)/(n−k−1)
        // with k = p + 1, e.g. 60/5 = 12 for p = 4.
        const InformationCriteria criteria = informationCriteria(rss, n, p);
        // Each field is dereferenced, so these inputs must produce all four values.
        const Vector got{*criteria.logLik, *criteria.aic, *criteria.aicc, *criteria.bic};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(
                std::fabs(got[i] - expected[i]) <= 1e-8 * std::fabs(expected[i]),
                qPrintable(QStringLiteral("p = %1, figure %2: %3 vs %4").arg(p).arg(i).arg(got[i]).arg(expected[i])));
    }
    // The residual degrees of freedom here are n − 2 = 9 and n − 4 = 7.
    QVERIFY(fuzzyCompare(tQuantile975(n - 2), quantiles[0], 1e-9));
    QVERIFY(fuzzyCompare(tQuantile975(n - 4), quantiles[1], 1e-9));
    // F = ((rss1 − rss2)/2)/(rss2/7), about 0.018559/0.0016831 ≈ 11.03; df1 is the difference in
    // degrees of freedom.
    const FTest test = extraSumOfSquaresTest(rssOne, n - 2, rssTwo, n - 4);
    QVERIFY(fuzzyCompare(*test.f, fTest[0], 1e-9));
    QCOMPARE(*test.df1, 2.0);
    QCOMPARE(*test.df2, double(n - 4));
    QVERIFY(fuzzyCompare(*test.p, fTest[1], 1e-8));
    // A larger model that fits worse has p = 1; an exact larger fit and no extra parameter
    // have no test; an exact fit has no likelihood.
    QCOMPARE(*extraSumOfSquaresTest(1.0, 9, 2.0, 7).p, 1.0);
    QVERIFY(!extraSumOfSquaresTest(1.0, 9, 0.0, 7).f);
    QVERIFY(!extraSumOfSquaresTest(1.0, 7, 0.5, 7).f);
    QVERIFY(!informationCriteria(0.0, n, 2).logLik);
    // With n = 5 and p = 4, k = 5 makes n − k − 1 = −1, so only AICc is absent.
    QVERIFY(!informationCriteria(1.0, 5, 4).aicc && informationCriteria(1.0, 5, 4).aic);
}

void NumericsTest::parameterCovariance()
{
    // A straight line a + b x: (J^T J)^-1 = [[Sxx, -Sx], [-Sx, n]] / (n Sxx - Sx^2).
    const Vector x{0, 1, 2, 4, 7};
    zelkora::Matrix jacobian;
    double sx = 0, sxx = 0;
    for (double v : x) {
        jacobian.append({1.0, v});
        sx += v;
        sxx += v * v;
    }
    // Here Sx = 14, Sxx = 70 and n = 5, so the determinant is 5·70 − 14² = 154.
    const double n = x.size(), determinant = n * sxx - sx * sx, variance = 0.25;
    // The expected result is the variance times (JᵀJ)⁻¹; it is empty when that matrix cannot be
    // inverted.
    const std::optional<zelkora::Matrix> covariance = zelkora::parameterCovariance(jacobian, variance);
    QVERIFY(covariance);
    const zelkora::Matrix expected{{variance * sxx / determinant, -variance * sx / determinant},
                                   {-variance * sx / determinant, variance * n / determinant}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            QVERIFY(fuzzyCompare((*covariance)[i][j], expected[i][j], 1e-12));
    // With gradient g = (1, 2), gᵀCg expands to C00 + 4·C11 + 2·1·2·C01.
    QVERIFY(fuzzyCompare(deltaVariance({1.0, 2.0}, *covariance),
                         expected[0][0] + 4 * expected[1][1] + 4 * expected[0][1], 1e-12));
    // Two equal columns: singular.
    QVERIFY(!zelkora::parameterCovariance({{1, 1}, {2, 2}, {3, 3}}, 1.0));
}

ZELKORA_CORE_TEST_MAIN(NumericsTest)
#include "tst_numerics.moc"
