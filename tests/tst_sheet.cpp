/*
 * Tests drive the spreadsheet widget and the clipboard helpers beside it through QtTest, mostly as
 * data-driven pairs in which each _data slot builds rows and the slot of the same name fetches and
 * checks them. Some tests call the widget's copy, cut and paste slots directly; others show the
 * widget, wait for it to become active, and send real key sequences, so bindEditingKeys and the
 * system clipboard are involved. Several free functions (text-to-block parsing, size checks,
 * foreign-block reading, sample extraction) are also checked on their own. Message boxes left open
 * by a test are closed in cleanup before the next one runs.
 */
#include "guitestsupport.h"
#include "sheet/csvtable.h"
#include "sheet/numbercelldelegate.h"
#include "sheet/sampleextraction.h"
#include "sheet/sheetclipboard.h"
#include "sheet/spreadsheetwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>

using Cells = QVector<QStringList>;
// Registering the row-of-strings block type lets QTest::addColumn and QFETCH carry expected
// clipboard buffers as test data.
Q_DECLARE_METATYPE(Cells)

namespace {

// Holds one rectangular selection in the same argument order as QTableWidgetSelectionRange: top
// row, left column, bottom row, right column, all inclusive.
struct Range
{
    int top, left, bottom, right;
};

} // namespace

// The registration sits outside the anonymous namespace so the metatype specialisation is found by
// QFETCH for both Range and QVector<Range>.
Q_DECLARE_METATYPE(Range)

namespace {

// Writes a recognisable text into the top-left rows x columns cells: the row letter followed by
// the column number, so cell (1, 2) reads "b2". It relies on every cell already holding an item,
// which the widget's constructor provides.
void fill(QTableWidget& sheet, int rows, int columns)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            sheet.item(r, c)->setText(QStringLiteral("%1%2").arg(QChar('a' + r)).arg(c));
}

// Clearing first makes the given ranges replace any earlier selection; an empty list leaves
// nothing selected.
void select(QTableWidget& sheet, const QVector<Range>& ranges)
{
    sheet.clearSelection();
    for (const Range& r : ranges)
        sheet.setRangeSelected(QTableWidgetSelectionRange(r.top, r.left, r.bottom, r.right), true);
}

// Returns a placeholder instead of crashing on a missing item, so a comparison fails readably and
// a whole-sheet scan can check that no cell lacks an item.
QString text(const QTableWidget& sheet, int row, int column)
{
    const QTableWidgetItem* item = sheet.item(row, column);
    return item ? item->text() : QStringLiteral("<no item>");
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that QtTest runs the
// slot of the same name with, once per row.
class SheetTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void newSheetHasAnEmptyItemInEveryCell();
    void metaObjectOrder();
    void copyTakesSelectedCellsByRow_data();
    void copyTakesSelectedCellsByRow();
    void pasteAnchorsAtSelection_data();
    void pasteAnchorsAtSelection();
    void cutEmptiesCellsButKeepsItems();
    void multipleRangesRefusePasteAndWarn();
    void keysWorkOnTheSheet();
    void keysLeaveAnOpenEditorAlone();
    void clipboardTextToBlock_data();
    void clipboardTextToBlock();
    void pasteRefusal_data();
    void pasteRefusal();
    void pasteFromAnotherProgram_data();
    void pasteFromAnotherProgram();
    void foreignBlock_data();
    void foreignBlock();
    void pasteThroughTheKeys_data();
    void pasteThroughTheKeys();
    void cellsThatAreNotNumbersAreMarked_data();
    void cellsThatAreNotNumbersAreMarked();
    void editorMarksWhatIsTyped();
    void extraction_data();
    void extraction();
};

// QtTest calls cleanup after every test function; closing each top-level message box keeps a
// warning raised by one test from staying open into the next.
void SheetTest::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget))
            widget->close();
}

void SheetTest::newSheetHasAnEmptyItemInEveryCell()
{
    // The constructor takes rows first, then columns, so this sheet has 50 rows and 10 columns.
    SpreadSheetWidget sheet(50, 10, nullptr);
    QCOMPARE(sheet.rowCount(), 50);
    QCOMPARE(sheet.columnCount(), 10);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 10; ++c) {
            QVERIFY(sheet.item(r, c));
            QCOMPARE(sheet.item(r, c)->type(), int(QTableWidgetItem::Type));
            QCOMPARE(sheet.item(r, c)->text(), QString());
        }
    // Header labels are counted from one: column index 0 shows "1" and row index 49 shows "50".
    QCOMPARE(sheet.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("1"));
    QCOMPARE(sheet.model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("10"));
    QCOMPARE(sheet.model()->headerData(49, Qt::Vertical).toString(), QStringLiteral("50"));
    QCOMPARE(sheet.focusPolicy(), Qt::ClickFocus);
    QCOMPARE(sheet.selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(sheet.copiedCells().isEmpty());

    // A sheet built with only a parent has no cells but still allows extended selection.
    SpreadSheetWidget empty(nullptr);
    QCOMPARE(empty.rowCount(), 0);
    QCOMPARE(empty.columnCount(), 0);
    QCOMPARE(empty.selectionMode(), QAbstractItemView::ExtendedSelection);
}

