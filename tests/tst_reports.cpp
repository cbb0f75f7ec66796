/*
 * Drives CurveFitter's report and fit paths against a scripted fit module whose answer each test
 * sets beforehand. A test sets an answer, a dose and samples, asks for a one- or two-compartment
 * report or a fit result, then compares the report with golden HTML files or exact messages and
 * inspects the arguments the module last received. init rebuilds the script and the fitter before
 * every test and makes the interpreter forget the fit module, so each test sees only its own
 * answer. plainText checks how a report converts to tab-separated text.
 */
#include "fitting/curvefitter.h"
#include "fitting/fitmodel.h"
#include "fitting/pythoninterpreter.h"
#include "fitting/report.h"
#include "numerics/estimates.h"
#include "scriptedfit.h"
#include "testsupport.h"

#include <limits>
#include <memory>

using namespace zelkora;

using Vector = QVector<double>;
Q_DECLARE_METATYPE(Vector)

namespace {

// ln 2 as a rate gives a half-life of exactly 1 in the golden report.
const double ln2 = 0.6931471805599453;
// A quiet NaN, passed as a rate to check that the two-compartment report refuses it.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// qFatal aborts the whole run when a golden file is missing, rather than failing a single row.
QString golden(const QString& name)
{
    QFile file(QStringLiteral(ZELKORA_TEST_DATA "/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

Vector toVector(const QJsonValue& value)
{
    Vector result;
    for (const QJsonValue& item : value.toArray())
        result.append(item.toDouble());
    return result;
}

} // namespace

class ReportsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void oneCompartmentGolden_data();
    void oneCompartmentGolden();
    void oneCompartmentReceivesLogLinearStart();
    void oneCompartmentMessages_data();
    void oneCompartmentMessages();
    void twoCompartmentGolden();
    void twoCompartmentReceivesStartingValues();
    void twoCompartmentMessages_data();
    void twoCompartmentMessages();
    void fewerThanFiveSamplesDoNotCallTheModule();
    void estimatesKeptAfterFailedFit();
    void missingModuleNamesTheCause();
    void runOutcomes_data();
    void runOutcomes();
    void plainText_data();
    void plainText();

private:
    // Recreated in init, so no answer or recorded call carries over between tests.
    std::unique_ptr<ScriptedFit> script;
    std::unique_ptr<CurveFitter> fitter;
};

void ReportsTest::init()
{
    script = std::make_unique<ScriptedFit>();
    fitter = std::make_unique<CurveFitter>(QString()); // the scripted module, or none
    // Forgetting the module makes the next fit import it anew instead of reusing one loaded in an
    // earlier test.
    fitter->pythonInterpreter().forgetModule(QStringLiteral("fit"));
}

void ReportsTest::oneCompartmentGolden_data()
{
    QTest::addColumn<double>("dose");
    QTest::addColumn<QString>("file");
    QTest::newRow("dose 100") << 100.0 << "one_compartment_dose_100.html";
    // A dose of −1 means no dose, which has its own golden report.
    QTest::newRow("no dose") << -1.0 << "one_compartment_no_dose.html";
}

void ReportsTest::oneCompartmentGolden()
{
    QFETCH(double, dose);
    QFETCH(QString, file);
    script->answerValues({16, ln2, 99}); // items past the second are ignored
    fitter->setDose(dose);
    // These samples halve each hour: 16·e^(−ln2·t) gives 8, 4 and 1 at t = 1, 2 and 4, so the
    // estimates equal the data.
    fitter->setSamples({1, 2, 4}, {8, 4, 1});
    QCOMPARE(fitter->oneCompartmentReport(), golden(file));
    const Vector estimates = fitter->estimatedConcentrations();
    QCOMPARE(estimates.size(), 3);
    // The 1e-15 tolerance allows only rounding in the exponential.
    QVERIFY(fuzzyCompare(estimates[0], 8, 1e-15) && fuzzyCompare(estimates[2], 1, 1e-15));
}

void ReportsTest::oneCompartmentReceivesLogLinearStart()
{
    script->answerValues({8, 0.5});
    const Vector times{0.5, 1, 1.5}, concentrations{6, 4, 3};
    fitter->setSamples(times, concentrations);
    const QString report = fitter->oneCompartmentReport();
    // The expected first partial is a trapezoid from t = 0, with P1 as the concentration there: (8
    // + 6) / 2 · 0.5 = 3.5. Then come (6 + 4) / 2 · 0.5 = 2.5 and (4 + 3) / 2 · 0.5 = 1.75, and
    // the tail 3 / 0.5 = 6; together they make 13.75.
    QVERIFY(report.contains("<td>Partials</td><td>3.5</td><td>2.5</td><td>1.75</td><td>6</td>"));
    QVERIFY(report.contains("<td>Experimental AUC</td><td>13.75</td>"));
    // The module receives the times, the concentrations, and the log-linear intercept and slope as
    // its start: four arguments in that order.
    QCOMPARE(script->lastFunction(), QStringLiteral("LM1COMP"));
    const QJsonArray arguments = script->lastArguments();
    QCOMPARE(arguments.size(), 4);
    QCOMPARE(toVector(arguments[0]), times);
    QCOMPARE(toVector(arguments[1]), concentrations);
    QCOMPARE(arguments[2].toDouble(), logLinearIntercept(times, concentrations));
    QCOMPARE(arguments[3].toDouble(), logLinearSlope(times, concentrations));
}

void ReportsTest::oneCompartmentMessages_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Vector>("values");
    QTest::addColumn<QString>("report");
    // A string from the one-compartment call is shown as the fixed no-convergence text; the
    // two-compartment rows show the module's string itself.
    QTest::newRow("module string") << "str" << Vector{} << "Convergence unreacheable";
    QTest::newRow("raised") << "raise" << Vector{} << "fit.LM1COMP raised ValueError: no luck";
    QTest::newRow("None") << "none" << Vector{} << "fit.LM1COMP returned a NoneType instead of a list of numbers";
    // An empty list gives the no-convergence text, while a list of one value names the count
    // mismatch.
    QTest::newRow("empty list") << "list" << Vector{} << "Convergence unreacheable";
    QTest::newRow("short list") << "list" << Vector{3}
                                << "fit.LM1COMP returned 1 value for the 2 parameters of the model";
}

void ReportsTest::oneCompartmentMessages()
{
    QFETCH(QString, kind);
    QFETCH(Vector, values);
    QFETCH(QString, report);
    // Only a str answer carries "singular matrix"; the other kinds carry "no luck", which surfaces
    // as the ValueError message.
    script->answerAs(kind, values, kind == "str" ? "singular matrix" : "no luck");
    fitter->setSamples({1, 2, 4}, {8, 4, 1});
    QCOMPARE(fitter->oneCompartmentReport(), report);
    QVERIFY(fitter->estimatedConcentrations().isEmpty());
}

void ReportsTest::twoCompartmentGolden()
{
    // Amplitudes 10 and 5 with rates 1.5 and 0.2, so the estimate at t = 0.5 is 10·e^(−0.75) +
    // 5·e^(−0.1).
    script->answerValues({10, 1.5, 5, 0.2});
    fitter->setDose(100);
    const Vector times{0.5, 1, 2, 4, 8}, concentrations{12, 9, 7, 5, 3};
    fitter->setSamples(times, concentrations);
    QCOMPARE(fitter->twoCompartmentReport(), golden("two_compartment_dose_100.html"));
    QCOMPARE(fitter->lastResidualSum(), scaledResidualSum(times, concentrations));
    QVERIFY(fuzzyCompare(fitter->estimatedConcentrations()[0], 10 * std::exp(-0.75) + 5 * std::exp(-0.1), 1e-15));
}

void ReportsTest::twoCompartmentReceivesStartingValues()
{
    // No P1–P4 are set for this fit, so arguments 2 to 5 must be the default start 1, 0.1, 1, 0.1,
    // after the times and concentrations.
    script->answerValues({2, 1, 1, 0.1});
    fitter->setSamples({0, 1, 2, 3, 4}, {3, 2, 1.5, 1.2, 1});
    QVERIFY(fitter->twoCompartmentReport().startsWith("<!DOCTYPE html>"));
    QJsonArray arguments = script->lastArguments();
    QCOMPARE(arguments.size(), 6);
    QCOMPARE(
        (Vector{arguments[2].toDouble(), arguments[3].toDouble(), arguments[4].toDouble(), arguments[5].toDouble()}),
        (Vector{1, 0.1, 1, 0.1}));
    const Vector estimates = fitter->estimatedConcentrations();
    // At t = 0 the estimate is 2 + 1 = 3; at t = 1 it is 2·e^(−1) + 1·e^(−0.1).
    QCOMPARE(estimates[0], 3.0);
    QCOMPARE(estimates[1], std::exp(-1.0) * 2 + std::exp(-0.1) * 1);

    // Setting P1 to P4 replaces the start passed on the next call, in the same order.
    fitter->setP1(5);
    fitter->setP2(2);
    fitter->setP3(0.5);
    fitter->setP4(0.05);
    fitter->twoCompartmentReport();
    arguments = script->lastArguments();
    QCOMPARE(
        (Vector{arguments[2].toDouble(), arguments[3].toDouble(), arguments[4].toDouble(), arguments[5].toDouble()}),
        (Vector{5, 2, 0.5, 0.05}));
}

void ReportsTest::twoCompartmentMessages_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Vector>("values");
    QTest::addColumn<QString>("report");
    QTest::newRow("module string is the report") << "str" << Vector{} << "singular matrix";
    // A zero rate, a negative amplitude, a NaN or all −1 are each refused with the fixed text,
    // even though the module returned four numbers.
    QTest::newRow("zero rate") << "list" << Vector{2, 1, 1, 0} << "Convergence unreacheable";
    QTest::newRow("negative coefficient") << "list" << Vector{2, 1, -1, 0.1} << "Convergence unreacheable";
    QTest::newRow("nan") << "list" << Vector{2, notANumber, 1, 0.1} << "Convergence unreacheable";
    QTest::newRow("all -1") << "list" << Vector{-1, -1, -1, -1} << "Convergence unreacheable";
    QTest::newRow("raised") << "raise" << Vector{} << "fit.doubleExpFit raised ValueError: no luck";
    QTest::newRow("short list") << "list" << Vector{1, 2, 3}
                                << "fit.doubleExpFit returned 3 values for the 4 parameters of the model";
    QTest::newRow("None") << "none" << Vector{} << "fit.doubleExpFit returned a NoneType instead of a list of numbers";
}

