#pragma once

#include <QVector>

namespace zelkora {

// ln 2, which turns a rate constant into a half-life.
constexpr double ln2 = 0.6931471805599453;

// A sum of exponential phases, c(t) = A1 e^(-k1 t) + A2 e^(-k2 t) + ..., the curve of every
// compartment model here. Its parameters come in model order: amplitude, rate, amplitude,
// rate ... (one phase: P1, P2; two phases: P1, P2, P3, P4).
class PhaseModel
{
public:
    explicit PhaseModel(const QVector<double>& modelParameters)
        : parameters(modelParameters)
    {}

    int phaseCount() const { return parameters.size() / 2; }
    double amplitude(int phase) const { return parameters[2 * phase]; }
    double rate(int phase) const { return parameters[2 * phase + 1]; }

    // The curve at t, its phases summed in order.
    double at(double t) const;
    QVector<double> curve(const QVector<double>& times) const;
    // Measured minus model, one per sample.
    QVector<double> residuals(const QVector<double>& times, const QVector<double>& concentrations) const;
    // The derivatives of the curve in the parameters: one row per time, one column per
    // parameter in model order.
    QVector<QVector<double>> jacobian(const QVector<double>& times) const;
    // The area under the curve from 0 to infinity, the sum of A/k.
    double area() const;
    // ln 2 / k for each phase, in phase order.
    QVector<double> halfLives() const;

private:
    QVector<double> parameters;
};

} // namespace zelkora
