#pragma once

#include <Eigen/Dense>

namespace zelkora::engine {

using Vector = Eigen::VectorXd;
using Matrix = Eigen::MatrixXd;

// The samples of a fit: times, concentrations and weights (all 1 for an unweighted fit), of
// equal length.
struct Samples
{
    Vector t;
    Vector y;
    Vector w;
};

// The curve of a sum of exponential phases, c(t) = sum a_j e^(-k_j t), at the times, its
// parameters in model order (amplitude, rate, amplitude, rate ...), its phases summed in order.
Vector phaseCurve(const Vector& t, const Vector& parameters);
// The curve's derivatives in the parameters: a row per time, a column per parameter.
Matrix phaseDerivatives(const Vector& t, const Vector& parameters);

// Samples with every weight 1.
Samples unweighted(const Vector& t, const Vector& y);

// The basis of a sum of exponential phases at fixed rates: column j holds e^(-k_j t_i).
Matrix basis(const Vector& t, const Vector& rates);

// Variable projection: for fixed rates the amplitudes of c(t) = sum a_j e^(-k_j t) that
// minimise the weighted residual sum of squares sum w_i (y_i - c(t_i))^2 are a linear
// least-squares solve. solved is false when the basis is rank deficient to working precision
// (two equal rates, say); amplitudes and rss are then those of a minimum-norm solve.
struct Projection
{
    Vector amplitudes;
    double rss = 0.0;
    bool solved = false;
};
Projection project(const Samples& samples, const Vector& rates);

} // namespace zelkora::engine
