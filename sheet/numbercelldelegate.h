#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QAbstractItemView;

// Shows which cells the fits read as 0 although they hold something: a filled cell whose text
// is not a number is drawn on a light red ground with a tooltip saying so, and an open cell
// editor turns the same colour while what is typed is not a number. The cells' data stays as
// it is.
class NumberCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit NumberCellDelegate(QObject* parent);

    // Filled, and not read by QString::toDouble.
    static bool isMarked(const QString& cellText);
    static QColor markColour() { return QColor(255, 205, 205); }
    static QString markTip();

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Gives the view's cells the marking of NumberCellDelegate.
void markCellsThatAreNotNumbers(QAbstractItemView* view);