// The widget's own meta-methods are compared by signature and position, so adding, removing or
// reordering signals and slots fails this test.
void SheetTest::metaObjectOrder()
{
    const QMetaObject& meta = SpreadSheetWidget::staticMetaObject;
    QCOMPARE(QString(meta.className()), QStringLiteral("SpreadSheetWidget"));
    const QStringList expected{"sPaste()", "sKeyEnter(int,int)",        "onDelete()", "onPaste()", "onCut()",
                               "onCopy()", "onMultipleSelectionPaste()"};
    QStringList actual;
    // Starting at methodOffset skips the methods inherited from the QTableWidget base, leaving
    // only those declared by the widget itself.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        actual << QString::fromLatin1(meta.method(i).methodSignature());
    QCOMPARE(actual, expected);
    // The first own method must be a signal, and the third (onDelete) must be a public slot.
    QCOMPARE(meta.method(meta.methodOffset()).methodType(), QMetaMethod::Signal);
    QCOMPARE(meta.method(meta.methodOffset() + 2).access(), QMetaMethod::Public);
}

// Each row gives the ranges selected before the copy and the buffer expected afterwards. The
// buffer holds one row per sheet row that has a selected cell, ordered top to bottom and left to
// right whatever the selection order was, so unselected rows and columns leave no gap.
void SheetTest::copyTakesSelectedCellsByRow_data()
{
    QTest::addColumn<QVector<Range>>("ranges");
    QTest::addColumn<Cells>("buffer");
    QTest::newRow("block") << QVector<Range>{{0, 0, 1, 1}} << Cells{{"a0", "a1"}, {"b0", "b1"}};
    QTest::newRow("two cells of one row") << QVector<Range>{{0, 0, 0, 0}, {0, 2, 0, 2}} << Cells{{"a0", "a2"}};
    QTest::newRow("rows without selection leave no gap")
        << QVector<Range>{{0, 0, 0, 0}, {2, 0, 2, 0}} << Cells{{"a0"}, {"c0"}};
    QTest::newRow("lower cell selected first") << QVector<Range>{{2, 1, 2, 1}, {0, 0, 0, 0}} << Cells{{"a0"}, {"c1"}};
    QTest::newRow("nothing selected") << QVector<Range>{} << Cells{};
}

void SheetTest::copyTakesSelectedCellsByRow()
{
    QFETCH(QVector<Range>, ranges);
    QFETCH(Cells, buffer);
    SpreadSheetWidget sheet(10, 5, nullptr);
    fill(sheet, 3, 3);
    // A first copy of an empty cell fills the buffer, so the second copy must replace it; the
    // "nothing selected" row shows that copying with no selection leaves an empty buffer.
    select(sheet, {{4, 4, 4, 4}});
    sheet.onCopy(); // replaced by the next copy
    select(sheet, ranges);
    sheet.onCopy();
    QCOMPARE(sheet.copiedCells(), buffer);
}

// Pasting starts at the top-left of the one selected range and writes the buffer block from there.
// In "block at a single cell" the 2x2 block pasted at (5, 3) fills (5, 3) to (6, 4), and (7, 3)
// stays empty. Cells that would land past the last row or column are dropped; the sheet does not
// grow.
void SheetTest::pasteAnchorsAtSelection_data()
{
    QTest::addColumn<QVector<Range>>("copied");
    QTest::addColumn<Range>("target");
    QTest::addColumn<QStringList>("expected"); // "row,column=text"
    QTest::newRow("block at a single cell") << QVector<Range>{{0, 0, 1, 1}} << Range{5, 3, 5, 3}
                                            << QStringList{"5,3=a0", "5,4=a1", "6,3=b0", "6,4=b1", "7,3="};
    QTest::newRow("range size plays no part")
        << QVector<Range>{{0, 0, 0, 0}} << Range{2, 2, 4, 4} << QStringList{"2,2=a0", "2,3=", "3,2="};
    QTest::newRow("ctrl cells pasted side by side")
        << QVector<Range>{{0, 0, 0, 0}, {0, 2, 0, 2}} << Range{4, 0, 4, 0} << QStringList{"4,0=a0", "4,1=a2", "4,2="};
    QTest::newRow("rows close up") << QVector<Range>{{0, 0, 0, 0}, {2, 0, 2, 0}} << Range{7, 1, 7, 1}
                                   << QStringList{"7,1=a0", "8,1=c0", "9,1="};
    // Three copied rows pasted at row 49 of a 50-row sheet: only row 49 gets "a0", and the row
    // above stays empty because a paste never writes upward.
    QTest::newRow("clipped at the bottom")
        << QVector<Range>{{0, 0, 2, 0}} << Range{49, 0, 49, 0} << QStringList{"49,0=a0", "48,0="};
    QTest::newRow("clipped at the right")
        << QVector<Range>{{0, 0, 0, 2}} << Range{0, 8, 0, 8} << QStringList{"0,8=a0", "0,9=a1"};
    QTest::newRow("empty buffer changes nothing") << QVector<Range>{} << Range{0, 0, 0, 0} << QStringList{"0,0=a0"};
}

