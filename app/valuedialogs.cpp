/*
 * Asks in a modal dialog for the dose or for the four parameters P1 to P4, and hands what was
 * entered to the fitter. askStoredValues fills its fields from the settings store and waits for
 * the dialog to close. It then stores and returns every field's value in the order given, and the
 * callers read the results by those positions.
 */
#include "app/mainwindow.h"
#include "app/storedsettings.h"
#include "fitting/curvefitter.h"

#include <QDialog>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <vector>

namespace {

enum class LabelPlacement { Above, Beside };

struct StoredValue
{
    QString key;
    // Source text, translated when the label is made; QT_TR_NOOP at the call marks it for
    // extraction.
    const char* label;
};

// Runs a modal dialog with one field per stored value, filled from the settings store, and
// returns the fields' values (0 for text that is not a number) once it is closed, however
// it is closed. The values are stored under their keys too.
QVector<double> askStoredValues(const QVector<StoredValue>& values, LabelPlacement placement)
{
    QStringList keys;
    for (const StoredValue& value : values)
        keys.append(value.key);

    QDialog dialog;
    dialog.setModal(true);
    std::vector<QLineEdit*> fields;
    for (int i = 0; i < keys.size(); ++i)
        fields.push_back(new QLineEdit(&dialog));

    // Shown with six significant digits: a stored 0.123456789 reads 0.123457, and closing without
    // changes stores the rounded value.
    for (int i = 0; i < keys.size(); ++i)
        if (const std::optional<double> stored = storedNumber(keys[i]))
            fields[i]->setText(QString::number(*stored, 'g', 6));

    auto* layout = new QGridLayout;
    auto* acceptButton = new QPushButton(MainWindow::tr("Accept"));
    for (int i = 0; i < keys.size(); ++i) {
        auto* label = new QLabel(MainWindow::tr(values[i].label));
        if (placement == LabelPlacement::Above) {
            layout->addWidget(label, 2 * i, 0);
            layout->addWidget(fields[i], 2 * i + 1, 0);
        } else {
            layout->addWidget(label, i, 0);
            layout->addWidget(fields[i], i, 1);
        }
    }
    // The row after the last label and field: row 2 for one value above its field, row 4 for four
    // values beside theirs.
    layout->addWidget(acceptButton, placement == LabelPlacement::Above ? 2 * keys.size() : keys.size(), 0);
    dialog.setLayout(layout);

    for (QLineEdit* field : fields)
        field->setValidator(new QDoubleValidator(-99999999999.0, 99999999999.0, 8, field));
    // Accept only closes the dialog; the window's close button or Escape end exec() just the same,
    // and the result is never checked.
    QObject::connect(acceptButton, &QPushButton::clicked, &dialog, &QDialog::close);

    dialog.exec();

    QVector<double> entered;
    for (QLineEdit* field : fields)
        entered.append(field->text().toDouble());
    // A field left empty or holding text that does not parse yields 0, which replaces the stored
    // number.
    for (int i = 0; i < keys.size(); ++i)
        storeNumber(keys[i], fields[i]->text().toDouble());
    return entered;
}

} // namespace

void MainWindow::onDoseSet()
{
    const QVector<double> values = askStoredValues({{doseSettingsKey, QT_TR_NOOP("Dose")}}, LabelPlacement::Above);
    curveFitter->setDose(values[0]);
}

void MainWindow::onParameters()
{
    const QVector<double> values = askStoredValues({{QStringLiteral("P1"), "P1"},
                                                    {QStringLiteral("P2"), "P2"},
                                                    {QStringLiteral("P3"), "P3"},
                                                    {QStringLiteral("P4"), "P4"}},
                                                   LabelPlacement::Beside);
    curveFitter->setP1(values[0]);
    curveFitter->setP2(values[1]);
    curveFitter->setP3(values[2]);
    curveFitter->setP4(values[3]);
}
