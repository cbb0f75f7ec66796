/*
 * Builds one HTML study report as UTF-8 bytes from a StudyReportInput. studyReportHtml drives the
 * work in page order: the embedded style sheet, headingSection, contents, then a study summary
 * with one modelStudyTable per model and ncaStudyTable when NCA ran, then one subjectSection per
 * subject. Each subject section holds its two inline SVG plots, the model choice, a comparison
 * table and a fit table per model. Columns gathers each quantity's values across subjects for the
 * descriptive statistics. subjectAnchor ties the contents links to the section ids, and figureText
 * formats every number shown.
 */
#include "studyreport/studyreport.h"

#include "studyreport/descriptive.h"
#include "studyreport/pharmacokinetics.h"
#include "studyreport/plots.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <cmath>

namespace zelkora::studyreport {

namespace {

// Each subject section starts a new printed page. Figures take 49 % of the width so that two plots
// stand side by side. Inline SVGs scale to their figure through width 100 % and height auto.
const char* const styleSheet = R"(
@page { size: A4; margin: 14mm; }
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 9.5pt; color: #111;
       max-width: 182mm; margin: 1em auto; line-height: 1.3; }
h1 { font-size: 17pt; margin: 0 0 0.4em; }
h2 { font-size: 13.5pt; margin: 1.2em 0 0.4em; border-bottom: 1px solid #999; }
h3 { font-size: 11pt; margin: 1em 0 0.3em; }
table { border-collapse: collapse; margin: 0.3em 0 0.8em; }
th, td { padding: 1px 6px; border-bottom: 1px solid #ccc; text-align: right; vertical-align: top; }
td.limits, td.unit { white-space: nowrap; }
td.name { font-size: 8pt; color: #333; text-align: left; }
thead th { border-bottom: 1.5px solid #333; }
th.text, td.text { text-align: left; }
table.heading th { text-align: left; font-weight: normal; color: #444; }
table.heading td { text-align: left; }
.plots { display: flex; flex-wrap: wrap; justify-content: space-between; }
figure { margin: 0 0 0.5em; width: 49%; page-break-inside: avoid; break-inside: avoid; }
figure svg { width: 100%; height: auto; display: block; }
figcaption { font-size: 8.5pt; color: #444; }
ol.contents { columns: 5; column-gap: 2em; padding-left: 2.5em; }
section.subject { page-break-before: always; break-before: page; }
p.status, p.choice { margin: 0.3em 0; }
.nca-values { columns: 2; column-gap: 2em; }
.nca-values table { width: 100%; }
a { color: #0050a0; }
@media print { a { color: inherit; text-decoration: none; } }
)";

// Every text taken from the input passes through here once. Labels and cells that are already HTML
// are passed on unescaped, so they are not escaped twice.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// text goes in as it is, so callers escape it first. cls names the style sheet class (unit,
// limits, name, text) or just labels the value.
QString cell(const QString& cls, const QString& text)
{
    return QStringLiteral("<td class=\"%1\">%2</td>").arg(cls, text);
}

// The pointer refers into models and stays valid only while that vector is unchanged. With
// duplicate ids, the first match wins.
const ReportModel* findModel(const QVector<ReportModel>& models, const QString& id)
{
    for (const ReportModel& model : models)
        if (model.id == id)
            return &model;
    return nullptr;
}

// An id with no matching model is shown as the id itself.
QString modelTitle(const QVector<ReportModel>& models, const QString& id)
{
    const ReportModel* model = findModel(models, id);
    return model ? model->title : id;
}

// Only the first character is upper-cased; an empty text comes back empty.
QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The header and the rows of a table of descriptive statistics across subjects.
const QStringList statisticColumns{"n",      "Mean",    "SD",     "CV %", "Geometric mean", "Geometric CV %",
                                   "Median", "Minimum", "Maximum"};

// first and second name the two columns before the statistics.
QString statisticsHeader(const QString& first, const QString& second)
{
    QString html = QStringLiteral("<thead><tr><th class=\"text\">%1</th><th class=\"text\">%2</th>").arg(first, second);
    for (const QString& column : statisticColumns)
        html += QStringLiteral("<th>%1</th>").arg(column);
    return html + QStringLiteral("</tr></thead>");
}

// label and second (the cell of a unit or a name) are HTML.
QString statisticsRow(const QString& key, const QString& label, const QString& second, const QVector<double>& values)
{
    // key is escaped into the data-parameter attribute. label and second go in as given, because
    // the callers have already built them as HTML.
    const Description d = describe(values);
    return QStringLiteral("<tr data-parameter=\"%1\"><th class=\"text\">%2</th>").arg(escaped(key), label) + second
        + cell(QStringLiteral("n"), QString::number(d.n)) + cell(QStringLiteral("mean"), figureText(d.mean))
        + cell(QStringLiteral("sd"), figureText(d.sd)) + cell(QStringLiteral("cv"), figureText(d.cvPercent))
        + cell(QStringLiteral("geometric-mean"), figureText(d.geometricMean))
        + cell(QStringLiteral("geometric-cv"), figureText(d.geometricCvPercent))
        + cell(QStringLiteral("median"), figureText(d.median)) + cell(QStringLiteral("min"), figureText(d.minimum))
        + cell(QStringLiteral("max"), figureText(d.maximum)) + QStringLiteral("</tr>");
}

// A quantity's values across subjects, in the order its rows first appear.
struct Column
{
    QString key;
    QStringList labels; // each subject's, to tell whether they agree
    QString second; // the cell of the unit or the name
    QVector<double> values;
};

// Keeps columns in the order their keys first arrive; the QMap only maps a key to its position.
// Hold a returned reference only until the next new key, because appending can move the columns.
class Columns
{
public:
    // A key not seen before gets an empty column, so every caller can simply append to the result.
    Column& operator[](const QString& key)
    {
        if (!index.contains(key)) {
            index.insert(key, columns.size());
            columns.append(Column{key, {}, {}, {}});
        }
        return columns[index.value(key)];
    }
    const QVector<Column>& all() const { return columns; }

private:
    QMap<QString, int> index;
    QVector<Column> columns;
};

// A parameter with index 0 and symbol "A" gives "P1 = A"; a derived quantity shows its symbol
// alone. The result is HTML.
QString quantityLabel(const NamedQuantity& q)
{
    return q.parameter >= 0 ? QStringLiteral("P%1 = %2").arg(q.parameter + 1).arg(escaped(q.symbol))
                            : escaped(q.symbol);
}

// preferred counts every subject that prefers this model, while fitted counts only this model's
// fits that succeeded. With 12 subjects, 10 fits and 4 preferences the text reads "Fitted for 10
// of 12 subjects; preferred for 4 subjects."
QString modelStudyTable(const StudyReportInput& input, const ReportModel& model)
{
    Columns columns;
    int fitted = 0, preferred = 0;
    for (const SubjectInput& subject : input.subjects) {
        preferred += subject.preferredModel == model.id;
        for (const ModelFit& fit : subject.fits) {
            if (fit.model != model.id || !fit.fitted)
                continue;
            ++fitted;
            for (const NamedQuantity& q : namedQuantities(fit, subject.dose)) {
                // A quantity's values are appended only when present, so a row's n can be below
                // the number of fits.
                Column& column = columns[q.key];
                column.labels << quantityLabel(q);
                // Set anew for each subject, so the last subject's unit cell is the one shown.
                column.second = cell(QStringLiteral("unit"),
                                     escaped(unitText(q.dimension, input.timeUnit, input.concentrationUnit)));
                if (q.value)
                    column.values << *q.value;
            }
        }
    }
    const int subjects = input.subjects.size();
    QString html
        = QStringLiteral("<h3 id=\"study-%1\">%2</h3>").arg(escaped(model.id), escaped(capitalised(model.title)));
    html += QStringLiteral("<p>Fitted for %1 of %2 subjects; preferred for %3.</p>")
                .arg(fitted)
                .arg(subjects)
                .arg(preferred == 1 ? QStringLiteral("1 subject") : QStringLiteral("%1 subjects").arg(preferred));
    // When no fit succeeded there are no columns: the heading and the sentence stand without a
    // table.
    if (columns.all().isEmpty())
        return html;
    html += QStringLiteral("<table class=\"study\" data-model=\"%1\">").arg(escaped(model.id))
        + statisticsHeader(QStringLiteral("Quantity"), QStringLiteral("Unit"));
    for (const Column& column : columns.all()) {
        // A parameter whose symbol differs between subjects is shown by its P name alone.
        const bool agree = column.labels.count(column.labels.first()) == column.labels.size();
        html += statisticsRow(column.key, agree ? column.labels.first() : column.key, column.second, column.values);
    }
    return html + QStringLiteral("</table>");
}

// Rows are keyed by the NCA code. The table and its header are written even when no subject was
// analysed.
QString ncaStudyTable(const StudyReportInput& input)
{
    Columns columns;
    int analysed = 0;
    for (const SubjectInput& subject : input.subjects) {
        if (!subject.nca)
            continue;
        ++analysed;
        for (const NcaValue& value : subject.nca->values) {
            Column& column = columns[value.code];
            // The label and name come from the first subject that reports the code; later subjects
            // only add values.
            if (column.labels.isEmpty()) {
                column.labels << escaped(value.code);
                column.second = cell(QStringLiteral("name"), escaped(value.name));
            }
            if (value.value)
                column.values << *value.value;
        }
    }
    QString html = QStringLiteral("<h3 id=\"study-nca\">Noncompartmental analysis</h3>");
    html += QStringLiteral("<p>Analysed for %1 of %2 subjects; parameters by their CDISC PPTESTCD codes.</p>")
                .arg(analysed)
                .arg(input.subjects.size());
    html += QStringLiteral("<table class=\"study\" data-model=\"nca\">")
        + statisticsHeader(QStringLiteral("Code"), QStringLiteral("Parameter"));
    // Codes that never had a value get no row.
    for (const Column& column : columns.all())
        if (!column.values.isEmpty())
            html += statisticsRow(column.key, column.labels.first(), column.second, column.values);
    return html + QStringLiteral("</table>");
}

// The title shows only the file name, while the Study file row gives the whole path. The row
// lambda escapes both of its cells.
QString headingSection(const StudyReportInput& input)
{
    QString html = QStringLiteral("<header><h1>Study report: %1</h1><table class=\"heading\">")
                       .arg(escaped(QFileInfo(input.studyFile).fileName()));
    const auto row = [](const QString& name, const QString& value) {
        return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(escaped(name), escaped(value));
    };
    html += row(QStringLiteral("Study file"), input.studyFile);
    html += row(QStringLiteral("Date"), input.date);
    html += row(QStringLiteral("Program"), input.programVersion);
    html += row(QStringLiteral("Subjects"), QString::number(input.subjects.size()));
    for (const StudySetting& setting : input.settings)
        html += row(setting.name, setting.value);
    html += row(QStringLiteral("Units"),
                QStringLiteral("time: %1; concentration: %2")
                    .arg(input.timeUnit.isEmpty() ? QStringLiteral("none named") : input.timeUnit,
                         input.concentrationUnit.isEmpty() ? QStringLiteral("none named") : input.concentrationUnit));
    return html + QStringLiteral("</table></header>");
}

// The href values come from subjectAnchor, as do the ids of the subject sections, so the links
// always match their targets.
QString contents(const StudyReportInput& input)
{
    QString html
        = QStringLiteral("<nav><h2>Contents</h2><p><a href=\"#study\">Study summary</a></p><ol class=\"contents\">");
    for (int i = 0; i < input.subjects.size(); ++i)
        html
            += QStringLiteral("<li><a href=\"#%1\">%2</a></li>").arg(subjectAnchor(i), escaped(input.subjects[i].name));
    return html + QStringLiteral("</ol></nav>");
}

QString fitTable(const ModelFit& fit, const SubjectInput& subject, const StudyReportInput& input)
{
    QString html
        = QStringLiteral(
              "<table class=\"fit\" data-model=\"%1\"><thead><tr><th class=\"text\">Quantity</th>"
              "<th class=\"text\">Meaning</th><th class=\"text\">Unit</th><th>Estimate</th><th>SE</th><th>CV %</th>"
              "<th>95 % limits</th></tr></thead>")
              .arg(escaped(fit.model));
    for (const NamedQuantity& q : namedQuantities(fit, subject.dose)) {
        const QString unit = unitText(q.dimension, input.timeUnit, input.concentrationUnit);
        // Limits are shown only when both ends exist; otherwise figureText of an empty Figure
        // gives the dash.
        const QString limits = q.lower95 && q.upper95
            ? QStringLiteral("%1 to %2").arg(figureText(q.lower95), figureText(q.upper95))
            : figureText({});
        html += QStringLiteral("<tr data-quantity=\"%1\"><th class=\"text\">%2</th>")
                    .arg(escaped(q.key), quantityLabel(q))
            + cell(QStringLiteral("text"), escaped(q.meaning)) + cell(QStringLiteral("unit"), escaped(unit))
            + cell(QStringLiteral("estimate"), figureText(q.value))
            + cell(QStringLiteral("se"), figureText(q.standardError))
            + cell(QStringLiteral("cv"), figureText(q.cvPercent)) + cell(QStringLiteral("limits"), limits)
            + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// The models side by side by their fit measures, with the F test of each against the one before.
QString comparisonTable(const SubjectInput& subject, const StudyReportInput& input)
{
    // Only fitted models appear, in the subject's fit order, each with the F test p value its fit
    // carries.
    QString html = QStringLiteral("<table class=\"comparison\"><thead><tr><th class=\"text\">Model</th><th>RSS</th>"
                                  "<th>AIC</th><th>AICc</th><th>BIC</th><th>F test p</th></tr></thead>");
    for (const ModelFit& fit : subject.fits) {
        if (!fit.fitted)
            continue;
        html += QStringLiteral("<tr><th class=\"text\">%1</th>")
                    .arg(escaped(capitalised(modelTitle(input.models, fit.model))))
            + cell(QStringLiteral("rss"), figureText(fit.rss)) + cell(QStringLiteral("aic"), figureText(fit.aic))
            + cell(QStringLiteral("aicc"), figureText(fit.aicc)) + cell(QStringLiteral("bic"), figureText(fit.bic))
            + cell(QStringLiteral("f-p"), figureText(fit.fTest.p)) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// The result is HTML (it may hold a strong tag) or empty, in which case no paragraph is written.
// Empty comes back when there are no fits, or when there is exactly one fit that succeeded, since
// nothing was chosen among models.
QString choiceText(const SubjectInput& subject, const StudyReportInput& input)
{
    int fitted = 0;
    for (const ModelFit& fit : subject.fits)
        fitted += fit.fitted;
    // The reason names its choice first ("two compartments: AIC ..."): only the why follows
    // the name here.
    const QString why = subject.preferredReason.section(QStringLiteral(": "), 1);
    if (!subject.preferredModel.isEmpty()) {
        QString text = QStringLiteral("Model chosen: <strong>%1</strong>")
                           .arg(escaped(modelTitle(input.models, subject.preferredModel)));
        if (!why.isEmpty())
            text += QStringLiteral(": ") + escaped(why);
        return text + QLatin1Char('.');
    }
    if (!why.isEmpty())
        return QStringLiteral("No model chosen: %1.").arg(escaped(why));
    if (subject.fits.isEmpty())
        return QString();
    if (fitted == 0)
        return QStringLiteral("No model could be fitted.");
    if (subject.fits.size() == 1)
        return QString();
    // Reached only with several fits and one success; the loop always finds that one and names it.
    if (fitted == 1)
        for (const ModelFit& fit : subject.fits)
            if (fit.fitted)
                return QStringLiteral("Only the model of %1 could be fitted.")
                    .arg(escaped(modelTitle(input.models, fit.model)));
    return QStringLiteral("No model chosen.");
}

// Only present values get a row; the escaped code fills both the data attribute and the header
// through the repeated %1.
QString ncaSubjectTable(const NcaSubject& nca)
{
    QString html = QStringLiteral("<p class=\"status\">Status: %1. Method: %2.</p>")
                       .arg(escaped(nca.status), escaped(nca.method));
    html += QStringLiteral("<div class=\"nca-values\"><table class=\"nca\">");
    for (const NcaValue& value : nca.values)
        if (value.value)
            html += QStringLiteral("<tr data-parameter=\"%1\"><th class=\"text\">%1</th>").arg(escaped(value.code))
                + cell(QStringLiteral("name"), escaped(value.name))
                + cell(QStringLiteral("value"), figureText(value.value)) + QStringLiteral("</tr>");
    return html + QStringLiteral("</table></div>");
}

QString subjectSection(int index, const StudyReportInput& input, const PlotUnits& units)
{
    const SubjectInput& subject = input.subjects[index];
    QString html = QStringLiteral("<section class=\"subject\" id=\"%1\"><h2>Subject %2</h2>")
                       .arg(subjectAnchor(index), escaped(subject.name));
    int notShown = 0;
    // Counts the same values the concentration plot drops, those not above 0, so the caption
    // matches what the plot leaves out.
    for (double c : subject.concentrations)
        notShown += !(c > 0);
    QString caption = QStringLiteral("Measured concentrations and fitted curves on a logarithmic axis");
    if (subject.nca && subject.nca->lambdaZ)
        caption += QStringLiteral(", with the points and the line of λz");
    caption += QLatin1Char('.');
    if (notShown > 0)
        caption += notShown == 1 ? QStringLiteral(" 1 concentration of 0 is not shown.")
                                 : QStringLiteral(" %1 concentrations of 0 are not shown.").arg(notShown);
    html += QStringLiteral("<div class=\"plots\"><figure class=\"concentrations\">")
        + QString::fromUtf8(concentrationPlotSvg(subject, input.models, units))
        + QStringLiteral("<figcaption>%1</figcaption></figure>").arg(escaped(caption));
    html += QStringLiteral("<figure class=\"residuals\">")
        + QString::fromUtf8(residualPlotSvg(subject, input.models, units))
        + QStringLiteral("<figcaption>Residuals (measured − fitted) of each model against time.</figcaption>"
                         "</figure></div>");
    const QString choice = choiceText(subject, input);
    if (!choice.isEmpty())
        html += QStringLiteral("<p class=\"choice\">%1</p>").arg(choice);
    // The comparison table is shown only when at least two models fitted. Every fit still gets its
    // heading and status line, but a fit table only if it succeeded.
    int fitted = 0;
    for (const ModelFit& fit : subject.fits)
        fitted += fit.fitted;
    if (fitted > 1)
        html += comparisonTable(subject, input);
    for (const ModelFit& fit : subject.fits) {
        html += QStringLiteral("<h3>%1</h3><p class=\"status\">%2")
                    .arg(escaped(capitalised(modelTitle(input.models, fit.model))), escaped(fit.status));
        if (!fit.reportLink.isEmpty())
            html += QStringLiteral(" <a class=\"desktop-report\" href=\"%1\">Desktop report</a>")
                        .arg(escaped(fit.reportLink));
        html += QStringLiteral("</p>");
        if (fit.fitted)
            html += fitTable(fit, subject, input);
    }
    if (subject.nca)
        html += QStringLiteral("<h3>Noncompartmental analysis</h3>") + ncaSubjectTable(*subject.nca);
    return html + QStringLiteral("</section>\n");
}

} // namespace

// The anchors are 1-based: index 0 gives "subject-1".
QString subjectAnchor(int subjectIndex)
{
    return QStringLiteral("subject-%1").arg(subjectIndex + 1);
}

// Missing, infinite and NaN values all show as an em dash. Finite values use 4 significant digits:
// 12345.6 gives "1.235e+04" and -0.5 gives "−0.5".
QString figureText(Figure value)
{
    if (!value || !std::isfinite(*value))
        return QStringLiteral("—");
    QString text = QString::number(*value, 'g', 4);
    // Only a leading hyphen becomes the minus sign U+2212, so an exponent such as "1.2e-05" keeps
    // its hyphen.
    if (text.startsWith(QLatin1Char('-')))
        text.replace(0, 1, QChar(0x2212));
    return text;
}

// The subject sections draw Qwt plots, so a QApplication must exist before this is called. The
// bytes are UTF-8, which matches the meta charset in the head.
QByteArray studyReportHtml(const StudyReportInput& input)
{
    const PlotUnits units{input.timeUnit, input.concentrationUnit};
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                           "<title>Study report: %1</title><style>%2</style></head><body>\n")
                .arg(escaped(QFileInfo(input.studyFile).fileName()), QString::fromUtf8(styleSheet));
    html += headingSection(input) + contents(input);
    html += QStringLiteral("<section id=\"study\"><h2>Study summary</h2>");
    for (const ReportModel& model : input.models)
        html += modelStudyTable(input, model);
    // The NCA summary depends on ncaRan, not on whether any subject has NCA values. If NCA ran but
    // no subject was analysed, the table still appears, with a header only.
    if (input.ncaRan)
        html += ncaStudyTable(input);
    html += QStringLiteral("</section>\n");
    for (int i = 0; i < input.subjects.size(); ++i)
        html += subjectSection(i, input, units);
    html += QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

} // namespace zelkora::studyreport