void SheetTest::pasteAnchorsAtSelection()
{
    QFETCH(QVector<Range>, copied);
    QFETCH(Range, target);
    QFETCH(QStringList, expected);
    SpreadSheetWidget sheet(50, 10, nullptr);
    fill(sheet, 3, 3);
    select(sheet, copied);
    sheet.onCopy();
    select(sheet, {target});
    // The copy uses the 50x10 sheet, so the clipping rows are measured against row 49 and column
    // 9.
    sheet.onPaste();
    for (const QString& cell : expected) {
        const QStringList parts = cell.split('=');
        const QStringList position = parts[0].split(',');
        // Each expected entry has the form "row,column=text" and is split at '=' and ',' to find
        // the cell and its text.
        QCOMPARE(text(sheet, position[0].toInt(), position[1].toInt()), parts[1]);
    }
    QCOMPARE(sheet.rowCount(), 50);
    QCOMPARE(sheet.columnCount(), 10);
    // Pasting must not use up or change the buffer, so a second paste sees the same block.
    const Cells buffer = sheet.copiedCells();
    sheet.onPaste();
    QCOMPARE(sheet.copiedCells(), buffer);
}

// Cut copies the selection into the buffer, then empties the text of each cut cell while keeping
// its item object, so pointers to items stay valid and a later paste fills the same items again.
void SheetTest::cutEmptiesCellsButKeepsItems()
{
    SpreadSheetWidget sheet(10, 5, nullptr);
    fill(sheet, 3, 3);
    QTableWidgetItem* kept = sheet.item(1, 1);
    select(sheet, {{0, 0, 1, 1}});
    sheet.onCut();
    QCOMPARE(sheet.copiedCells(), (Cells{{"a0", "a1"}, {"b0", "b1"}}));
    QCOMPARE(sheet.item(1, 1), kept);
    QCOMPARE(kept->text(), QString());
    QCOMPARE(text(sheet, 2, 2), QStringLiteral("c2"));
    sheet.onPaste();
    QCOMPARE(text(sheet, 1, 1), QStringLiteral("b1"));
}

// Pasting while two ranges are selected writes nothing and emits sPaste once. The test expects two
// warning boxes afterwards: one raised by the refused paste and one from calling
// onMultipleSelectionPaste directly.
void SheetTest::multipleRangesRefusePasteAndWarn()
{
    SpreadSheetWidget sheet(10, 5, nullptr);
    bindEditingKeys(&sheet);
    fill(sheet, 3, 3);
    select(sheet, {{0, 0, 0, 0}});
    sheet.onCopy();
    select(sheet, {{4, 0, 4, 0}, {6, 2, 6, 2}});
    QSignalSpy refused(&sheet, &SpreadSheetWidget::sPaste);
    sheet.onPaste();
    QCOMPARE(refused.count(), 1);
    QCOMPARE(text(sheet, 4, 0), QString());
    QCOMPARE(text(sheet, 6, 2), QString());

    sheet.onMultipleSelectionPaste();
    // The boxes are children of the sheet and stay visible while the test runs on, so they are
    // shown without blocking, and they delete themselves once closed.
    QList<QMessageBox*> boxes = sheet.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 2); // the refused paste's box and this one
    for (QMessageBox* box : boxes) {
        QCOMPARE(box->windowTitle(), QStringLiteral("Warning"));
        QCOMPARE(box->text(), QStringLiteral("You cannot paste with multiple selections"));
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(box->isVisible());
    }
}

// The window must be active and focused before key sequences reach the sheet. The two-row copy
// pasted at (5, 3) puts "b0" in (6, 3), and Delete then empties both (5, 3) and (6, 3).
void SheetTest::keysWorkOnTheSheet()
{
    SpreadSheetWidget sheet(10, 5, nullptr);
    bindEditingKeys(&sheet);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    sheet.setFocus();
    fill(sheet, 2, 2);
    select(sheet, {{0, 0, 1, 0}});
    QTest::keySequence(&sheet, QKeySequence::Copy);
    QCOMPARE(sheet.copiedCells(), (Cells{{"a0"}, {"b0"}}));
    select(sheet, {{5, 3, 5, 3}});
    QTest::keySequence(&sheet, QKeySequence::Paste);
    QCOMPARE(text(sheet, 6, 3), QStringLiteral("b0"));
    select(sheet, {{0, 1, 0, 1}});
    QTest::keySequence(&sheet, QKeySequence::Cut);
    QCOMPARE(text(sheet, 0, 1), QString());
    QCOMPARE(sheet.copiedCells(), (Cells{{"a1"}}));
    select(sheet, {{5, 3, 6, 3}});
    QTest::keyClick(&sheet, Qt::Key_Delete);
    QCOMPARE(text(sheet, 6, 3), QString());
}

// While a cell editor is open, copy, cut, paste and delete keys act on the editor's text and leave
// the sheet's buffer alone; the buffer still holds the "b1" copied before editing began.
void SheetTest::keysLeaveAnOpenEditorAlone()
{
    SpreadSheetWidget sheet(10, 5, nullptr);
    bindEditingKeys(&sheet);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    fill(sheet, 2, 2);
    select(sheet, {{1, 1, 1, 1}});
    sheet.onCopy();
    sheet.setCurrentCell(0, 0);
    sheet.editItem(sheet.item(0, 0));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keySequence(editor, QKeySequence::Cut); // the editor's own cut
    QCOMPARE(editor->text(), QString());
    QCOMPARE(sheet.copiedCells(), (Cells{{"b1"}}));
    // The editor's own cut placed "a0" on the system clipboard, so its own paste brings that text
    // back.
    QTest::keySequence(editor, QKeySequence::Paste);
    QCOMPARE(editor->text(), QStringLiteral("a0"));
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_Delete); // the editor's own delete
    // Delete at the start of "a0" removes the "a", leaving "0"; typing "x" before it gives "x0".
    QCOMPARE(editor->text(), QStringLiteral("0"));
    QTest::keyClicks(editor, "x");
    QTest::keyClick(editor, Qt::Key_Return);
    // The commit on Return reaches the item only after the event loop runs, so the comparison
    // polls until it holds.
    QTRY_COMPARE(text(sheet, 0, 0), QStringLiteral("x0")); // the delegate commits queued
}

