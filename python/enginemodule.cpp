// zelkora_engine: the fit engine's Python face, which the shipped fit module calls.
#include "engine/certificate.h"
#include "engine/phasefit.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

namespace py = pybind11;
using namespace zelkora::engine;

namespace {

// Views the list's elements through an Eigen::Map of the same length and returns them as a Vector.
Vector toVector(const std::vector<double>& values)
{
    return Eigen::Map<const Vector>(values.data(), static_cast<Eigen::Index>(values.size()));
}

std::vector<double> toList(const Vector& values)
{
    // Copies the elements into a new list in order, from data() to data() + size().
    return std::vector<double>(values.data(), values.data() + values.size());
}

// The fit's parameters as a list of floats, or its sentence.
py::object answer(const FitOutcome& outcome)
{
    // A rejected fit returns its message as a Python str instead of a list of floats, so a caller
    // tells the two cases apart by the type.
    if (!outcome.accepted())
        return py::str(outcome.message);
    return py::cast(toList(outcome.parameters));
}

const char* outcomeName(Certificate::Outcome outcome)
{
    // InvalidInput breaks out of the switch to the final return, which also answers any value the
    // switch does not name.
    switch (outcome) {
    case Certificate::Outcome::Certified:
        return "certified";
    case Certificate::Outcome::ExactFit:
        return "exact fit";
    case Certificate::Outcome::BetterPointFound:
        return "better point found";
    case Certificate::Outcome::CellLimitReached:
        return "cell limit reached";
    case Certificate::Outcome::CellsTooSmall:
        return "cells too small";
    case Certificate::Outcome::InvalidInput:
        break;
    }
    return "invalid input";
}

py::dict describe(const Certificate& c)
{
    py::dict d;
    d["outcome"] = outcomeName(c.outcome);
    // "certified" comes from certified() and not from the outcome name, so Python code can test a
    // single boolean.
    d["certified"] = c.certified();
    d["epsilon"] = c.epsilon;
    d["rate_min"] = c.rateMin;
    d["rate_max"] = c.rateMax;
    d["lowest_bound"] = c.lowestBound;
    d["cells"] = c.cells;
    d["seconds"] = c.seconds;
    // The witness rates are converted to a list in the same way as the fit parameters.
    d["witness_rates"] = toList(c.witnessRates);
    d["witness_rss"] = c.witnessRss;
    d["reason"] = c.reason;
    return d;
}

} // namespace

// The name given here is the one Python imports, so it must match the name of the built module
// file.
PYBIND11_MODULE(zelkora_engine, module)
{
    module.doc() = "Zelkora's fit engine: least-squares sums of exponential phases by variable projection.";
    module.def(
        "fit_phases",
        [](const std::vector<double>& times, const std::vector<double>& concentrations,
           const std::vector<double>& weights, int phases, const std::vector<double>& start) {
            // The three lists are packed into Samples in the order times, concentrations, weights;
            // start is passed as a Vector.
            return answer(fitPhases(Samples{toVector(times), toVector(concentrations), toVector(weights)}, phases,
                                    toVector(start)));
        },
        py::arg("times"), py::arg("concentrations"), py::arg("weights"), py::arg("phases"), py::arg("start"),
        "The parameters (amplitude, rate per phase, fast phase first) of the weighted least-squares fit of a sum "
        "of exponential phases, or the sentence that says why there is none.");
    module.def(
        "certify",
        [](const std::vector<double>& times, const std::vector<double>& concentrations,
           const std::vector<double>& weights, int phases, double claimedRss, double epsilon, double rateMin,
           double rateMax) {
            // Built once and used both for the default rate box and for certify.
            const Samples samples{toVector(times), toVector(concentrations), toVector(weights)};
            const RateBox box = rateBox(samples);
            CertificateOptions options;
            options.epsilon = epsilon;
            // A bound of 0 or below, including the default 0.0, is replaced by the box that
            // rateBox gives for these samples; for example, rate_min = 0.0 with rate_max = 2.0
            // scans from box.low to 2.0.
            options.rateMin = rateMin > 0 ? rateMin : box.low;
            options.rateMax = rateMax > 0 ? rateMax : box.high;
            return describe(certify(samples, phases, claimedRss, options));
        },
        py::arg("times"), py::arg("concentrations"), py::arg("weights"), py::arg("phases"), py::arg("claimed_rss"),
        py::arg("epsilon") = 1e-3, py::arg("rate_min") = 0.0, py::arg("rate_max") = 0.0,
        "Whether any sum of phases exponential phases with amplitudes >= 0 and rates in [rate_min, rate_max] (by "
        "default the box the search scans) has a weighted residual sum below (1 - epsilon) claimed_rss: a dict with "
        "the outcome, whether it is certified, the box, the lowest bound, the cells and seconds spent, a better "
        "point's rates and residual sum when one was found, and the reason.");
    // Turns the line ln c = intercept + slope t into a one-phase start through logLinearStart and
    // returns it as a list.
    module.def(
        "log_linear_start", [](double intercept, double slope) { return toList(logLinearStart(intercept, slope)); },
        py::arg("intercept"), py::arg("slope"),
        "The one-phase start (amplitude, rate) of the log-linear line ln c = intercept + slope t.");
}
