/*
 * Runs the Open command. It asks for a path, checks that the file is a regular file within the
 * byte budget, asks for the delimiter and the header option, reads the file, checks the read, and
 * counts the cells against the cell budget before building the table. After each new measure
 * (size, bytes read, cell count), importRefusal judges all measures gathered so far. Any refusal
 * shows a warning and returns null. fileName and firstRowAsHeader are member state that each run
 * sets again.
 */
#include "sheet/importexport.h"

#include "csv/csvreader.h"
#include "sheet/busycursor.h"
#include "sheet/csvtable.h"
#include "sheet/filedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

ImportExport::ImportExport(QObject* parent)
    : QObject(parent)
{}

QString ImportExport::delimiterFor(const QString& itemText)
{
    // The combo box shows the blank as "' '" and the tab as "\t"; the other items, "," and ";",
    // already are the delimiter.
    if (itemText == QLatin1String("' '"))
        return QStringLiteral(" ");
    if (itemText == QLatin1String("\\t"))
        return QStringLiteral("\t");
    return itemText;
}

QTableWidget* ImportExport::importCsv()
{
    // Reset so that a run cancelled before the options dialog does not keep the previous run's
    // header choice.
    firstRowAsHeader = false;
    fileName = FileDialog::getOpenFileName(tr("Open File"), QDir::homePath(), QStringLiteral("csv File (*.csv)"));
    if (fileName.isEmpty())
        return nullptr;

    const QString shownName = QDir::toNativeSeparators(fileName);
    // Only a regular file has an end: a named pipe or a device would block or never stop.
    const QFileInfo info(fileName);
    // A missing path passes this check and fails at open with QFile's error text.
    if (info.exists() && !info.isFile())
        return refuse(tr("Cannot open %1: it is not a regular file").arg(shownName));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(tr("Cannot open %1: %2").arg(shownName, file.errorString()));
    ImportMeasures measured;
    measured.fileBytes = file.size();
    // The lambda captures measured and file by reference, so each call judges the measures as they
    // stand at that moment. Sizes are shown in whole MB by integer division: 5,500,000 bytes shows
    // as 5.
    const auto refusal = [&]() -> QString {
        switch (importRefusal(measured)) {
        case ImportRefusal::None:
            break;
        case ImportRefusal::FileTooLarge:
            return tr("Cannot open %1: the file holds %2 MB, more than the %3 MB one import may read")
                .arg(shownName)
                .arg(measured.fileBytes / (1024 * 1024))
                .arg(maximumImportBytes / (1024 * 1024));
        case ImportRefusal::ReadMismatch:
            // When the device reports no error, the message gives the counts instead, for example
            // "4096 bytes read of 8192".
            return tr("Cannot read %1: %2")
                .arg(shownName,
                     file.error() != QFileDevice::NoError
                         ? file.errorString()
                         : tr("%1 bytes read of %2").arg(*measured.bytesRead).arg(measured.fileBytes));
        case ImportRefusal::TooManyCells:
            return tr("Cannot open %1: the file holds %2 cells (%3 MB), more than the %4 cells one import may hold")
                .arg(shownName)
                .arg(*measured.cells)
                .arg(measured.fileBytes / (1024 * 1024))
                .arg(maximumImportCells);
        }
        return QString();
    };
    if (const QString why = refusal(); !why.isEmpty())
        return refuse(why);

    // The dialog runs only after the size check, so a file over the budget is refused before the
    // user is asked anything.
    const QString delimiter = delimiterFor(askCsvOptions());
    const QByteArray contents = file.read(measured.fileBytes + 1); // one byte more shows a file that grew
    measured.bytesRead = contents.size();
    if (const QString why = refusal(); !why.isEmpty())
        return refuse(why);
    file.close();
    // The cell count needs the chosen delimiter and header option, so it can only run after the
    // dialog.
    measured.cells = csvCellCount(contents, delimiter, firstRowAsHeader);
    if (const QString why = refusal(); !why.isEmpty())
        return refuse(why);
    // The busy cursor stays until the function returns, which covers building the table.
    const BusyCursor busy;
    return tableFromCsv(contents, delimiter, firstRowAsHeader);
}

QTableWidget* ImportExport::refuse(const QString& message)
{
    // qobject_cast gives null when the parent is not a widget, and the warning then has no parent
    // window.
    QMessageBox::warning(qobject_cast<QWidget*>(parent()), tr("Open File"), message);
    return nullptr;
}

QString ImportExport::askCsvOptions()
{
    // A dialog of its own for each run: its widgets go with it, by Qt's parent ownership.
    QDialog dialog;
    auto* delimiterBox = new QComboBox;
    auto* headerBox = new QCheckBox(tr("First Row as Header"));
    auto* acceptButton = new QPushButton(tr("Accept"));
    auto* label = new QLabel(tr("Choose a csv delimiter"));
    auto* layout = new QGridLayout(&dialog);
    delimiterBox->addItems({QStringLiteral(","), QStringLiteral(";"), QStringLiteral("' '"), QStringLiteral("\\t")});

    layout->addWidget(label, 0, 0);
    layout->addWidget(delimiterBox, 0, 1);
    layout->addWidget(headerBox, 1, 0);
    layout->addWidget(acceptButton, 2, 0);
    // Accept only closes the dialog. Closing it from the window frame also ends exec, and the
    // choices are read either way.
    connect(acceptButton, &QPushButton::pressed, &dialog, &QDialog::close, Qt::DirectConnection);

    dialog.exec();

    firstRowAsHeader = headerBox->isChecked();
    return delimiterBox->currentText();
}

QString ImportExport::shortFileName() const
{
    // Splits on "/" only, the separator Qt uses in paths on every platform: "/data/run1.csv" gives
    // "run1.csv".
    return fileName.split(QLatin1Char('/'), Qt::KeepEmptyParts, Qt::CaseSensitive).last();
}