void ReportsTest::twoCompartmentMessages()
{
    QFETCH(QString, kind);
    QFETCH(Vector, values);
    QFETCH(QString, report);
    script->answerAs(kind, values, kind == "str" ? "singular matrix" : "no luck");
    fitter->setSamples({0.5, 1, 2, 4, 8}, {12, 9, 7, 5, 3});
    QCOMPARE(fitter->twoCompartmentReport(), report);
    QVERIFY(fitter->estimatedConcentrations().isEmpty());
}

// Five samples is the two-compartment minimum. With four, a fixed message appears and lastFunction
// stays empty, showing the module was never called; with five, it is called.
void ReportsTest::fewerThanFiveSamplesDoNotCallTheModule()
{
    script->answerValues({2, 1, 1, 0.1});
    fitter->setSamples({1, 2, 3, 4}, {4, 3, 2, 1});
    QCOMPARE(fitter->twoCompartmentReport(),
             QStringLiteral("Cannot fit using double exponential model using less than five entries"));
    QVERIFY(script->lastFunction().isEmpty());
    fitter->setSamples({1, 2, 3, 4, 5}, {5, 4, 3, 2, 1});
    fitter->twoCompartmentReport();
    QCOMPARE(script->lastFunction(), QStringLiteral("doubleExpFit"));
}

