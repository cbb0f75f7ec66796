#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One subject's samples, in file order.
struct Subject
{
    QString name;
    QVector<double> times;
    QVector<double> concentrations;
};

// What reading a study file gave: its subjects in order of first appearance, or the error
// (file, line and column where they apply) that stops the run.
struct StudyReading
{
    QVector<Subject> subjects;
    QString error;
};

// Reads a delimited study file with a header line: long format (columns subject or id, time,
// conc or concentration, matched without regard to case, in any order, others ignored) or two
// columns (time, concentration) for one subject. delimiter is ',', ';' or '\t', or empty to
// detect it from the header. A row whose time or concentration is empty is skipped; a cell
// that is not a number is an error.
StudyReading readStudy(const QString& path, const QString& delimiter);
