// zelkora_engine: the fit engine's Python face, which the shipped fit module calls.
#include "engine/phasefit.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

namespace py = pybind11;
using namespace zelkora::engine;

namespace {

Vector toVector(const std::vector<double>& values)
{
    return Eigen::Map<const Vector>(values.data(), static_cast<Eigen::Index>(values.size()));
}

std::vector<double> toList(const Vector& values)
{
    return std::vector<double>(values.data(), values.data() + values.size());
}

// The fit's parameters as a list of floats, or its sentence.
py::object answer(const FitOutcome& outcome)
{
    if (!outcome.accepted())
        return py::str(outcome.message);
    return py::cast(toList(outcome.parameters));
}

} // namespace

PYBIND11_MODULE(zelkora_engine, module)
{
    module.doc() = "Zelkora's fit engine: least-squares sums of exponential phases by variable projection.";
    module.def(
        "fit_phases",
        [](const std::vector<double>& times, const std::vector<double>& concentrations,
           const std::vector<double>& weights, int phases, const std::vector<double>& start) {
            return answer(fitPhases(Samples{toVector(times), toVector(concentrations), toVector(weights)}, phases,
                                    toVector(start)));
        },
        py::arg("times"), py::arg("concentrations"), py::arg("weights"), py::arg("phases"), py::arg("start"),
        "The parameters (amplitude, rate per phase, fast phase first) of the weighted least-squares fit of a sum "
        "of exponential phases, or the sentence that says why there is none.");
    module.def(
        "log_linear_start", [](double intercept, double slope) { return toList(logLinearStart(intercept, slope)); },
        py::arg("intercept"), py::arg("slope"),
        "The one-phase start (amplitude, rate) of the log-linear line ln c = intercept + slope t.");
}
