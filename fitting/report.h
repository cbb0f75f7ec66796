#pragma once

#include <QString>

// A report as the programs show it: the HTML document of a fit, or a one-line message.
struct Report
{
    QString text;
    bool isDocument = false;
};

// The report as plain text, for programs that take no HTML: each table of the document a
// block of lines, one per row, its cells separated by tabs (as a spreadsheet copies them),
// a blank line between tables; a message as it is.
QString reportPlainText(const Report& report);
