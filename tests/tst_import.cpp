/*
 * Tests CSV import end to end: a file name is queued with FileDialog::setNextOpenFileName,
 * ImportExport::importCsv or the window's openAction reads it, and the modal delimiter dialog is
 * answered from inside its own event loop by an OptionsAnswer whose timer must be started before
 * the import call. The imported QTableWidget is compared through describe and headerLabels, which
 * flatten cells and labels into one string. Refusals are checked through the ModalCloser's record
 * of shown windows and text, and the pure helpers importRefusal and csvCellCount are tested on
 * their own. All tests share one temporary folder and one parent object, and cleanup closes any
 * modal window left open.
 */
#include "app/mainwindow.h"
#include "csv/csvreader.h"
#include "fitting/pythoninterpreter.h"
#include "guitestsupport.h"
#include "sheet/csvtable.h"
#include "sheet/filedialog.h"
#include "sheet/importexport.h"
#include "sheet/numbercelldelegate.h"
#include "sheet/sampleextraction.h"
#include "sheet/spreadsheetwidget.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

namespace {

// Answers the options dialog when it opens: checks its contents, picks the delimiter item
// and the header box, and closes it with the given key or button. Whatever it finds, the
// modal window is closed, so a wrong dialog fails a check instead of blocking the test;
// problem() says what was wrong.
class OptionsAnswer
{
public:
    // The zero-delay single shot cannot fire until an event loop runs, so it fires inside the
    // dialog's loop that importCsv starts; the object must therefore be built before that call.
    // The lambda copies the three arguments.
    OptionsAnswer(int delimiterItem, bool header, bool closeWithEscape = false)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [=] { answer(delimiterItem, header, closeWithEscape); });
        timer.start(0);
    }
    // Empty when the options dialog was shown and answered as asked.
    QString problem() const
    {
        // A recorded mismatch wins over the plain "not shown" case, so the reason a dialog was
        // closed unanswered is reported.
        if (!mismatch.isEmpty())
            return mismatch;
        return answered ? QString() : QStringLiteral("the options dialog was not shown");
    }
    QStringList items;
    QString label;

private:
    void answer(int delimiterItem, bool header, bool closeWithEscape)
    {
        // Whatever window is modal when the timer fires is taken to be the options dialog;
        // anything that is not a QDialog is named and closed, leaving answered false.
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog) {
            if (modal) {
                mismatch = QStringLiteral("a %1 was modal instead of the options dialog")
                               .arg(QString::fromLatin1(modal->metaObject()->className()));
                modal->close();
            }
            return;
        }
        // findChild returns the first match, so the dialog is expected to hold exactly one widget
        // of each kind.
        auto* box = dialog->findChild<QComboBox*>();
        auto* check = dialog->findChild<QCheckBox*>();
        auto* button = dialog->findChild<QPushButton*>();
        auto* caption = dialog->findChild<QLabel*>();
        if (!box || !check || !button || !caption) {
            mismatch = QStringLiteral("the options dialog lacks its combo box, check box, button or label");
            dialog->close();
            return;
        }
        label = caption->text();
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        // The dialog must open on its first item and with the box unchecked; the tests rely on
        // these defaults being comma and no header.
        if (check->text() != QLatin1String("First Row as Header") || button->text() != QLatin1String("Accept")
            || box->currentIndex() != 0 || check->isChecked()) {
            mismatch = QStringLiteral("unexpected options dialog: '%1', '%2', item %3, %4")
                           .arg(check->text(), button->text())
                           .arg(box->currentIndex())
                           .arg(check->isChecked() ? "checked" : "unchecked");
            dialog->close();
            return;
        }
        // The choices are set before closing, so both the Escape path and the button path leave
        // them in the widgets; optionsDialogAnsweredWithEscape expects them to be used even after
        // Escape.
        box->setCurrentIndex(delimiterItem);
        check->setChecked(header);
        if (closeWithEscape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mousePress(button, Qt::LeftButton); // closes on press, before release
        // Set only after the dialog was closed as asked, so problem() stays non-empty on every
        // early return.
        answered = true;
    }

    QTimer timer; // stopped with the answer, so an unshown dialog is never answered later
    bool answered = false;
    QString mismatch;
};

// Fails with the recorded reason, so a log names which dialog check went wrong.
#define VERIFY_ANSWERED(answer) QVERIFY2((answer).problem().isEmpty(), qPrintable((answer).problem()))

