/*
 * Implements the sample grid's own copy buffer and the helpers that bind keyboard editing to any
 * QTableWidget. The sheet's copy, cut, delete and paste slots hand off to the clipboard module's
 * block functions, keeping texts in copyBuffer. A paste with several ranges selected emits sPaste,
 * which bindEditingKeys connects to the warning box. bindEditingKeys routes the platform keys to
 * the clipboard functions, and commitOpenEditor writes an edit in progress into the table.
 */
#include "sheet/spreadsheetwidget.h"

#include "sheet/sheetclipboard.h"

#include <QMessageBox>
#include <QShortcut>

SpreadSheetWidget::SpreadSheetWidget(const int& rows, const int& columns, QWidget* parent)
    : QTableWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Extended selection allows several ranges, which is why every paste has to check for that
    // case.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnCount(columns);
    // Rows are added one at a time so each new row gets an empty item in every column.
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
    // With several ranges -1 signals the refusal; callers check for an empty selection first, as
    // onPaste does.
    return ranges.size() > 1 ? -1 : ranges.first().topRow();
}

int SpreadSheetWidget::selectionLeftColumn()
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    return ranges.size() > 1 ? -1 : ranges.first().leftColumn();
}

void SpreadSheetWidget::onCopy()
{
    copyBuffer = selectedBlock(this);
}

void SpreadSheetWidget::onCut()
{
    // Copy must come first; clearing first would put empty texts in the buffer.
    onCopy();
    onDelete();
}

void SpreadSheetWidget::onDelete()
{
    clearSelectedCells(this);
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
    placeBlockWithin(this, top, selectionLeftColumn(), copyBuffer);
}

void SpreadSheetWidget::onMultipleSelectionPaste()
{
    showMultipleSelectionWarning(this);
}

void showMultipleSelectionWarning(QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(SpreadSheetWidget::tr("Warning"));
    box->setText(SpreadSheetWidget::tr("You cannot paste with multiple selections"));
    // The box is shown without blocking and deletes itself on close, so a refusal needs no cleanup
    // here.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void bindEditingKeys(QTableWidget* table, const std::function<void(const QString&)>& showNote)
{
    const auto bind = [table](QKeySequence::StandardKey key, const std::function<void()>& action) {
        auto* shortcut = new QShortcut(QKeySequence(key), table);
        shortcut->setContext(Qt::WidgetShortcut);
        // The table is the connection's context, so the action is disconnected along with the
        // table.
        QObject::connect(shortcut, &QShortcut::activated, table, action);
    };
    bind(QKeySequence::Copy, [table] { copyWithClipboard(table); });
    bind(QKeySequence::Cut, [table] { cutWithClipboard(table); });
    bind(QKeySequence::Paste, [table, showNote] {
        const QString note = pasteWithClipboard(table);
        if (!note.isEmpty() && showNote)
            showNote(note);
    });
    bind(QKeySequence::Delete, [table] { clearSelectedCells(table); });
    if (auto* sheet = qobject_cast<SpreadSheetWidget*>(table))
        QObject::connect(sheet, &SpreadSheetWidget::sPaste, sheet, &SpreadSheetWidget::onMultipleSelectionPaste);
}

void commitOpenEditor(QTableWidget* table)
{
    // An open editor is a shown child of the viewport (the tables hold no cell widgets); commitData and closeEditor are
    // protected slots, reached through the meta-object as the delegate reaches them.
    for (QWidget* editor : table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!editor->isVisible())
            continue;
        // commitData writes the editor's text into the model before closeEditor removes the
        // editor; direct calls finish both before returning.
        QMetaObject::invokeMethod(table, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(table, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}
