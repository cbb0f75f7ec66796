#pragma once

#include "nca/parameters.h"
#include "nca/terminalphase.h"

#include <QStringList>
#include <QVector>
#include <optional>

namespace zelkora::nca {

// How a study's profiles are analysed.
struct NcaSettings
{
    Route route = Route::Bolus;
    double infusionDuration = 0.0; // for an infusion, > 0, in the unit of the times
    AucMethod aucMethod = AucMethod::Linear;
    int lambdaZPoints = 0; // 0: λz by the best fit; N >= 3: by exactly the last N concentrations above 0
};

// One subject's samples in time order (times increasing), concentrations >= 0 (a value below
// the limit of quantification as 0).
struct Profile
{
    QVector<double> times;
    QVector<double> concentrations;
    std::optional<double> dose; // > 0
    // Empty, or one flag per sample: the points of the terminal phase chosen by hand.
    QVector<bool> lambdaZMarks;
};

// The noncompartmental analysis of one profile.
struct NcaResult
{
    ParameterValues values;
    QStringList notes; // what could not be computed and why, and what was left out
    QString method; // the AUC method and how λz was chosen: "linear; best fit"
    // The λz regression and the points it went through; empty without λz.
    struct Terminal
    {
        LogLinearFit line;
        QVector<double> times;
        QVector<double> concentrations;
    };
    std::optional<Terminal> terminal;
    // "ok", or the notes joined by "; ".
    QString status() const;
};

// The parameters of a profile by the rules of the established NCA programs: samples before
// time 0 are left out; for an infusion or an extravascular dose without a sample at time 0
// the point (0, 0) comes first, for a bolus the back-extrapolated (0, C0); AUC and AUMC to the
// last concentration above 0 and to the last sample; λz from the profile's terminal points;
// the parameters to infinity, the clearances and volumes from them.
NcaResult analyseProfile(const Profile& profile, const NcaSettings& settings);

} // namespace zelkora::nca