QString cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// The table as "row|row|...", cells joined by "^", line ends shown as \r and \n.
QString describe(QTableWidget* table)
{
    // Example: rows "1","2\n" and "3","4" give "1^2\\n|3^4"; a table with no rows gives "".
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << cell(table, r, c).replace("\r", "\\r").replace("\n", "\\n");
        rows << cells.join("^");
    }
    return rows.join("|");
}

// Without a header row the labels are the default column numbers, e.g. "1^2"; with one they are
// the first line's cells, including its trailing line end.
QString headerLabels(QTableWidget* table)
{
    QStringList labels;
    for (int c = 0; c < table->columnCount(); ++c)
        labels << table->model()->headerData(c, Qt::Horizontal).toString().replace("\n", "\\n");
    return labels.join("^");
}

} // namespace

// Each private slot is one Qt Test case; a slot named with _data supplies the rows for the slot of
// the same name.
class ImportTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void importCases_data();
    void importCases();
    void fileDialogRequest();
    void optionsDialogAnsweredWithEscape();
    void cancelledDialogBuildsNothing();
    void unreadableFileIsReported();
    void shortFileName_data();
    void shortFileName();
    void openOnTheWindowThenReadSamples();
    void cancelledOpenKeepsTheTypedSheet();
    void secondOpenReplacesFirst();
    void importedTableTakesTheEditingKeys();
    void refusedFileLeavesTheTable_data();
    void refusedFileLeavesTheTable();
    void importLimits_data();
    void importLimits();
    void cellCount_data();
    void cellCount();

private:
    // The table is owned here, since importCsv hands back a table with no parent.
    struct Imported
    {
        std::unique_ptr<QTableWidget> table;
        QString dialogProblem; // empty when the options dialog was answered as asked
    };
    // Writes the contents to a file in the shared folder, queues it as the file dialog's answer,
    // and imports it while an OptionsAnswer picks the delimiter item and header flag.
    Imported import(const QByteArray& contents, int delimiterItem, bool header,
                    const QString& name = QStringLiteral("data.csv"));

    // Shared by all cases; rows that reuse a name such as data.csv overwrite the file before each
    // import.
    QTemporaryDir folder;
    // Parent for every ImportExport built here, so none is destroyed by its parent during a test.
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
};

