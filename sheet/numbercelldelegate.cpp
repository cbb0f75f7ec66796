/*
 * Marks cells whose text is filled but not a number in three places: painting (the background in
 * initStyleOption), editing (the editor's palette follows each change of text) and tooltips
 * (helpEvent). All three go through isMarked, so they agree with readsAsNumber.
 */
#include "sheet/numbercelldelegate.h"

#include "sheet/sampleextraction.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

NumberCellDelegate::NumberCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{}

bool NumberCellDelegate::isMarked(const QString& cellText)
{
    return !cellText.isEmpty() && !readsAsNumber(cellText);
}

QString NumberCellDelegate::markTip()
{
    return tr("not a number: a fit reads it as 0");
}

void NumberCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The cell is judged by its DisplayRole text, the text it shows.
    if (isMarked(index.data(Qt::DisplayRole).toString()))
        option->backgroundBrush = markColour();
}

QWidget* NumberCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The palette is copied before any change, so each change of text starts from the plain
        // palette, and clearing the mark restores it.
        const QPalette plain = line->palette();
        // The editor is also the context object, so the connection ends when the editor is
        // destroyed. Editors that are not a QLineEdit are returned unchanged.
        connect(line, &QLineEdit::textChanged, line, [line, plain](const QString& text) {
            const bool marked = isMarked(text);
            QPalette palette = plain;
            if (marked)
                palette.setColor(QPalette::Base, markColour());
            line->setPalette(palette);
            line->setToolTip(marked ? markTip() : QString());
        });
    }
    return editor;
}

bool NumberCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // Only tooltip events on marked cells are handled here. Returning true keeps the base class
    // from showing the cell's own tooltip, and every other event goes to the base class.
    if (event && view && event->type() == QEvent::ToolTip && index.isValid()
        && isMarked(index.data(Qt::DisplayRole).toString())) {
        QToolTip::showText(event->globalPos(), markTip(), view, view->visualRect(index));
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void markCellsThatAreNotNumbers(QAbstractItemView* view)
{
    // The view becomes the delegate's parent, so the delegate is deleted with the view.
    view->setItemDelegate(new NumberCellDelegate(view));
}
