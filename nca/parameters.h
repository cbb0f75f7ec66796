#pragma once

#include <QString>
#include <QVector>
#include <array>
#include <optional>

namespace zelkora::nca {

// How the dose was given: an intravenous bolus at time 0, a constant-rate infusion from time 0,
// or an extravascular dose (oral, intramuscular, ...) at time 0.
enum class Route { Bolus, Infusion, Extravascular };

// The areas between samples: linear trapezoids throughout, or linear where the concentration
// rises or stays and logarithmic where it falls between two concentrations above 0.
enum class AucMethod { Linear, LogDown };

// Each parameter of a profile, named by what it is; the codes it is written under (which for
// some depend on the route) are in the column table below.
enum class Parameter {
    Cmax,
    Tmax,
    Tlag,
    C0,
    Clast,
    ClastPredicted,
    Tlast,
    LambdaZ,
    HalfLife,
    LambdaZPoints,
    LambdaZLower,
    LambdaZUpper,
    R2,
    R2Adjusted,
    CorrelationXY,
    AucLast,
    AucAll,
    AucInfObserved,
    AucInfPredicted,
    AucExtrapolatedObserved,
    AucExtrapolatedPredicted,
    AucBackExtrapolatedObserved,
    AucBackExtrapolatedPredicted,
    AumcLast,
    AumcInfObserved,
    AumcInfPredicted,
    AumcExtrapolatedObserved,
    AumcExtrapolatedPredicted,
    MrtLast,
    MrtInfObserved,
    MrtInfPredicted,
    ClearanceObserved,
    ClearancePredicted,
    VzObserved,
    VzPredicted,
    VssObserved,
    VssPredicted,
    CmaxPerDose,
    AucInfObservedPerDose,
    AucInfPredictedPerDose,
};
constexpr int parameterCount = int(Parameter::AucInfPredictedPerDose) + 1;

// A column of the NCA table: its CDISC PPTESTCD code, the PPTEST name of the SDTM PP domain,
// and the parameter it holds.
struct ParameterColumn
{
    QString code;
    QString name;
    Parameter parameter;
};

// The columns written for a route, in table order.
QVector<ParameterColumn> parameterColumns(Route route);

// The values of one profile's parameters; empty where a parameter does not apply or cannot be
// computed.
class ParameterValues
{
public:
    std::optional<double> operator[](Parameter parameter) const { return values[std::size_t(parameter)]; }
    // Keeps a finite value; anything else leaves the parameter empty.
    void set(Parameter parameter, double value);

private:
    std::array<std::optional<double>, parameterCount> values;
};

} // namespace zelkora::nca