// The curve from the last successful two-compartment fit must survive both a declined
// one-compartment fit and a two-compartment result with rate 0.
void ReportsTest::estimatesKeptAfterFailedFit()
{
    script->answerValues({2, 1, 1, 0.1});
    fitter->setSamples({0, 1, 2, 3, 4}, {3, 2, 1.5, 1.2, 1});
    fitter->twoCompartmentReport();
    const Vector twoCompartmentCurve = fitter->estimatedConcentrations();
    QCOMPARE(twoCompartmentCurve.size(), 5);
    script->answerText("no convergence");
    QCOMPARE(fitter->oneCompartmentReport(), QStringLiteral("Convergence unreacheable"));
    script->answerValues({2, 1, 1, 0});
    QCOMPARE(fitter->twoCompartmentReport(), QStringLiteral("Convergence unreacheable"));
    QCOMPARE(fitter->estimatedConcentrations(), twoCompartmentCurve);
}

// With an empty current directory the import fails, and both reports carry the interpreter's error
// after a fixed prefix.
void ReportsTest::missingModuleNamesTheCause()
{
    QTemporaryDir empty;
    QDir::setCurrent(empty.path());
    fitter->setSamples({0.5, 1, 2, 4, 8}, {12, 9, 7, 5, 3});
    const QString expected = "The fit module 'fit' could not be loaded: ModuleNotFoundError: No module named 'fit'";
    QCOMPARE(fitter->oneCompartmentReport(), expected);
    QCOMPARE(fitter->twoCompartmentReport(), expected);
}

