#pragma once

#include <QObject>
#include <QString>

class QTableWidget;

// One Open command: asks for a CSV file and its delimiter, and builds a table of its lines.
class ImportExport : public QObject
{
    Q_OBJECT
public:
    explicit ImportExport(QObject* parent);

    // A new table without a parent, or null when the dialog was cancelled or the file cannot
    // be read, is not a regular file or is over the import budget (the user is told why).
    QTableWidget* importCsv();
    // The chosen path after its last "/".
    QString shortFileName() const;

    // The text a delimiter item stands for: the blank for "' '", the tab for "\t".
    static QString delimiterFor(const QString& itemText);

private:
    // Tells the user why the file is not imported; returns null.
    QTableWidget* refuse(const QString& message);
    // Runs the options dialog; sets firstRowAsHeader and returns the chosen item's text.
    QString askCsvOptions();

    bool firstRowAsHeader = false;
    QString fileName;
};