// Runs after every test function, so a dialog left open by a failed check cannot block the next
// test; it loops because closing one modal window can expose another.
void ImportTest::cleanup()
{
    while (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
}

ImportTest::Imported ImportTest::import(const QByteArray& contents, int delimiterItem, bool header, const QString& name)
{
    // The name is queued before importCsv runs, and the answer object is made before importCsv
    // blocks in the options dialog.
    FileDialog::setNextOpenFileName(writeFile(folder.filePath(name), contents));
    ImportExport importExport(owner.get());
    OptionsAnswer answer(delimiterItem, header);
    std::unique_ptr<QTableWidget> table(importExport.importCsv());
    // problem() is read only after importCsv has returned, when the timer has already fired or
    // never will.
    return {std::move(table), answer.problem()};
}

// Each row gives the file bytes, the delimiter item index, the header flag, and the expected
// describe and headerLabels strings. Line ends stay in the last cell of each line, so "\\n" shows
// up in cell text.
void ImportTest::importCases_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("delimiter");
    QTest::addColumn<bool>("header");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("labels");
    QTest::newRow("comma, no header") << QByteArray("Time,Conc\n0.5,12.1\n1,9.8\n") << 0 << false
                                      << "Time^Conc\\n|0.5^12.1\\n|1^9.8\\n"
                                      << "1^2";
    QTest::newRow("comma, header") << QByteArray("Time,Conc\n0.5,12.1\n1,9.8\n") << 0 << true << "0.5^12.1\\n|1^9.8\\n"
                                   << "Time^Conc\\n";
    QTest::newRow("CRLF ends") << QByteArray("0.5,12.1\r\n1,9.8\r\n") << 0 << false << "0.5^12.1\\r\\n|1^9.8\\r\\n"
                               << "1^2";
    QTest::newRow("semicolon") << QByteArray("1;2,5\n3;4\n") << 1 << false << "1^2,5\\n|3^4\\n"
                               << "1^2";
    QTest::newRow("blank item splits at a blank") << QByteArray("1 2\n3 4") << 2 << false << "1^2\\n|3^4"
                                                  << "1^2";
    QTest::newRow("tab item splits at a tab") << QByteArray("1\t2\n3\t4\n") << 3 << false << "1^2\\n|3^4\\n"
                                              << "1^2";
    QTest::newRow("missing concentration keeps the line end") << QByteArray("1,2\n2,\n") << 0 << false << "1^2\\n|2^\\n"
                                                              << "1^2";
    // An empty line becomes a row whose first cell holds only the line end and whose second cell
    // has no item.
    QTest::newRow("empty line in the middle") << QByteArray("1,2\n\n3,4\n") << 0 << false << "1^2\\n|\\n^<none>|3^4\\n"
                                              << "1^2";
    // The first line fixes the width at three: the short line leaves its third cell without an
    // item, and the long line drops "9\n".
    QTest::newRow("ragged lines") << QByteArray("1,2,3\n4,5\n6,7,8,9\n") << 0 << false << "1^2^3\\n|4^5\\n^<none>|6^7^8"
                                  << "1^2^3";
    // The comma inside the quotes still splits, giving three columns, with the quote marks kept in
    // the text.
    QTest::newRow("quotes are plain characters") << QByteArray("\"a,b\",1\n") << 0 << false << "\"a^b\"^1\\n"
                                                 << "1^2^3";
    QTest::newRow("empty file") << QByteArray() << 0 << false << ""
                                << "1";
    QTest::newRow("empty file with header") << QByteArray() << 0 << true << ""
                                            << "";
    QTest::newRow("no final line feed") << QByteArray("1,2\n3,4") << 0 << false << "1^2\\n|3^4"
                                        << "1^2";
    QTest::newRow("UTF-8 content") << QByteArray("Zeit (h),Konz. µg/ml\n1,2\n") << 0 << true << "1^2\\n"
                                   << QString::fromUtf8("Zeit (h)^Konz. µg/ml\\n");
    // The explicit length 11 keeps the NUL and the bytes after it; the expected table shows that
    // the first line ends at the NUL and loses both ",9" and its line end.
    QTest::newRow("NUL ends the line's text") << QByteArray("1,2\0,9\n3,4\n", 11) << 0 << false << "1^2|3^4\\n"
                                              << "1^2";
}

// Besides the cell text, checks that the caller gets an unparented table and that the vertical
// header counts from 1.
void ImportTest::importCases()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, delimiter);
    QFETCH(bool, header);
    QFETCH(QString, table);
    QFETCH(QString, labels);
    Imported result = import(contents, delimiter, header);
    QVERIFY2(result.dialogProblem.isEmpty(), qPrintable(result.dialogProblem));
    std::unique_ptr<QTableWidget>& imported = result.table;
    QVERIFY(imported);
    QVERIFY(!imported->parent());
    QCOMPARE(describe(imported.get()), table);
    // A single empty cell and a table with no rows both describe as "", so this row checks the
    // cell directly.
    if (QString(QTest::currentDataTag()) == "empty file") {
        QCOMPARE(imported->rowCount(), 1);
        QCOMPARE(imported->item(0, 0)->text(), QString());
    }
    QCOMPARE(headerLabels(imported.get()), labels);
    // With rows, the first row label is "1"; with no rows, headerData gives an empty string.
    QCOMPARE(imported->model()->headerData(0, Qt::Vertical).toString(), imported->rowCount() ? "1" : "");
}

// Checks what importCsv asks the file dialog for, then runs a second import to read the options
// dialog's item texts and label.
void ImportTest::fileDialogRequest()
{
    const Imported first = import("1,2\n", 0, false);
    QVERIFY2(first.dialogProblem.isEmpty(), qPrintable(first.dialogProblem));
    const FileDialog::Request request = FileDialog::lastRequest();
    QCOMPARE(request.caption, QStringLiteral("Open File"));
    QCOMPARE(request.directory, QDir::homePath());
    QCOMPARE(request.filter, QStringLiteral("csv File (*.csv)"));

    FileDialog::setNextOpenFileName(writeFile(folder.filePath("items.csv"), "1,2\n"));
    ImportExport importExport(owner.get());
    OptionsAnswer answer(0, false);
    std::unique_ptr<QTableWidget> again(importExport.importCsv());
    VERIFY_ANSWERED(answer);
    // The blank and tab delimiters are shown as the texts "' '" and "\\t", not as the characters
    // themselves.
    QCOMPARE(answer.items, (QStringList{",", ";", "' '", "\\t"}));
    QCOMPARE(answer.label, QStringLiteral("Choose a csv delimiter"));
}

