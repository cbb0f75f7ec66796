#pragma once

#include <QVariant>
#include <QVector>

class QString;
class QTableWidget;

// Whether a cell's text is a number to the fits: QString::toDouble reads it. A filled cell
// whose text it does not read still counts, as the value 0.
bool readsAsNumber(const QString& cellText);

// Removes, from both lists together, every row in which either entry is invalid; the
// remaining rows keep their order.
void dropIncompletePairs(QVector<QVariant>& times, QVector<QVariant>& concentrations);
QVector<double> asDoubleVector(QVector<QVariant> values);

// The samples of a table: its complete (time, concentration) rows, in row order.
struct Samples
{
    QVector<double> times;
    QVector<double> concentrations;
    bool isEmpty() const { return times.isEmpty(); }
};

// Reads column 0 as times and column 1 as concentrations (columnValues), keeping the rows
// in which both cells hold text (dropIncompletePairs); a null table has no samples.
Samples readSamples(const QTableWidget* table);