// Each row is text as another program might place it on the clipboard, together with the block
// textToBlock must return. Tabs split every line, even ragged ones; commas, semicolons or runs of
// blanks split only when the rows show it, as "a line without the delimiter" leaves "0.5,12"
// whole. CRLF and a bare CR both end a line, and empty text gives no rows.
void SheetTest::clipboardTextToBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Cells>("block");
    QTest::newRow("spreadsheet block") << "0.5\t12\n1\t9.1\n" << Cells{{"0.5", "12"}, {"1", "9.1"}};
    QTest::newRow("CRLF ends, empty cell kept") << "0.5\t\r\n1\t9\r\n" << Cells{{"0.5", ""}, {"1", "9"}};
    QTest::newRow("no final line end") << "1\t2" << Cells{{"1", "2"}};
    QTest::newRow("semicolons, decimal commas") << "0,5;12,1\n1;9,8" << Cells{{"0,5", "12,1"}, {"1", "9,8"}};
    QTest::newRow("commas") << "0.5,12\n1,9" << Cells{{"0.5", "12"}, {"1", "9"}};
    QTest::newRow("runs of blanks") << "  0.5   12\n1 9  " << Cells{{"0.5", "12"}, {"1", "9"}};
    QTest::newRow("a line without the delimiter") << "0.5,12\n1\n" << Cells{{"0.5,12"}, {"1"}};
    QTest::newRow("one value") << "42" << Cells{{"42"}};
    QTest::newRow("ragged tab lines") << "1\t2\t3\n4\n\t\n" << Cells{{"1", "2", "3"}, {"4"}, {"", ""}};
    QTest::newRow("blank lines and bare CR") << "1 2\r\r3  4   5\n" << Cells{{"1 2"}, {""}, {"3  4   5"}};
    QTest::newRow("tabs inside blanks") << " \t1  2\t \n3 4" << Cells{{" ", "1  2", " "}, {"3 4"}};
    QTest::newRow("white space around blanks") << "\v1  2 3\f\n 4 5" << Cells{{"1", "2", "3"}, {"4", "5"}};
    QTest::newRow("only line ends") << "\n\n" << Cells{{""}, {""}};
    QTest::newRow("nothing") << "" << Cells{};
}

void SheetTest::clipboardTextToBlock()
{
    QFETCH(QString, text);
    QFETCH(Cells, block);
    // Beyond the parse, the test checks that measureTextBlock agrees with the parsed block: its
    // row count, its widest row, and no NUL line, since none of these texts holds a NUL.
    QCOMPARE(textToBlock(text), block);
    // The size measured on the text is the block's.
    qint64 widest = 0;
    for (const QStringList& row : block)
        widest = std::max(widest, qint64(row.size()));
    const TextBlockSize size = measureTextBlock(text);
    QCOMPARE(size.rows, qint64(block.size()));
    QCOMPARE(size.columns, widest);
    QCOMPARE(size.nulLine, qint64(0));
    // The round trip through blockToText is checked only for tab-separated text without CR or
    // blanks, where the text can be rebuilt exactly; blockToText ends every row with '\n', so a
    // text without a final line end gets one added.
    if (!text.contains('\r') && !text.contains(' ') && text.contains('\t'))
        QCOMPARE(blockToText(block), text.endsWith('\n') ? text : text + '\n'); // the way back
}

namespace {

// Repeats one line count times, each copy ending in '\n'; lines(2, "1\t2") gives "1\t2\n1\t2\n".
QString lines(int count, const QString& line)
{
    return QString(line + QLatin1Char('\n')).repeated(count);
}

} // namespace