// Semicolon with a header, closed with Escape; the result shows the choices still took effect.
void ImportTest::optionsDialogAnsweredWithEscape()
{
    FileDialog::setNextOpenFileName(writeFile(folder.filePath("escape.csv"), "a;b\n1;2\n"));
    ImportExport importExport(owner.get());
    OptionsAnswer answer(1, true, true);
    std::unique_ptr<QTableWidget> imported(importExport.importCsv());
    VERIFY_ANSWERED(answer);
    QCOMPARE(headerLabels(imported.get()), QStringLiteral("a^b\\n"));
    QCOMPARE(describe(imported.get()), QStringLiteral("1^2\\n"));
}

// An empty queued name stands for a cancelled file dialog: nothing is built, no name is kept, and
// no modal window appears even after queued events run.
void ImportTest::cancelledDialogBuildsNothing()
{
    FileDialog::setNextOpenFileName(QString());
    ImportExport importExport(owner.get());
    ModalCloser closer;
    QCOMPARE(importExport.importCsv(), nullptr);
    QCOMPARE(importExport.shortFileName(), QString());
    QCoreApplication::processEvents();
    QVERIFY2(closer.shown.isEmpty(), qPrintable(closer.shown.join(", ") + " shown after a cancelled file dialog"));
}

// A missing file gives null and one message box whose text names the full path and the system
// error, yet shortFileName is still set from the path.
void ImportTest::unreadableFileIsReported()
{
    const QString missing = folder.filePath(QString::fromUtf8("nicht da µ.csv"));
    FileDialog::setNextOpenFileName(missing);
    ImportExport importExport(owner.get());
    ModalCloser closer;
    QCOMPARE(importExport.importCsv(), nullptr);
    QCOMPARE(closer.shown, QStringList{"QMessageBox"});
    QVERIFY2(closer.text.contains(missing) && closer.text.contains("No such file"), qPrintable(closer.text));
    QCOMPARE(importExport.shortFileName(), QString::fromUtf8("nicht da µ.csv"));
}

// The short name is the text after the last slash, so a path ending in a slash gives an empty
// name.
void ImportTest::shortFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shortName");
    QTest::newRow("path") << "/home/user/trial/study1.csv"
                          << "study1.csv";
    QTest::newRow("no slash") << "study1.csv"
                              << "study1.csv";
    QTest::newRow("trailing slash") << "/home/user/"
                                    << "";
}

// Only the name is checked; the closer dismisses any error box, and the returned pointer is
// deleted, so a table is freed if one was built.
void ImportTest::shortFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, shortName);
    FileDialog::setNextOpenFileName(path);
    ImportExport importExport(owner.get());
    ModalCloser closer;
    delete importExport.importCsv();
    QCOMPARE(importExport.shortFileName(), shortName);
}

// Opening through the window swaps its central widget for a plain imported QTableWidget, and the
// sample columns are then read from it with CRLF line ends and a header line.
void ImportTest::openOnTheWindowThenReadSamples()
{
    MainWindow window;
    const QString path
        = writeFile(folder.filePath(QString::fromUtf8("Studie ü.csv")), "t;c\r\n0.5;12\r\n1;\r\n2;7\r\n");
    FileDialog::setNextOpenFileName(path);
    OptionsAnswer answer(1, true);
    TRIGGER_ACTION(window, "openAction");
    VERIFY_ANSWERED(answer);
    QTableWidget* table = window.table();
    QCOMPARE(window.centralWidget(), table);
    QVERIFY(!qobject_cast<SpreadSheetWidget*>(table));
    QVector<QVariant> times = SpreadSheetWidget::columnValues(table, 0);
    QVector<QVariant> concentrations = SpreadSheetWidget::columnValues(table, 1);
    dropIncompletePairs(times, concentrations);
    // "1;" leaves "\r\n" in the concentration cell: not empty, so the value 0.
    QCOMPARE(asDoubleVector(times), (QVector<double>{0.5, 1, 2}));
    QCOMPARE(asDoubleVector(concentrations), (QVector<double>{12, 0, 7}));
    QCOMPARE(window.lastImport()->shortFileName(), QString::fromUtf8("Studie ü.csv"));
}

