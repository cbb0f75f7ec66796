/*
 * Evaluates sums of exponential phases and fits their amplitudes at fixed rates. phaseCurve and
 * phaseDerivatives read the parameters as amplitude, rate pairs. basis builds the design matrix,
 * and project scales it by the square roots of the sample weights and solves it by least squares.
 */
#include "engine/projection.h"

namespace zelkora::engine {

Vector phaseCurve(const Vector& t, const Vector& p)
{
    if (p.size() < 2)
        return Vector::Zero(t.size());
    // From the first phase on, not from 0: a curve of -0 stays -0, as the reports print it.
    Vector curve = (p[0] * (-p[1] * t.array()).exp()).matrix();
    // The k + 1 bound skips a trailing amplitude that has no rate, so an odd-length vector adds
    // only its whole pairs.
    for (Eigen::Index k = 2; k + 1 < p.size(); k += 2)
        curve.array() += p[k] * (-p[k + 1] * t.array()).exp();
    return curve;
}

Matrix phaseDerivatives(const Vector& t, const Vector& p)
{
    Matrix derivatives(t.size(), p.size());
    for (Eigen::Index k = 0; k + 1 < p.size(); k += 2) {
        const Eigen::ArrayXd e = (-p[k + 1] * t.array()).exp();
        derivatives.col(k) = e.matrix();
        // The derivative of a e^(-k t) in k is -a t e^(-k t), and it reuses the exponential just
        // computed.
        derivatives.col(k + 1) = (-p[k] * t.array() * e).matrix();
    }
    return derivatives;
}

Samples unweighted(const Vector& t, const Vector& y)
{
    return {t, y, Vector::Ones(t.size())};
}

Matrix basis(const Vector& t, const Vector& rates)
{
    Matrix columns(t.size(), rates.size());
    for (Eigen::Index j = 0; j < rates.size(); ++j)
        columns.col(j) = (-rates[j] * t.array()).exp().matrix();
    return columns;
}

Projection project(const Samples& samples, const Vector& rates)
{
    // Scaling each row by sqrt(w) makes the plain squared norm equal the weighted sum: a row with
    // w = 4 has its residual doubled and its square quadrupled.
    const Vector root = samples.w.array().sqrt().matrix();
    const Matrix a = root.asDiagonal() * basis(samples.t, rates);
    const Vector b = root.cwiseProduct(samples.y);
    const Eigen::ColPivHouseholderQR<Matrix> qr(a);
    Projection projection;
    // Full column rank, meaning rank equal to the number of rates, is what allows the QR solve.
    projection.solved = qr.rank() == rates.size();
    projection.amplitudes
        = projection.solved ? Vector(qr.solve(b)) : Vector(a.completeOrthogonalDecomposition().solve(b));
    projection.rss = (b - a * projection.amplitudes).squaredNorm();
    return projection;
}

} // namespace zelkora::engine