// Each row gives the outcome and message expected from fit(), and the text report() shows when the
// result is no document. An empty shown column marks a fitted result, whose report is HTML.
void ReportsTest::runOutcomes_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("kind"); // the scripted answer: list, str, raise or none
    QTest::addColumn<Vector>("values");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("outcome"); // FitResult::Outcome
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown"); // the report's text when it is no document
    const int fitted = int(FitResult::Outcome::Fitted), declined = int(FitResult::Outcome::Declined),
              rejected = int(FitResult::Outcome::Rejected), failed = int(FitResult::Outcome::Failed);
    QTest::newRow("one: fitted") << "one_compartment" << 6 << "list" << Vector{16, ln2} << "" << fitted << ""
                                 << "";
    QTest::newRow("one: declined, shown as no convergence")
        << "one_compartment" << 6 << "str" << Vector{} << "no fit" << declined << "no fit"
        << "Convergence unreacheable";
    // A negative one-compartment rate still counts as Fitted, whereas a non-positive
    // two-compartment rate is Rejected.
    QTest::newRow("one: a negative rate is a fit")
        << "one_compartment" << 6 << "list" << Vector{2, -0.5} << "" << fitted << ""
        << "";
    QTest::newRow("two: fitted") << "two_compartment" << 6 << "list" << Vector{10, 1.5, 5, 0.2} << "" << fitted << ""
                                 << "";
    // A declined two-compartment fit shows the module's text unchanged, markup included; the
    // one-compartment report replaces it with the fixed text.
    QTest::newRow("two: declined, shown as the module says")
        << "two_compartment" << 6 << "str" << Vector{} << "<b>no</b> fit" << declined << "<b>no</b> fit"
        << "<b>no</b> fit";
    QTest::newRow("two: a rate not positive is rejected")
        << "two_compartment" << 6 << "list" << Vector{10, 1.5, 5, -0.2} << "" << rejected << ""
        << "Convergence unreacheable";
    QTest::newRow("two: too few samples, no call")
        << "two_compartment" << 4 << "list" << Vector{10, 1.5, 5, 0.2} << "" << declined
        << "Cannot fit using double exponential model using less than five entries"
        << "Cannot fit using double exponential model using less than five entries";
    QTest::newRow("two: too few values") << "two_compartment" << 6 << "list" << Vector{10, 1.5, 5} << "" << failed
                                         << "fit.doubleExpFit returned 3 values for the 4 parameters of the model"
                                         << "fit.doubleExpFit returned 3 values for the 4 parameters of the model";
    // The message keeps the raw "<", while the shown report escapes it as &lt;.
    QTest::newRow("one: raised, the cause escaped for the report")
        << "one_compartment" << 6 << "raise" << Vector{} << "a<b" << failed << "fit.LM1COMP raised ValueError: a<b"
        << "fit.LM1COMP raised ValueError: a&lt;b";
    QTest::newRow("one: an empty list") << "one_compartment" << 6 << "list" << Vector{} << "" << failed
                                        << "Convergence unreacheable"
                                        << "Convergence unreacheable";
}