// A cancelled open leaves the typed-in sheet in place, together with its text.
void ImportTest::cancelledOpenKeepsTheTypedSheet()
{
    MainWindow window;
    QTableWidget* typed = window.table();
    typed->item(0, 0)->setText("1");
    FileDialog::setNextOpenFileName(QString());
    TRIGGER_ACTION(window, "openAction");
    QCOMPARE(window.table(), typed);
    QCOMPARE(window.centralWidget(), typed);
    QCOMPARE(typed->item(0, 0)->text(), QStringLiteral("1"));
    QVERIFY(!window.lastImport()); // the results windows keep their name
}

// The first answer is made before the first trigger, so its timer fires in the first dialog; the
// second answer is made only afterwards. QPointer shows that the first table and the first
// ImportExport were deleted.
void ImportTest::secondOpenReplacesFirst()
{
    MainWindow window;
    FileDialog::setNextOpenFileName(writeFile(folder.filePath("first.csv"), "1,2\n"));
    OptionsAnswer first(0, false);
    TRIGGER_ACTION(window, "openAction");
    QPointer<QTableWidget> firstTable = window.table();
    QPointer<ImportExport> firstImport = window.lastImport();
    FileDialog::setNextOpenFileName(writeFile(folder.filePath("second.csv"), "3,4\n5,6\n"));
    OptionsAnswer second(0, false);
    TRIGGER_ACTION(window, "openAction");
    VERIFY_ANSWERED(first);
    VERIFY_ANSWERED(second);
    QVERIFY(firstTable.isNull());
    QCOMPARE(window.table()->rowCount(), 2);
    QCOMPARE(window.lastImport()->shortFileName(), QStringLiteral("second.csv"));
    QVERIFY(firstImport.isNull()); // replaced imports are not kept
    QCOMPARE(window.lastImport()->parent(), &window);
}

// The window must be shown and active for key sequences to reach the table; the third "note"
// column takes each line end, so the first two columns hold clean numbers.
void ImportTest::importedTableTakesTheEditingKeys()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    FileDialog::setNextOpenFileName(writeFile(folder.filePath("keys.csv"), "t;c;note\n0.5;12;a\n1;9;b\n2;abc;c\n"));
    OptionsAnswer answer(1, true);
    TRIGGER_ACTION(window, "openAction");
    VERIFY_ANSWERED(answer);
    QTableWidget* table = window.table();
    QVERIFY(table && !qobject_cast<SpreadSheetWidget*>(table));
    window.activateWindow(); // again, after the options dialog
    QVERIFY(QTest::qWaitForWindowActive(&window));
    table->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), table);
    table->setCurrentCell(0, 2);
    const auto select = [table](int top, int left, int bottom, int right) {
        table->clearSelection();
        table->setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    };
    const auto texts = [table](int row) { return QStringList{cell(table, row, 0), cell(table, row, 1)}; };

    // A cell that is not a number is marked as in the sheet.
    table->clearSelection();
    // "abc" in row 2 is the only non-number in column 1, so only that cell gets the mark colour
    // and the tooltip.
    QCOMPARE(cellGround(*table, 2, 1), NumberCellDelegate::markColour());
    QCOMPARE(cellToolTip(*table, 2, 1), QStringLiteral("not a number: a fit reads it as 0"));
    QVERIFY(cellGround(*table, 1, 1) != NumberCellDelegate::markColour());

    // Copy: the block as text for other programs; paste of it: within the table, one text a cell.
    select(0, 0, 1, 1);
    QTest::keySequence(table, QKeySequence::Copy);
    // The copied text has tab-separated cells and one line feed per row, with no line end left
    // over from the file.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("0.5\t12\n1\t9\n"));
    select(2, 0, 2, 0);
    QTest::keySequence(table, QKeySequence::Paste);
    // Pasting a two-row block at the last row fills only that row; the table does not grow for a
    // block copied from itself.
    QCOMPARE(texts(2), (QStringList{"0.5", "12"}));
    QCOMPARE(table->rowCount(), 3); // its second row falls outside the table
    // Cut and delete empty the cells.
    select(0, 0, 0, 0);
    QTest::keySequence(table, QKeySequence::Cut);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("0.5\n"));
    QCOMPARE(cell(table, 0, 0), QString());
    select(1, 1, 1, 1);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(cell(table, 1, 1), QString());

    // Another program's block: read as in the sheet, and the table grows to hold it.
    QGuiApplication::clipboard()->setText("time\tconc\r\n3,5\t4,25\r\n4\t2,5\r\n");
    select(2, 0, 2, 0);
    QTest::keySequence(table, QKeySequence::Paste);
    QCOMPARE(texts(2), (QStringList{"3.5", "4.25"}));
    QCOMPARE(texts(3), (QStringList{"4", "2.5"}));
    QCOMPARE(table->rowCount(), 4);
    QVERIFY(table->item(3, 2)); // the new row has its items
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("The header line (time, conc) was not pasted. Decimal commas were read as points."));
    QCOMPARE(readSamples(table).times, (QVector<double>{3.5, 4})); // rows 0 and 1 lost a cell above
    QCOMPARE(readSamples(table).concentrations, (QVector<double>{4.25, 2.5}));

    // Two ranges: refused with the sheet's warning.
    table->clearSelection();
    // Two separate ranges are selected, so the paste is refused and cell (0,0) stays empty.
    table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    table->setRangeSelected(QTableWidgetSelectionRange(2, 1, 2, 1), true);
    QTest::keySequence(table, QKeySequence::Paste);
    QCOMPARE(cell(table, 0, 0), QString());
    // The warning is a child of the table; taking it into a unique_ptr deletes it at the end of
    // the test.
    std::unique_ptr<QMessageBox> warning(table->findChild<QMessageBox*>());
    QVERIFY(warning);
    QCOMPARE(warning->text(), QStringLiteral("You cannot paste with multiple selections"));
}