// The sheet size is given as columns x rows and the anchor as (column, row); an empty refusal
// means the paste is accepted. The count in a refusal is the cell count the sheet would reach,
// rows times columns, with each side grown as far as the pasted block needs.
void SheetTest::pasteRefusal_data()
{
    QTest::addColumn<QSize>("sheet"); // columns x rows
    QTest::addColumn<QPoint>("at"); // column, row
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    const QString over
        = QStringLiteral("Cannot paste: the sheet would hold %1 cells, more than the 4000000 cells it may "
                         "hold");
    QTest::newRow("inside the sheet") << QSize(10, 50) << QPoint(0, 0) << lines(50, "1\t2") << "";
    QTest::newRow("rows up to the budget") << QSize(1000, 3) << QPoint(0, 1) << lines(3999, "1\t2") << "";
    // 3999 lines anchored at row 1 need exactly 4000 rows, and 4000 x 1000 columns fills the
    // budget; one more line needs 4001 rows, giving 4001 x 1000 = 4001000.
    QTest::newRow("a row over the budget")
        << QSize(1000, 3) << QPoint(0, 1) << lines(4000, "1\t2") << over.arg(4001000);
    QTest::newRow("columns up to the budget") << QSize(999, 4000) << QPoint(998, 5) << "a\tb"
                                              << "";
    // Anchored at column 998, "a\tb" needs 1000 columns and 1000 x 4000 rows is exactly the
    // budget; "a\tb\tc" needs 1001 columns, giving 4004000.
    QTest::newRow("a column over the budget") << QSize(999, 4000) << QPoint(998, 5) << "a\tb\tc" << over.arg(4004000);
    // The first line has 100000 values and there are 2001 lines, so a 100000 x 2001 sheet would
    // hold 200100000 cells: the widest line sets the width even though most lines are short.
    QTest::newRow("a wide line over short lines")
        << QSize(10, 50) << QPoint(0, 0) << QString("1\t").repeated(99999) + "1\n" + lines(2000, "1\t2")
        << over.arg(200100000);
    QTest::newRow("a sheet at the budget takes a block inside")
        << QSize(1000, 4000) << QPoint(3, 3990) << lines(10, "1;2;3") << "";
    QTest::newRow("NUL") << QSize(10, 50) << QPoint(0, 0) << QString("1\t2\n3\t").append(QChar(0)).append("4\n")
                         << "Cannot paste: the text holds a NUL character at line 2, column 3";
    // A NUL is reported even when the text would also exceed the budget, so the NUL check comes
    // first.
    QTest::newRow("NUL named before the size")
        << QSize(1000, 3) << QPoint(0, 1) << QString(1, QChar(0)) + lines(4000, "1\t2")
        << "Cannot paste: the text holds a NUL character at line 1, column 1";
    QTest::newRow("NUL after CRLF ends") << QSize(10, 50) << QPoint(0, 0) << QString("a\r\nb\r\ncd").append(QChar(0))
                                         << "Cannot paste: the text holds a NUL character at line 3, column 3";
}

void SheetTest::pasteRefusal()
{
    QFETCH(QSize, sheet);
    QFETCH(QPoint, at);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    // The widget size is passed as rows then columns, and the anchor as row then column.
    QCOMPARE(::pasteRefusal(text, sheet.height(), sheet.width(), at.y(), at.x()), refusal);
}

// Text from another program is pasted with the key sequence. The sheet grows when the block
// reaches past its edges, and a refused paste shows one message box and changes no cell. In "at
// the right edge" the 2x3 block at (4, 2) needs rows up to 5 and columns up to 4, so the 3x5 sheet
// grows to 5 columns by 6 rows.
void SheetTest::pasteFromAnotherProgram_data()
{
    QTest::addColumn<QSize>("sheet"); // columns x rows
    QTest::addColumn<Range>("selection");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QSize>("grown"); // columns x rows after the paste
    QTest::addColumn<QStringList>("expected"); // "row,column=text"
    QTest::addColumn<QString>("message"); // of the refusal, empty when none
    QTest::newRow("a block inside the sheet")
        << QSize(3, 5) << Range{1, 0, 1, 0} << "0.5\t12\n1\t9\n"
        << QSize(3, 5) << QStringList{"0,0=a0", "1,0=0.5", "1,1=12", "1,2=b2", "2,0=1", "2,1=9", "3,0="} << "";
    QTest::newRow("at the right edge, new cells in every row")
        << QSize(3, 5) << Range{4, 2, 4, 2} << "a\tb\tc\nd\te\tf" << QSize(5, 6)
        << QStringList{"4,2=a", "4,4=c", "5,2=d", "5,4=f", "0,3=", "0,4=", "3,4=", "5,0=", "0,2=a2"} << "";
    QTest::newRow("a range anchors at its top-left") << QSize(3, 5) << Range{1, 1, 3, 2} << "x\ty" << QSize(3, 5)
                                                     << QStringList{"1,0=b0", "1,1=x", "1,2=y", "2,1=c1", "3,1="} << "";
    QTest::newRow("a wide line over short lines")
        << QSize(10, 50) << Range{0, 0, 0, 0} << QString("1\t").repeated(99999) + "1\n" + lines(2000, "1\t2")
        << QSize(10, 50) << QStringList{"0,0=a0"} << "the sheet would hold 200100000 cells, more than the 4000000";
    QTest::newRow("many lines just over the budget")
        << QSize(1000, 3) << Range{1, 0, 1, 0} << lines(4000, "1\t2") << QSize(1000, 3) << QStringList{"1,0=b0"}
        << "the sheet would hold 4001000 cells, more than the 4000000";
    QTest::newRow("NUL") << QSize(3, 5) << Range{0, 0, 0, 0} << QString("1\t2\n3\t").append(QChar(0)).append("4\n")
                         << QSize(3, 5) << QStringList{"0,0=a0", "1,1=b1"} << "NUL character at line 2, column 3";
}

