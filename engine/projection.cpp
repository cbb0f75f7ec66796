#include "engine/projection.h"

namespace zelkora::engine {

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
    const Vector root = samples.w.array().sqrt().matrix();
    const Matrix a = root.asDiagonal() * basis(samples.t, rates);
    const Vector b = root.cwiseProduct(samples.y);
    const Eigen::ColPivHouseholderQR<Matrix> qr(a);
    Projection projection;
    projection.solved = qr.rank() == rates.size();
    projection.amplitudes
        = projection.solved ? Vector(qr.solve(b)) : Vector(a.completeOrthogonalDecomposition().solve(b));
    projection.rss = (b - a * projection.amplitudes).squaredNorm();
    return projection;
}

} // namespace zelkora::engine
