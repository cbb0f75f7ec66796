#include "engine/projection.h"
#include "testsupport.h"

using namespace zelkora::engine;

// The fit engine: variable projection, the search over the rates and the certificate.
class EngineTest : public QObject
{
    Q_OBJECT
private slots:
    void projection_data();
    void projection();
};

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

ZELKORA_CORE_TEST_MAIN(EngineTest)
#include "tst_engine.moc"
