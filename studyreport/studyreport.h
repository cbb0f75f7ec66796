#pragma once

#include "studyreport/studyreportinput.h"

#include <QByteArray>
#include <QString>

namespace zelkora::studyreport {

// The study report: one self-contained UTF-8 HTML page (plots inline as SVG, no script, no
// file or address it loads) with the heading, a table of contents, the study tables per model
// and for the noncompartmental analysis, and a section per subject with its plots, fits and
// analysis. It draws plots, so it needs a QApplication (see plots.h).
QByteArray studyReportHtml(const StudyReportInput& input);

// The id of a subject's section in the page ("subject-1" for the first), which the contents link to.
QString subjectAnchor(int subjectIndex);

// A number as the report shows it: 4 significant digits, a minus sign for negatives, and "—"
// for an empty figure.
QString figureText(Figure value);

} // namespace zelkora::studyreport