void SheetTest::pasteFromAnotherProgram()
{
    QFETCH(QSize, sheet);
    QFETCH(Range, selection);
    QFETCH(QString, pasted);
    QFETCH(QSize, grown);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    SpreadSheetWidget table(sheet.height(), sheet.width(), nullptr);
    bindEditingKeys(&table);
    table.show();
    QVERIFY(QTest::qWaitForWindowActive(&table));
    table.setFocus();
    fill(table, 3, 3);
    const auto texts = [&table] {
        QStringList all;
        for (int r = 0; r < table.rowCount(); ++r)
            for (int c = 0; c < table.columnCount(); ++c)
                all << text(table, r, c);
        return all;
    };
    const QStringList before = texts();
    QGuiApplication::clipboard()->setText(pasted);
    select(table, {selection});
    // The closer is created before the key press so a refusal box raised during the paste is
    // recorded and dismissed instead of blocking the test; its recorded text must contain the
    // expected message.
    ModalCloser closer;
    QTest::keySequence(&table, QKeySequence::Paste);
    QCOMPARE(closer.shown, message.isEmpty() ? QStringList() : QStringList{"QMessageBox"});
    QVERIFY2(closer.text.contains(message), qPrintable(closer.text));
    QCOMPARE(QSize(table.columnCount(), table.rowCount()), grown);
    for (const QString& cell : expected) {
        const QStringList parts = cell.split('=');
        const QStringList position = parts[0].split(',');
        QCOMPARE(text(table, position[0].toInt(), position[1].toInt()), parts[1]);
    }
    const QStringList after = texts();
    // On refusal every cell keeps its text; whether or not there is a refusal, each cell of the
    // possibly grown sheet must have an item.
    if (!message.isEmpty())
        QCOMPARE(after, before);
    QVERIFY(!after.contains("<no item>")); // every cell of the grown sheet has an item
}

// readForeignBlock turns decimal commas into points only when the numbers in the block
// consistently use them, and drops a first line of text as a header only when the lines below it
// hold numbers. A mixed block, a single text line, or a first line holding a number is left as it
// is. "0,5\n1,2" is split at its commas, and "1,2,3" is never read as a decimal comma.
void SheetTest::foreignBlock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<bool>("decimalCommas");
    QTest::newRow("decimal commas with tabs") << "0,25\t2,72\n1\t1,5\n"
                                              << Cells{{"0.25", "2.72"}, {"1", "1.5"}} << QStringList() << true;
    QTest::newRow("decimal commas with semicolons")
        << "0,25;2,72\r\n0,5;-1,9e-3\r\n"
        << Cells{{"0.25", "2.72"}, {"0.5", "-1.9e-3"}} << QStringList() << true;
    QTest::newRow("a header line") << "time\tconc\n0.25\t2.72\n0.5\t\n"
                                   << Cells{{"0.25", "2.72"}, {"0.5", ""}} << QStringList{"time", "conc"} << false;
    QTest::newRow("a header above decimal commas") << "time;conc\n0,25;2,72\n"
                                                   << Cells{{"0.25", "2.72"}} << QStringList{"time", "conc"} << true;
    QTest::newRow("a header with an empty cell") << "\tconc\n1\t2\n"
                                                 << Cells{{"1", "2"}} << QStringList{"", "conc"} << false;
    QTest::newRow("a mixed block is not converted")
        << "0.25\t2,72\n0,5\t1.9\n"
        << Cells{{"0.25", "2,72"}, {"0,5", "1.9"}} << QStringList() << false;
    QTest::newRow("commas that part the cells") << "0,5\n1,2\n"
                                                << Cells{{"0", "5"}, {"1", "2"}} << QStringList() << false;
    QTest::newRow("text with a comma stays") << "Smith, J.\t1,5\n"
                                             << Cells{{"Smith, J.", "1.5"}} << QStringList() << true;
    QTest::newRow("a text line below is no header")
        << "time\tconc\n0.25\t2.72\nend\t\n"
        << Cells{{"time", "conc"}, {"0.25", "2.72"}, {"end", ""}} << QStringList() << false;
    QTest::newRow("a first line with a number is no header")
        << "t0\t5\n1\t2\n"
        << Cells{{"t0", "5"}, {"1", "2"}} << QStringList() << false;
    QTest::newRow("a line of text alone is no header") << "time\tconc\n"
                                                       << Cells{{"time", "conc"}} << QStringList() << false;
    QTest::newRow("two commas are no decimal comma") << "1,2,3\t4\n" << Cells{{"1,2,3", "4"}} << QStringList() << false;
}

void SheetTest::foreignBlock()
{
    QFETCH(QString, text);
    QFETCH(Cells, cells);
    QFETCH(QStringList, header);
    QFETCH(bool, decimalCommas);
    const ForeignBlock read = readForeignBlock(text);
    QCOMPARE(read.cells, cells);
    QCOMPARE(read.header, header);
    QCOMPARE(read.decimalCommas, decimalCommas);
}