// Each row names the file, how it is made, the modal windows expected in order, and a part of the
// error text.
void ImportTest::refusedFileLeavesTheTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // how the file is made
    QTest::addColumn<QStringList>("shown"); // the modal windows, in order
    QTest::addColumn<QString>("message");
    QTest::newRow("named pipe") << "pipe.csv"
                                << "fifo" << QStringList{"QMessageBox"} << "is not a regular file";
    QTest::newRow("folder") << "folder.csv"
                            << "folder" << QStringList{"QMessageBox"} << "is not a regular file";
    QTest::newRow("over the byte cap") << "huge.csv"
                                       << "sparse" << QStringList{"QMessageBox"}
                                       << "the file holds 600 MB, more than the 512 MB one import may read";
    // 4,000,001 commas on one line give 4,000,002 cells; the options dialog appears first because
    // cells are counted only after a delimiter has been chosen.
    QTest::newRow("over the cell cap") << "commas.csv"
                                       << "commas" << QStringList{"QDialog", "QMessageBox"}
                                       << "the file holds 4000002 cells (3 MB), more than the 4000000 cells";
}

// The file is refused after the open action, so the typed-in sheet and its text must stay
// unchanged.
void ImportTest::refusedFileLeavesTheTable()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QStringList, shown);
    QFETCH(QString, message);
    const QString path = folder.filePath(name);
    if (kind == "fifo") {
        // mkfifo makes a named pipe, which is not a regular file.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "sparse") {
        QFile file(path);
        // Resizing an empty file sets its size to 600 MiB without writing data, so the byte cap
        // can be passed cheaply.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(600LL * 1024 * 1024)); // no blocks written
    } else {
        writeFile(path, QByteArray(4'000'001, ',') + "\n");
    }

    MainWindow window;
    QTableWidget* typed = window.table();
    typed->item(0, 0)->setText("1");
    FileDialog::setNextOpenFileName(path);
    ModalCloser closer;
    TRIGGER_ACTION(window, "openAction");
    QCOMPARE(closer.shown, shown);
    // The path is matched in native separators, as it appears in the message.
    QVERIFY2(closer.text.contains(QDir::toNativeSeparators(path)) && closer.text.contains(message),
             qPrintable(closer.text));
    QCOMPARE(window.table(), typed);
    QCOMPARE(typed->item(0, 0)->text(), QStringLiteral("1"));
}