void ReportsTest::runOutcomes()
{
    QFETCH(QString, model);
    QFETCH(int, samples);
    QFETCH(QString, kind);
    QFETCH(Vector, values);
    QFETCH(QString, text);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    const FitModel* fitModel = findFitModel(model);
    QVERIFY(fitModel);
    // mid(0, samples) keeps the first samples points, so a count of 4 falls below the
    // two-compartment minimum.
    const Vector times = Vector{0.5, 1, 2, 4, 8, 12}.mid(0, samples);
    const Vector concentrations = Vector{12, 9, 6, 3.5, 1.5, 0.7}.mid(0, samples);
    script->answerAs(kind, values, text);
    fitter->setSamples(times, concentrations);
    // fit() yields the outcome and parameters, and report() renders that result separately, so
    // each step is checked on its own.
    const FitResult result = fitter->fit(*fitModel);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.message, message);
    const Report report = fitter->report(*fitModel, result);
    QCOMPARE(report.isDocument, result.fitted());
    if (report.isDocument) {
        QCOMPARE(result.parameters, values);
        QVERIFY(report.text.startsWith("<!DOCTYPE html>"));
        // Recomputes the residual sum by reading the scripted values as (amplitude, rate) pairs.
        // Two values give one term and four give two, which covers both models.
        double rss = 0;
        for (int i = 0; i < times.size(); ++i) {
            double curve = 0;
            for (int k = 0; k < values.size(); k += 2)
                curve += values[k] * std::exp(-values[k + 1] * times[i]);
            rss += (concentrations[i] - curve) * (concentrations[i] - curve);
        }
        QVERIFY(fuzzyCompare(result.residualSumOfSquares, rss, 1e-12));
    } else {
        QCOMPARE(report.text, shown);
    }
    // The check uses the model's own minimumSamples, so it follows that threshold.
    if (samples < fitModel->minimumSamples)
        QVERIFY2(script->lastFunction().isEmpty(), "the module was called with too few samples");
}

void ReportsTest::plainText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("isDocument");
    QTest::addColumn<QString>("text");
    QTest::newRow("golden one-compartment report")
        << golden("one_compartment_dose_100.html") << true
        << "Parameters\nP1\t16\nP2\t0.693147\n\n"
           "Data\nX\t1\t2\t4\nY\t8\t4\t1\nY (est.)\t8\t4\t1\n\n"
           "AUC\nPartials\t12\t6\t5\t1.4427\nExperimental AUC\t24.4427\nTheoretical AUC\t23.0831\n\n"
           "Half Life\t1\n\n"
           "Total body Clearance\nExperimental\t4.0912\nTheoretical\t4.33217\n";
    // Head, style and title content are dropped and entities decode. Whitespace inside a cell
    // collapses to one space, cells join with tabs, and the empty second table contributes no
    // rows.
    QTest::newRow("rows opened, cells of th, entities, text beside tables")
        << "<html><head><style>td{color:red}</style><title>x</title></head><body>Fit &amp; report<br>"
           "<table><tr><th>a &lt; b</th><th>&#946;&#x3b1;</th></tr><tr><td> 1\n  2 </td><td></td></tr></table>"
           "<table></table>after</body></html>"
        << true << "Fit & report\n\na < b\tβα\n1 2\t\n\nafter\n";
    // Non-document text is returned untouched, with no entity decoding and no tag stripping.
    QTest::newRow("a message stays as it is")
        << "Convergence <unreacheable> & more" << false << "Convergence <unreacheable> & more";
}

void ReportsTest::plainText()
{
    QFETCH(QString, html);
    QFETCH(bool, isDocument);
    QFETCH(QString, text);
    QCOMPARE(reportPlainText(Report{html, isDocument}), text);
}

ZELKORA_CORE_TEST_MAIN(ReportsTest)
#include "tst_reports.moc"