// Each case runs on a plain sheet and on a table built as the CSV import builds it, so both kinds
// of table must paste the same way. A block copied from the table itself pastes back unchanged;
// the same text coming from another program loses its header and has its decimal commas read as
// points, with one note reported.
void SheetTest::pasteThroughTheKeys_data()
{
    QTest::addColumn<bool>("imported"); // a table as File > Open builds it, else the sheet
    QTest::addColumn<bool>("ownCopy"); // the block copied from the table itself, else text of another program
    QTest::addColumn<Cells>("block"); // typed into the table and copied, or put on the clipboard as text
    QTest::addColumn<Cells>("pasted"); // at row 3, column 1
    QTest::addColumn<QString>("note");
    const Cells european{{"time", "conc"}, {"0,25", "2,72"}, {"0,5", "1,9"}};
    const Cells read{{"0.25", "2.72"}, {"0.5", "1.9"}};
    const QString both
        = QStringLiteral("The header line (time, conc) was not pasted. Decimal commas were read as points.");
    for (const bool imported : {false, true}) {
        const QByteArray table = imported ? "imported table, " : "sheet, ";
        QTest::newRow(table + "a header and decimal commas") << imported << false << european << read << both;
        QTest::newRow(table + "own copy pastes as it was") << imported << true << european << european << "";
        QTest::newRow(table + "a mixed block pastes as it was")
            << imported << false << Cells{{"0.25", "2,72"}, {"0,5", "1.9"}} << Cells{{"0.25", "2,72"}, {"0,5", "1.9"}}
            << "";
    }
}

void SheetTest::pasteThroughTheKeys()
{
    QFETCH(bool, imported);
    QFETCH(bool, ownCopy);
    QFETCH(Cells, block);
    QFETCH(Cells, pasted);
    QFETCH(QString, note);
    std::unique_ptr<QTableWidget> table;
    if (imported)
        table.reset(tableFromCsv(QByteArray("a,b,c\n").repeated(20), QStringLiteral(","), false));
    else
        table = std::make_unique<SpreadSheetWidget>(20, 3, nullptr);
    QStringList notes;
    // The callback gathers each note the paste reports, so the test can expect exactly one note or
    // none.
    bindEditingKeys(table.get(), [&notes](const QString& shown) { notes << shown; });
    table->show();
    QVERIFY(QTest::qWaitForWindowActive(table.get()));
    table->setFocus();
    if (ownCopy) {
        for (int r = 0; r < block.size(); ++r)
            for (int c = 0; c < block[r].size(); ++c)
                table->setItem(10 + r, c, new QTableWidgetItem(block[r][c]));
        // The copied block is placed at row 10 and selected over two columns, away from the paste
        // target at row 3.
        select(*table, {{10, 0, 10 + int(block.size()) - 1, 1}});
        QTest::keySequence(table.get(), QKeySequence::Copy);
        // Copying from the table also puts the block's text on the system clipboard, in the same
        // form blockToText produces.
        QCOMPARE(QGuiApplication::clipboard()->text(), blockToText(block)); // other programs get the text
    } else {
        QGuiApplication::clipboard()->setText(blockToText(block));
    }
    // The cell just below the expected pasted rows is remembered. With the header dropped, three
    // text lines fill only two rows, so this cell must stay as it was.
    const QString below = text(*table, 3 + pasted.size(), 1);
    select(*table, {{3, 1, 3, 1}});
    QTest::keySequence(table.get(), QKeySequence::Paste);
    for (int r = 0; r < pasted.size(); ++r)
        for (int c = 0; c < pasted[r].size(); ++c)
            QCOMPARE(text(*table, 3 + r, 1 + c), pasted[r][c]);
    QCOMPARE(text(*table, 3 + pasted.size(), 1), below); // a header takes no row
    QCOMPARE(notes, note.isEmpty() ? QStringList() : QStringList{note});
}

// A cell is marked when its text is not empty and does not read as a number. "2.5\r\n" is not
// marked because surrounding white space is allowed, while "\r\n" alone and "1,5" are marked.
void SheetTest::cellsThatAreNotNumbersAreMarked_data()
{
    QTest::addColumn<QString>("cellText");
    QTest::addColumn<bool>("marked");
    QTest::newRow("a word") << "abc" << true;
    QTest::newRow("a decimal comma") << "1,5" << true;
    QTest::newRow("a blank") << " " << true;
    QTest::newRow("a line end alone") << "\r\n" << true;
    QTest::newRow("a decimal point") << "1.5" << false;
    QTest::newRow("an exponent") << "-1e-3" << false;
    QTest::newRow("a number and its line end") << "2.5\r\n" << false;
    QTest::newRow("empty") << "" << false;
}

void SheetTest::cellsThatAreNotNumbersAreMarked()
{
    QFETCH(QString, cellText);
    QFETCH(bool, marked);
    SpreadSheetWidget sheet(5, 3, nullptr);
    markCellsThatAreNotNumbers(&sheet);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // Moving the current cell away and clearing the selection keeps cell (1, 1) and cell (0, 0)
    // from being painted with selection colours, so the background read reflects only the marking.
    sheet.setCurrentCell(4, 2);
    sheet.clearSelection();
    const QColor plain = cellGround(sheet, 0, 0);
    QVERIFY(plain != NumberCellDelegate::markColour());
    const QString tip = QStringLiteral("not a number: a fit reads it as 0");
    const auto check = [&](bool expected) {
        QCOMPARE(cellGround(sheet, 1, 1), expected ? NumberCellDelegate::markColour() : plain);
        QCOMPARE(cellToolTip(sheet, 1, 1), expected ? tip : QString());
    };
    // From the other state to this one and back: the marking follows the text.
    const QString other = marked ? QStringLiteral("7") : QStringLiteral("seven");
    sheet.item(1, 1)->setText(other);
    check(!marked);
    sheet.item(1, 1)->setText(cellText);
    check(marked);
    sheet.item(1, 1)->setText(other);
    check(!marked);
    // The fits read the cell as they always did: 0 for what is not a number.
    sheet.item(1, 0)->setText(cellText);
    sheet.item(1, 1)->setText(QStringLiteral("4"));
    const Samples samples = readSamples(&sheet);
    QCOMPARE(samples.times, cellText.isEmpty() ? QVector<double>() : QVector<double>{cellText.toDouble()});
}

