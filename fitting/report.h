#pragma once

#include <QString>

// A report as the programs show it: the HTML document of a fit, or a one-line message.
struct Report
{
    QString text;
    bool isDocument = false;
};
