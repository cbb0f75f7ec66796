#pragma once

#include <QMainWindow>
#include <QPoint>

class QAction;
class QMenu;
class QTableWidget;
class QwtPlot;
class CurveFitter;
class ImportExport;
struct Samples;
struct Report;
struct FitModel;

// The main window: the sample table as central widget and the File, Fit and About menus.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // How long a note of a paste stays in the status bar.
    static constexpr int noteMilliseconds = 20000;

    QTableWidget* table() const { return sheet; }
    CurveFitter* fitter() const { return curveFitter; }
    ImportExport* lastImport() const { return importExport; }
    QwtPlot* plotWindow() const { return plot; }

private slots:
    void onFileOpen();
    void on1CompFit();
    void on2CompFit();
    void onDoseSet();
    void onPlot();
    void onAbout();
    void onParameters();

private:
    void createMenus();
    void connectActions();
    // Gives a table that becomes the central one its editing keys and its marking of cells
    // that are not numbers; what a paste has to say shows in the status bar.
    void adoptTable(QTableWidget* table);
    // The samples of the table on screen, an open cell editor's text included.
    Samples sheetSamples() const;
    // Fits the model to the samples of the table and shows its report at the given place.
    void fitAndShow(const FitModel& model, const QPoint& position);
    // Shows a report in a new results window at the given place and puts it on the clipboard.
    void showReport(const Report& report, const QPoint& position);

    QTableWidget* sheet;
    ImportExport* importExport = nullptr;
    CurveFitter* curveFitter = nullptr;
    QMenu* fileMenu;
    QAction* openAction;
    QAction* closeAction;
    QMenu* fitMenu;
    QAction* doseAction;
    QAction* oneCompAction;
    QAction* twoCompAction;
    QAction* parametersAction;
    QAction* plotAction;
    QwtPlot* plot = nullptr;
    QMenu* aboutMenu;
    QAction* aboutAction;
};
