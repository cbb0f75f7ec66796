// zelkora-batch: fits every subject of a study with the desktop program's engine and writes a
// summary with the precision of each parameter and a model choice.
#include "curvefitter.h"
#include "estimates.h"
#include "statistics.h"
#include "study.h"
#include "summary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

// Exit statuses, as --help states them.
enum ExitStatus { Success = 0, UsageOrInputError = 2, FitModuleUnavailable = 3 };

const char* const helpText = R"(Fits every subject of a study with one or both compartment models and writes a
summary (CSV, one row per subject and model) with standard errors, 95 % limits,
AIC, AICc, BIC, half-lives, AUC and, with both models, the F test of two against
one compartment.

FILE.csv has a header line. Long format: columns subject (or id), time and conc
(or concentration), in any order; or two columns, time and concentration, of one
subject. Rows with an empty time or concentration are skipped; any other cell
that is not a number stops the run.

Exit status: 0 when every fit ran (a fit that ends in a message is a row with
that message), 2 for a usage or input error, 3 when the fit module cannot be
loaded.)";

struct Options
{
    QString file;
    QString delimiter;
    bool one = true;
    bool two = true;
    Figure dose;
    QVector<double> start{1.0, 0.1, 1.0, 0.1};
    QString reports;
    QString output;
};

[[noreturn]] void usageError(const QString& message)
{
    std::fprintf(stderr, "zelkora-batch: %s\n", qPrintable(message));
    std::exit(UsageOrInputError);
}

Options parseOptions(const QCoreApplication& application)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(helpText));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("FILE.csv", "The study.");
    parser.addOptions({
        {"model", "Fit one, two or both models (default both).", "one|two|both", "both"},
        {"dose", "The administered dose, for the clearance (default: none).", "D"},
        {"start", "Start of the two-compartment fit (default 1,0.1,1,0.1).", "P1,P2,P3,P4"},
        {"delimiter", "Field delimiter: comma, semicolon or tab (default: detected).", "D"},
        {"reports", "Also write each subject's HTML report per model into DIR.", "DIR"},
        {"output", "Write the summary to FILE (default: standard output).", "FILE"},
    });
    if (!parser.parse(application.arguments()))
        usageError(parser.errorText());
    if (parser.isSet("help")) {
        std::printf("%s", qPrintable(parser.helpText()));
        std::exit(Success);
    }
    if (parser.isSet("version")) {
        std::printf("zelkora-batch %s\n", qPrintable(QCoreApplication::applicationVersion()));
        std::exit(Success);
    }
    Options options;
    if (parser.positionalArguments().size() != 1)
        usageError("expected one study file (see --help)");
    options.file = parser.positionalArguments().first();
    const QString model = parser.value("model");
    if (model != "one" && model != "two" && model != "both")
        usageError("--model is one, two or both, not '" + model + "'");
    options.one = model != "two";
    options.two = model != "one";
    if (parser.isSet("dose")) {
        bool ok = false;
        options.dose = parser.value("dose").toDouble(&ok);
        if (!ok)
            usageError("--dose is a number, not '" + parser.value("dose") + "'");
    }
    if (parser.isSet("start")) {
        const QStringList values = parser.value("start").split(',');
        options.start.clear();
        for (const QString& value : values) {
            bool ok = false;
            options.start << value.trimmed().toDouble(&ok);
            if (!ok)
                options.start.clear();
        }
        if (options.start.size() != 4)
            usageError("--start takes four numbers P1,P2,P3,P4, not '" + parser.value("start") + "'");
    }
    if (parser.isSet("delimiter")) {
        const QString given = parser.value("delimiter");
        const QMap<QString, QString> known{{",", ","},   {"comma", ","}, {";", ";"},   {"semicolon", ";"},
                                           {"\t", "\t"}, {"\\t", "\t"},  {"tab", "\t"}};
        if (!known.contains(given))
            usageError("--delimiter is comma, semicolon or tab, not '" + given + "'");
        options.delimiter = known.value(given);
    }
    options.reports = parser.value("reports");
    options.output = parser.value("output");
    return options;
}

