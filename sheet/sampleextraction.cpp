#include "sheet/sampleextraction.h"

#include "sheet/spreadsheetwidget.h"

bool readsAsNumber(const QString& cellText)
{
    bool number = false;
    // Only the ok flag matters. Empty text also fails to read, and isMarked excludes empty text
    // separately.
    cellText.toDouble(&number);
    return number;
}

void dropIncompletePairs(QVector<QVariant>& times, QVector<QVariant>& concentrations)
{
    // One compacting pass: removing rows one at a time is quadratic on long imports.
    int kept = 0;
    // The loop runs over the length of times. kept never exceeds i, so each write goes to a slot
    // already read: with validity T, F, T, rows 0 and 2 move to slots 0 and 1, and both lists are
    // resized to 2.
    for (int i = 0; i < times.size(); ++i) {
        if (times[i].isValid() && concentrations[i].isValid()) {
            times[kept] = times[i];
            concentrations[kept] = concentrations[i];
            ++kept;
        }
    }
    times.resize(kept);
    concentrations.resize(kept);
}

QVector<double> asDoubleVector(QVector<QVariant> values)
{
    QVector<double> result;
    result.reserve(values.size());
    for (const QVariant& value : values)
        result.append(value.toDouble());
    return result;
}

Samples readSamples(const QTableWidget* table)
{
    // A null table gives empty Samples, for which isEmpty is true.
    if (!table)
        return {};
    QVector<QVariant> times = SpreadSheetWidget::columnValues(table, 0);
    QVector<QVariant> concentrations = SpreadSheetWidget::columnValues(table, 1);
    dropIncompletePairs(times, concentrations);
    return {asDoubleVector(times), asDoubleVector(concentrations)};
}