// The editor's background and tooltip follow the text as it is typed, not only once it is
// committed. Typing "1" keeps it plain, "1," and "1,5" mark it, and after two backspaces ".5"
// makes "1.5", which is plain again.
void SheetTest::editorMarksWhatIsTyped()
{
    SpreadSheetWidget sheet(5, 3, nullptr);
    markCellsThatAreNotNumbers(&sheet);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    sheet.item(0, 0)->setText("x");
    sheet.setCurrentCell(0, 0);
    sheet.editItem(sheet.item(0, 0));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    const auto ground = [editor] { return editor->palette().color(QPalette::Base); };
    QCOMPARE(ground(), NumberCellDelegate::markColour()); // the cell's text as the editor opens
    editor->clear();
    const QColor plain = ground();
    QVERIFY(plain != NumberCellDelegate::markColour());
    const QVector<QPair<char, bool>> keys{{'1', false}, {',', true}, {'5', true}};
    for (const auto& [key, marked] : keys) {
        QTest::keyClick(editor, key);
        QCOMPARE(ground(), marked ? NumberCellDelegate::markColour() : plain);
        QCOMPARE(editor->toolTip().isEmpty(), !marked);
    }
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, ".5");
    QCOMPARE(ground(), plain);
}

// Each case fills a two-column table with times and concentrations, reads both columns, drops
// every row where either value is missing, and converts the rest to numbers. Text that is not a
// number converts to 0 rather than being dropped, and a cell with no item counts as missing.
void SheetTest::extraction_data()
{
    QTest::addColumn<QStringList>("timeCells"); // "<none>" for a cell without an item
    QTest::addColumn<QStringList>("concentrationCells");
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<QVector<double>>("concentrations");
    QTest::newRow("complete rows") << QStringList{"1", "2"} << QStringList{"8", "4"} << QVector<double>{1, 2}
                                   << QVector<double>{8, 4};
    QTest::newRow("missing concentration dropped")
        << QStringList{"1", "2", "3"} << QStringList{"8", "", "2"} << QVector<double>{1, 3} << QVector<double>{8, 2};
    QTest::newRow("missing time dropped")
        << QStringList{"", "2"} << QStringList{"8", "4"} << QVector<double>{2} << QVector<double>{4};
    QTest::newRow("gap row") << QStringList{"1", "2", "", "4", "5"} << QStringList{"9", "8", "", "6", "5"}
                             << QVector<double>{1, 2, 4, 5} << QVector<double>{9, 8, 6, 5};
    QTest::newRow("text is zero") << QStringList{"abc"} << QStringList{"5"} << QVector<double>{0} << QVector<double>{5};
    QTest::newRow("a blank is zero") << QStringList{" "} << QStringList{"1"} << QVector<double>{0}
                                     << QVector<double>{1};
    // Surrounding white space is ignored, so " 2.5 " and "2.5\r\n" both give 2.5; "1,5" gives 0
    // because only a decimal point is read.
    QTest::newRow("number syntax") << QStringList{"1e-3", " 2.5 ", "2.5\r\n", "1,5"} << QStringList{"1", "1", "1", "1"}
                                   << QVector<double>{0.001, 2.5, 2.5, 0} << QVector<double>{1, 1, 1, 1};
    QTest::newRow("cell without item is empty")
        << QStringList{"1", "2"} << QStringList{"3", "<none>"} << QVector<double>{1} << QVector<double>{3};
    QTest::newRow("no rows") << QStringList{} << QStringList{} << QVector<double>{} << QVector<double>{};
}

void SheetTest::extraction()
{
    QFETCH(QStringList, timeCells);
    QFETCH(QStringList, concentrationCells);
    QFETCH(QVector<double>, times);
    QFETCH(QVector<double>, concentrations);
    QTableWidget table(timeCells.size(), 2);
    for (int row = 0; row < timeCells.size(); ++row) {
        if (timeCells[row] != "<none>")
            table.setItem(row, 0, new QTableWidgetItem(timeCells[row]));
        if (concentrationCells[row] != "<none>")
            table.setItem(row, 1, new QTableWidgetItem(concentrationCells[row]));
    }
    // columnValues returns one value per table row, so both lists stay aligned by row until
    // dropIncompletePairs removes whole pairs from both.
    QVector<QVariant> timeList = SpreadSheetWidget::columnValues(&table, 0);
    QVector<QVariant> concentrationList = SpreadSheetWidget::columnValues(&table, 1);
    QCOMPARE(timeList.size(), timeCells.size());
    // Reading a column past the table's two columns still gives one value per row, each of them a
    // null QVariant.
    QVERIFY(SpreadSheetWidget::columnValues(&table, 7).count(QVariant()) == timeCells.size());
    dropIncompletePairs(timeList, concentrationList);
    QCOMPARE(asDoubleVector(timeList), times);
    QCOMPARE(asDoubleVector(concentrationList), concentrations);
}

ZELKORA_TEST_MAIN(SheetTest)
#include "tst_sheet.moc"