// Checks the refusal order in importRefusal: the file size comes first, then a mismatch between
// the size and the bytes read, then the cell count.
void ImportTest::importLimits_data()
{
    QTest::addColumn<qint64>("fileBytes");
    QTest::addColumn<qint64>("bytesRead"); // -1: not read yet
    QTest::addColumn<qint64>("cells"); // -1: not counted yet
    QTest::addColumn<int>("refusal");
    const qint64 bytes = maximumImportBytes;
    const qint64 cells = maximumImportCells;
    QTest::newRow("bytes at the cap") << bytes << qint64(-1) << qint64(-1) << int(ImportRefusal::None);
    QTest::newRow("a byte over") << bytes + 1 << qint64(-1) << qint64(-1) << int(ImportRefusal::FileTooLarge);
    // Every measure is over its limit here, yet FileTooLarge is returned, so the size check is
    // made first.
    QTest::newRow("a byte over, first of all")
        << bytes + 1 << bytes + 1 << cells + 1 << int(ImportRefusal::FileTooLarge);
    QTest::newRow("read whole") << bytes << bytes << qint64(-1) << int(ImportRefusal::None);
    QTest::newRow("read a byte short") << qint64(100) << qint64(99) << qint64(-1) << int(ImportRefusal::ReadMismatch);
    QTest::newRow("grew while read") << qint64(100) << qint64(101) << qint64(-1) << int(ImportRefusal::ReadMismatch);
    // An empty file counts as one cell, matching the single empty cell that importCases expects.
    QTest::newRow("empty file") << qint64(0) << qint64(0) << qint64(1) << int(ImportRefusal::None);
    QTest::newRow("cells at the cap") << qint64(100) << qint64(100) << cells << int(ImportRefusal::None);
    QTest::newRow("a cell over") << qint64(100) << qint64(100) << cells + 1 << int(ImportRefusal::TooManyCells);
    // Reading 0 of 100 bytes is reported before the cell count that is over the cap.
    QTest::newRow("a short read before the cells")
        << qint64(100) << qint64(0) << cells + 1 << int(ImportRefusal::ReadMismatch);
}

// Fields given as -1 are left unset, so importRefusal sees the ImportMeasures defaults for the
// measures not yet taken.
void ImportTest::importLimits()
{
    QFETCH(qint64, fileBytes);
    QFETCH(qint64, bytesRead);
    QFETCH(qint64, cells);
    QFETCH(int, refusal);
    ImportMeasures measured;
    measured.fileBytes = fileBytes;
    if (bytesRead >= 0)
        measured.bytesRead = bytesRead;
    if (cells >= 0)
        measured.cells = cells;
    QCOMPARE(int(importRefusal(measured)), refusal);
}

// The same ragged file is counted with a one-byte delimiter, a two-byte UTF-8 character (µ) and a
// two-character delimiter, and each gives the same count.
void ImportTest::cellCount_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<bool>("header");
    QTest::addColumn<qint64>("cells");
    const QByteArray ragged = "a,b,c\n1,2\n3,4,5,6\n\n"; // 3 + 2 + 3 (the first line's width) + 1
    QTest::newRow("one byte") << ragged << "," << false << qint64(9);
    // Skipping the header drops the first line's 3 cells, leaving 2 + 3 + 1 = 6.
    QTest::newRow("one byte, header") << ragged << "," << true << qint64(6);
    QTest::newRow("two bytes") << QString::fromLatin1(ragged).replace(',', QChar(0xb5)).toUtf8() << QString(QChar(0xb5))
                               << false << qint64(9);
    QTest::newRow("two bytes, header") << QString::fromLatin1(ragged).replace(',', QChar(0xb5)).toUtf8()
                                       << QString(QChar(0xb5)) << true << qint64(6);
    QTest::newRow("two characters") << QByteArray(ragged).replace(",", "::") << "::" << false << qint64(9);
    QTest::newRow("two characters, header") << QByteArray(ragged).replace(",", "::") << "::" << true << qint64(6);
    // With no final line feed, the single line still counts its 3 cells.
    QTest::newRow("two bytes, one line") << QByteArray("1::2::3") << "::" << false << qint64(3);
}

void ImportTest::cellCount()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, delimiter);
    QFETCH(bool, header);
    QFETCH(qint64, cells);
    QCOMPARE(csvCellCount(contents, delimiter, header), cells);
}

ZELKORA_TEST_MAIN(ImportTest)
#include "tst_import.moc"