// A subject's name as part of a file name.
QString fileNamePart(const QString& subject)
{
    QString safe;
    for (const QChar c : subject)
        safe += c.isLetterOrNumber() || c == '-' || c == '.' ? c : QChar('_');
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

void showProgress(int done, int total)
{
    const int width = 40;
    const int filled = width * done / total;
    std::fprintf(stderr, "\r[%s%s] %d/%d", QByteArray(filled, '#').constData(),
                 QByteArray(width - filled, ' ').constData(), done, total);
    if (done == total)
        std::fprintf(stderr, "\n");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelkora-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELKORA_VERSION));
    const Options options = parseOptions(application);

    const StudyReading study = readStudy(options.file, options.delimiter);
    if (!study.error.isEmpty())
        usageError(study.error);
    if (!options.reports.isEmpty() && !QDir().mkpath(options.reports))
        usageError("cannot make the reports folder " + options.reports);

    QFile outputFile;
    if (options.output.isEmpty()) {
        if (!outputFile.open(stdout, QIODevice::WriteOnly))
            usageError("cannot write to standard output");
    } else {
        outputFile.setFileName(options.output);
        if (!outputFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            usageError("cannot write " + options.output + ": " + outputFile.errorString());
    }

    CurveFitter fitter;
    const QString unavailable = fitter.pythonInterpreter().loadModule(QStringLiteral("."), QStringLiteral("fit"));
    if (!unavailable.isEmpty()) {
        std::fprintf(stderr, "zelkora-batch: %s\n", qPrintable(unavailable));
        return FitModuleUnavailable;
    }
    fitter.setDose(options.dose.value_or(-1.0)); // -1: no dose, as the desktop program without one
    fitter.setP1(options.start[0]);
    fitter.setP2(options.start[1]);
    fitter.setP3(options.start[2]);
    fitter.setP4(options.start[3]);

    QTextStream out(&outputFile);
    out.setCodec("UTF-8");
    out << summaryHeader() << '\n';
    const bool progress = isatty(STDERR_FILENO) && study.subjects.size() > 5;
    int done = 0;
    for (const Subject& subject : study.subjects) {
        fitter.setSamples(subject.times, subject.concentrations);
        const auto fitRow = [&](const QString& model, QString report, int parameterCount) {
            SummaryRow row{subject.name, model, static_cast<int>(subject.times.size()), report, {}, {}, {}};
            if (!options.reports.isEmpty()) {
                QFile file(QDir(options.reports).filePath(fileNamePart(subject.name) + '_' + model + ".html"));
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(report.toUtf8()) < 0)
                    usageError("cannot write " + file.fileName() + ": " + file.errorString());
            }
            if (report.startsWith(QLatin1String("<!DOCTYPE")) && fitter.fittedParameters().size() == parameterCount) {
                row.statistics
                    = fitStatistics(fitter.fittedParameters(), subject.times, subject.concentrations, options.dose);
                row.status = row.statistics->precisionProblem.isEmpty()
                    ? QStringLiteral("ok")
                    : QStringLiteral("ok; ") + row.statistics->precisionProblem;
            }
            return row;
        };
        std::optional<SummaryRow> one, two;
        if (options.one)
            one = fitRow(QStringLiteral("one_compartment"), fitter.oneCompartmentReport(), 2);
        if (options.two) {
            two = fitRow(QStringLiteral("two_compartment"), fitter.twoCompartmentReport(), 4);
            if (one && one->statistics && two->statistics) {
                two->fTest = extraSumOfSquaresTest(*one->statistics, *two->statistics);
                const Figure a = one->statistics->aicc, b = two->statistics->aicc;
                if (a && b)
                    two->preferred = *b < *a ? two->model : one->model;
            }
        }
        for (const std::optional<SummaryRow>& row : {one, two})
            if (row)
                out << summaryLine(*row) << '\n';
        if (progress)
            showProgress(++done, study.subjects.size());
    }
    out.flush();
    if (outputFile.error() != QFileDevice::NoError)
        usageError("cannot write the summary: " + outputFile.errorString());
    return Success;
}
