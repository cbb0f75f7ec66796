/*
 * Maps each NCA parameter to the table columns it is written under, and holds one profile's
 * values. A static table lists every column in output order, each with a bitmask of the routes it
 * applies to. parameterColumns filters that table by the requested route's bit, and
 * ParameterValues keeps one optional slot per parameter, filled only with finite values.
 */
#include "nca/parameters.h"

#include <cmath>

namespace zelkora::nca {

namespace {

// Bit flags, one per route: Intravascular (3) is Bolus | Infusion and Every (7) is all three, so a
// row matches a route when its mask ANDed with that route's bit is non-zero.
enum RouteSet { BolusOnly = 1, InfusionOnly = 2, ExtravascularOnly = 4, Intravascular = 3, Every = 7 };

// One column of the table: its code, its name, the parameter it holds and the mask of routes it is
// written for.
struct ColumnRow
{
    const char* code;
    const char* name;
    Parameter parameter;
    int routes;
};

// The table's order; the names are the SDTM PP domain's PPTEST texts.
const ColumnRow columnRows[] = {
    {"CMAX", "Max Conc", Parameter::Cmax, Every},
    {"TMAX", "Time of CMAX", Parameter::Tmax, Every},
    {"TLAG", "Time Until First Nonzero Conc", Parameter::Tlag, ExtravascularOnly},
    {"C0", "Initial Conc", Parameter::C0, BolusOnly},
    {"CLST", "Last Nonzero Conc", Parameter::Clast, Every},
    {"CLSTP", "Last Nonzero Conc Pred", Parameter::ClastPredicted, Every},
    {"TLST", "Time of Last Nonzero Conc", Parameter::Tlast, Every},
    {"LAMZ", "Lambda z", Parameter::LambdaZ, Every},
    {"LAMZHL", "Half-Life Lambda z", Parameter::HalfLife, Every},
    {"LAMZNPT", "Number of Points for Lambda z", Parameter::LambdaZPoints, Every},
    {"LAMZLL", "Lambda z Lower Limit", Parameter::LambdaZLower, Every},
    {"LAMZUL", "Lambda z Upper Limit", Parameter::LambdaZUpper, Every},
    {"R2", "R Squared", Parameter::R2, Every},
    {"R2ADJ", "R Squared Adjusted", Parameter::R2Adjusted, Every},
    {"CORRXY", "Correlation Between TimeX and Log ConcY", Parameter::CorrelationXY, Every},
    {"AUCLST", "AUC to Last Nonzero Conc", Parameter::AucLast, Every},
    {"AUCALL", "AUC All", Parameter::AucAll, Every},
    {"AUCIFO", "AUC Infinity Obs", Parameter::AucInfObserved, Every},
    {"AUCIFP", "AUC Infinity Pred", Parameter::AucInfPredicted, Every},
    {"AUCPEO", "AUC %Extrapolation Obs", Parameter::AucExtrapolatedObserved, Every},
    {"AUCPEP", "AUC %Extrapolation Pred", Parameter::AucExtrapolatedPredicted, Every},
    {"AUCPBEO", "AUC %Back Extrapolation Obs", Parameter::AucBackExtrapolatedObserved, BolusOnly},
    {"AUCPBEP", "AUC %Back Extrapolation Pred", Parameter::AucBackExtrapolatedPredicted, BolusOnly},
    {"AUMCLST", "AUMC to Last Nonzero Conc", Parameter::AumcLast, Every},
    {"AUMCIFO", "AUMC Infinity Obs", Parameter::AumcInfObserved, Every},
    {"AUMCIFP", "AUMC Infinity Pred", Parameter::AumcInfPredicted, Every},
    {"AUMCPEO", "AUMC %Extrapolation Obs", Parameter::AumcExtrapolatedObserved, Every},
    {"AUMCPEP", "AUMC % Extrapolation Pred", Parameter::AumcExtrapolatedPredicted, Every},
    {"MRTIVLST", "MRT Intravasc to Last Nonzero Conc", Parameter::MrtLast, Intravascular},
    {"MRTIVIFO", "MRT Intravasc Infinity Obs", Parameter::MrtInfObserved, Intravascular},
    {"MRTIVIFP", "MRT Intravasc Infinity Pred", Parameter::MrtInfPredicted, Intravascular},
    {"MRTEVLST", "MRT Extravasc to Last Nonzero Conc", Parameter::MrtLast, ExtravascularOnly},
    {"MRTEVIFO", "MRT Extravasc Infinity Obs", Parameter::MrtInfObserved, ExtravascularOnly},
    {"MRTEVIFP", "MRT Extravasc Infinity Pred", Parameter::MrtInfPredicted, ExtravascularOnly},
    {"CLO", "Total CL Obs", Parameter::ClearanceObserved, Intravascular},
    {"CLP", "Total CL Pred", Parameter::ClearancePredicted, Intravascular},
    {"CLFO", "Total CL Obs by F", Parameter::ClearanceObserved, ExtravascularOnly},
    {"CLFP", "Total CL Pred by F", Parameter::ClearancePredicted, ExtravascularOnly},
    {"VZO", "Vz Obs", Parameter::VzObserved, Intravascular},
    {"VZP", "Vz Pred", Parameter::VzPredicted, Intravascular},
    {"VZFO", "Vz Obs by F", Parameter::VzObserved, ExtravascularOnly},
    {"VZFP", "Vz Pred by F", Parameter::VzPredicted, ExtravascularOnly},
    {"VSSO", "Vol Dist Steady State Obs", Parameter::VssObserved, Intravascular},
    {"VSSP", "Vol Dist Steady State Pred", Parameter::VssPredicted, Intravascular},
    {"CMAXD", "Max Conc Norm by Dose", Parameter::CmaxPerDose, Every},
    {"AUCIFOD", "AUC Infinity Obs Norm by Dose", Parameter::AucInfObservedPerDose, Every},
    {"AUCIFPD", "AUC Infinity Pred Norm by Dose", Parameter::AucInfPredictedPerDose, Every},
};

// Gives the route's single bit; a value outside the three enumerators gives 0, which matches no
// row, so parameterColumns then returns an empty list.
int routeBit(Route route)
{
    switch (route) {
    case Route::Bolus:
        return BolusOnly;
    case Route::Infusion:
        return InfusionOnly;
    case Route::Extravascular:
        return ExtravascularOnly;
    }
    return 0;
}

} // namespace

// Walks the table in order and keeps the rows whose mask includes the route, so a parameter such
// as MrtLast appears once per route under a route-specific code: MRTIVLST for Bolus and Infusion,
// MRTEVLST for Extravascular. For Bolus this keeps C0 and the back-extrapolation columns but drops
// TLAG.
QVector<ParameterColumn> parameterColumns(Route route)
{
    QVector<ParameterColumn> columns;
    for (const ColumnRow& row : columnRows)
        if (row.routes & routeBit(route))
            columns.append({QString::fromLatin1(row.code), QString::fromLatin1(row.name), row.parameter});
    return columns;
}

// A NaN or an infinity, such as a division by zero gives, resets the slot instead of being stored,
// so a later non-finite set also empties a value that was set before.
void ParameterValues::set(Parameter parameter, double value)
{
    if (std::isfinite(value))
        values[std::size_t(parameter)] = value;
    else
        values[std::size_t(parameter)].reset();
}

} // namespace zelkora::nca
