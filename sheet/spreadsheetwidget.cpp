#include "sheet/spreadsheetwidget.h"

#include "sheet/sheetclipboard.h"

#include <QMessageBox>
#include <QShortcut>
#include <algorithm>
#include <functional>

SpreadSheetWidget::SpreadSheetWidget(const int& rows, const int& columns, QWidget* parent)
    : QTableWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnCount(columns);
    for (int i = 0; i < rows; ++i)
        appendRow();
}

SpreadSheetWidget::SpreadSheetWidget(QWidget* parent)
    : QTableWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void SpreadSheetWidget::appendRow()
{
    const int row = rowCount();
    setRowCount(row + 1);
    for (int column = 0; column < columnCount(); ++column)
        setItem(row, column, new QTableWidgetItem());
}

QVector<QVariant> SpreadSheetWidget::columnValues(const QTableWidget* table, int column)
{
    QVector<QVariant> values;
    const int rows = table->rowCount();
    values.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const QTableWidgetItem* item = table->item(row, column);
        const QString text = item ? item->data(Qt::DisplayRole).toString() : QString();
        values.append(text.isEmpty() ? QVariant() : QVariant(text.toDouble()));
    }
    return values;
}

int SpreadSheetWidget::selectionTopRow()
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    return ranges.size() > 1 ? -1 : ranges.first().topRow();
}

int SpreadSheetWidget::selectionLeftColumn()
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    return ranges.size() > 1 ? -1 : ranges.first().leftColumn();
}

void SpreadSheetWidget::onCopy()
{
    copyBuffer.clear();
    QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    std::sort(indexes.begin(), indexes.end());
    QStringList row;
    for (int i = 0; i < indexes.size(); ++i) {
        row.append(model()->data(indexes[i], Qt::DisplayRole).toString());
        if (i + 1 < indexes.size() && indexes[i + 1].row() != indexes[i].row()) {
            copyBuffer.append(row);
            row.clear();
        }
    }
    copyBuffer.append(row);
}

void SpreadSheetWidget::onCut()
{
    onCopy();
    onDelete();
}

void SpreadSheetWidget::onDelete()
{
    for (QTableWidgetItem* item : selectedItems())
        item->setData(Qt::DisplayRole, QString());
}

void SpreadSheetWidget::onPaste()
{
    if (selectedRanges().isEmpty())
        return;
    const int top = selectionTopRow();
    if (top == -1) {
        emit sPaste();
        return;
    }
    const int left = selectionLeftColumn();
    for (int k = 0; k < copyBuffer.size() && top + k < rowCount(); ++k) {
        const QStringList& texts = copyBuffer[k];
        for (int j = 0; j < texts.size() && left + j < columnCount(); ++j)
            setItem(top + k, left + j, new QTableWidgetItem(texts[j]));
    }
}

void SpreadSheetWidget::onMultipleSelectionPaste()
{
    auto* box = new QMessageBox(this);
    box->setWindowTitle(tr("Warning"));
    box->setText(tr("You cannot paste with multiple selections"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void bindEditingKeys(SpreadSheetWidget* sheet)
{
    const auto bind = [sheet](QKeySequence::StandardKey key, const std::function<void()>& action) {
        auto* shortcut = new QShortcut(QKeySequence(key), sheet);
        shortcut->setContext(Qt::WidgetShortcut);
        QObject::connect(shortcut, &QShortcut::activated, sheet, action);
    };
    bind(QKeySequence::Copy, [sheet] { copyWithClipboard(sheet); });
    bind(QKeySequence::Cut, [sheet] { cutWithClipboard(sheet); });
    bind(QKeySequence::Paste, [sheet] { pasteWithClipboard(sheet); });
    bind(QKeySequence::Delete, [sheet] { sheet->onDelete(); });
    QObject::connect(sheet, &SpreadSheetWidget::sPaste, sheet, &SpreadSheetWidget::onMultipleSelectionPaste);
}

void commitOpenEditor(QTableWidget* table)
{
    // An open editor is a shown child of the viewport (the tables hold no cell widgets); commitData and closeEditor are
    // protected slots, reached through the meta-object as the delegate reaches them.
    for (QWidget* editor : table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!editor->isVisible())
            continue;
        QMetaObject::invokeMethod(table, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(table, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}
