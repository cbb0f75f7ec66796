#pragma once

#include "studyreport/studyreportinput.h"

#include <QString>
#include <QVector>

namespace zelkora::studyreport {

// What a quantity is measured in, for its unit.
enum class Dimension { Concentration, PerTime, Time, Area, Clearance, Volume };

// A quantity of a fit by the name pharmacokineticists give it.
struct NamedQuantity
{
    QString key; // the same for the same quantity in every subject: "P1", "C0", "t_half_terminal"
    QString symbol; // "A", "α", "C0", "t½β"
    QString meaning; // "terminal half-life"
    Dimension dimension;
    Figure value, standardError, cvPercent, lower95, upper95;
    int parameter = -1; // the index of the parameter it is (P1 is 0), or -1 when derived
};

// The parameters of a fit in model order with their symbols (one phase: C0 and k; two phases:
// A and α for the faster, B and β for the slower), then C0 (where it is not a parameter), each
// phase's half-life (the slowest's is the terminal half-life), AUC, and with a dose CL and
// V = dose / C0. Empty without a fit.
QVector<NamedQuantity> namedQuantities(const ModelFit& fit, Figure dose);

// The text of a unit of a dimension: "h", "1/h", "mg/L·h"; empty where a unit is unknown.
QString unitText(Dimension dimension, const QString& timeUnit, const QString& concentrationUnit);

} // namespace zelkora::studyreport
