/*
 * Registers the analysis options on the batch program's parser and turns their values into
 * NcaOptions or into a single usage error. addNcaOptions must run before the parser parses and
 * ncaRequest after it. When neither --nca nor --nca-long is given, the request is empty, and any
 * other analysis option is an error rather than being ignored. Route, AUC method and lambda z
 * settings are checked only when an analysis is asked for.
 */
#include "batch/ncaoptions.h"

#include <QFileInfo>
#include <QMap>
#include <cmath>

using zelkora::nca::AucMethod;
using zelkora::nca::Route;

void addNcaOptions(QCommandLineParser& parser)
{
    parser.addOptions({
        {"nca", "Also write a noncompartmental analysis, one row per subject, to FILE.", "FILE"},
        {"nca-long", "Also write the noncompartmental analysis in the long format of the SDTM PP domain to FILE.",
         "FILE"},
        {"route", "How the dose was given, for the analysis (default bolus).", "bolus|infusion|extravascular"},
        {"duration", "The duration of an infusion (> 0), in the unit of the times.", "H"},
        {"auc", "Areas by linear trapezoids, or linear up and logarithmic down (default linear).", "linear|log-down"},
        {"lambda-z-points",
         "Lambda z from exactly the last N concentrations above 0 (default: the best fit; a lambda_z column "
         "overrides both).",
         "N"},
    });
}

NcaRequest ncaRequest(const QCommandLineParser& parser)
{
    // A request with no options and one message; main turns it into status 2.
    const auto usageError = [](const QString& message) { return NcaRequest{std::nullopt, message}; };
    if (!parser.isSet("nca") && !parser.isSet("nca-long")) {
        for (const char* option : {"route", "duration", "auc", "lambda-z-points"})
            if (parser.isSet(option))
                return usageError(QStringLiteral("--%1 is an option of the analysis; give --nca or --nca-long too")
                                      .arg(QLatin1String(option)));
        // No options and no error: the run writes no analysis.
        return {};
    }
    NcaOptions options;
    options.table = parser.value("nca");
    options.longTable = parser.value("nca-long");
    // Catches a table option given with an empty value.
    if ((parser.isSet("nca") && options.table.isEmpty()) || (parser.isSet("nca-long") && options.longTable.isEmpty()))
        return usageError(QStringLiteral("--nca and --nca-long take a file name"));
    // Compares absolute paths, so "out.csv" and "./out.csv" are the same file; an empty path never
    // clashes.
    const auto same = [](const QString& a, const QString& b) {
        return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
    };
    if (same(options.table, options.longTable) || same(options.table, parser.value("output"))
        || same(options.longTable, parser.value("output")))
        return usageError(QStringLiteral("--nca, --nca-long and --output name three different files"));
    const QMap<QString, Route> routes{
        {"bolus", Route::Bolus}, {"infusion", Route::Infusion}, {"extravascular", Route::Extravascular}};
    const QString route = parser.value("route");
    if (parser.isSet("route") && !routes.contains(route))
        return usageError("--route is bolus, infusion or extravascular, not '" + route + "'");
    // Without --route the value is empty and the lookup falls back to a bolus.
    options.settings.route = routes.value(route, Route::Bolus);
    // An infusion cannot be analysed without its duration, so a missing --duration is an error.
    if (options.settings.route == Route::Infusion) {
        bool ok = false;
        const double duration = parser.value("duration").toDouble(&ok);
        if (!parser.isSet("duration"))
            return usageError(QStringLiteral("--route infusion needs --duration, the duration of the infusion"));
        if (!ok || !std::isfinite(duration) || duration <= 0)
            return usageError("--duration is a positive number, not '" + parser.value("duration") + "'");
        options.settings.infusionDuration = duration;
    } else if (parser.isSet("duration")) {
        return usageError(QStringLiteral("--duration is for --route infusion"));
    }
    const QString auc = parser.value("auc");
    if (parser.isSet("auc") && auc != "linear" && auc != "log-down")
        return usageError("--auc is linear or log-down, not '" + auc + "'");
    // Unset, the value is empty and the method is linear.
    options.settings.aucMethod = auc == "log-down" ? AucMethod::LogDown : AucMethod::Linear;
    if (parser.isSet("lambda-z-points")) {
        bool ok = false;
        const int points = parser.value("lambda-z-points").toInt(&ok);
        // toInt fails on "3.5", and a value below 3 such as "2" is rejected too.
        if (!ok || points < 3)
            return usageError("--lambda-z-points is a whole number of at least 3, not '"
                              + parser.value("lambda-z-points") + "'");
        options.settings.lambdaZPoints = points;
    }
    return {options, {}};
}
