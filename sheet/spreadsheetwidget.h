#pragma once

#include <QStringList>
#include <QTableWidget>
#include <QVariant>
#include <QVector>
#include <functional>

// The editable grid of samples (time in column 0, concentration in column 1), with a copy
// and paste buffer of its own that never touches the system clipboard.
class SpreadSheetWidget : public QTableWidget
{
    Q_OBJECT
public:
    // A grid with an empty item in every cell.
    SpreadSheetWidget(const int& rows, const int& columns, QWidget* parent);
    explicit SpreadSheetWidget(QWidget* parent);

    void appendRow();
    const QVector<QStringList>& copiedCells() const { return copyBuffer; }

    // One entry per row of the table: invalid for an empty cell (text of length 0, or no
    // item), otherwise the cell's text read as a number (QString::toDouble, 0 for text that
    // is not a number).
    static QVector<QVariant> columnValues(const QTableWidget* table, int column);

signals:
    // A paste was refused because more than one range is selected.
    void sPaste();
    void sKeyEnter(int, int);

public slots:
    void onDelete();
    // Places the copied block with its top-left cell at the selection's top-left cell,
    // dropping what falls outside the grid.
    void onPaste();
    void onCut();
    void onCopy();
    void onMultipleSelectionPaste();

private:
    int selectionTopRow();
    int selectionLeftColumn();

    QVector<QStringList> copyBuffer;
};

// Binds the platform's copy, cut, paste and delete keys to the table's editing while the table
// itself has the focus (an open cell editor keeps its own keys): the sheet's slots, or the same
// editing on an imported table, with the system clipboard as well (sheetclipboard.h); and makes
// a refused paste tell the user why. What a paste has to say about the text it took (a header
// line left out, decimal commas read) goes to showNote.
void bindEditingKeys(QTableWidget* table, const std::function<void(const QString&)>& showNote = {});

// The box that tells the user a paste into more than one selected range is refused.
void showMultipleSelectionWarning(QWidget* parent);

// Commits the text of a cell editor that is still open on the table and closes it, so that
// what the table holds is what it shows.
void commitOpenEditor(QTableWidget* table);
