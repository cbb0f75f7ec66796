#include "app/mainwindow.h"

#include "app/storedsettings.h"
#include "fitting/curvefitter.h"
#include "sheet/importexport.h"
#include "sheet/numbercelldelegate.h"
#include "sheet/spreadsheetwidget.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <qwt_plot.h>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setMinimumWidth(800);
    setMinimumHeight(600);
    sheet = new SpreadSheetWidget(50, 10, this);
    adoptTable(sheet);
    setCentralWidget(sheet);
    createMenus();
    connectActions();
    curveFitter = new CurveFitter();
    curveFitter->setDose(storedNumber(doseSettingsKey).value_or(-1.0)); // -1: no dose entered
    plot = nullptr;
    importExport = nullptr;
}

MainWindow::~MainWindow()
{
    delete plot;
    delete curveFitter;
}

void MainWindow::createMenus()
{
    fileMenu = menuBar()->addMenu(tr("&File"));
    openAction = new QAction(tr("&Open"), this);
    closeAction = new QAction(tr("&Close"), this);
    fileMenu->addAction(openAction);
    fileMenu->addAction(closeAction);

    fitMenu = menuBar()->addMenu(tr("&Fit"));
    oneCompAction = new QAction(tr("&Single Exponential"), this);
    twoCompAction = new QAction(tr("&Double Exponential"), this);
    doseAction = new QAction(tr("&Insert Dose"), this);
    plotAction = new QAction(tr("&Plot"), this);
    parametersAction = new QAction(tr("&Parameters"), this);
    fitMenu->addAction(oneCompAction);
    fitMenu->addAction(twoCompAction);
    fitMenu->addAction(doseAction);
    fitMenu->addAction(plotAction);
    fitMenu->addAction(parametersAction);

    aboutMenu = menuBar()->addMenu(tr("&About"));
    aboutAction = new QAction(tr("&About Zelkora"), this);
    aboutMenu->addAction(aboutAction);

    // Stable names for the commands, whatever their menu texts say.
    openAction->setObjectName(QStringLiteral("openAction"));
    closeAction->setObjectName(QStringLiteral("closeAction"));
    oneCompAction->setObjectName(QStringLiteral("oneCompAction"));
    twoCompAction->setObjectName(QStringLiteral("twoCompAction"));
    doseAction->setObjectName(QStringLiteral("doseAction"));
    plotAction->setObjectName(QStringLiteral("plotAction"));
    parametersAction->setObjectName(QStringLiteral("parametersAction"));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
}

void MainWindow::connectActions()
{
    connect(closeAction, &QAction::triggered, closeAction, &QCoreApplication::quit, Qt::DirectConnection);
    connect(openAction, &QAction::triggered, this, &MainWindow::onFileOpen);
    connect(oneCompAction, &QAction::triggered, this, &MainWindow::on1CompFit);
    connect(twoCompAction, &QAction::triggered, this, &MainWindow::on2CompFit);
    connect(doseAction, &QAction::triggered, this, &MainWindow::onDoseSet);
    connect(plotAction, &QAction::triggered, this, &MainWindow::onPlot);
    connect(parametersAction, &QAction::triggered, this, &MainWindow::onParameters);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::onAbout);
}

void MainWindow::onAbout()
{
    QMessageBox::about(this, QStringLiteral("About Zelkora"),
                       QStringLiteral("Pharmacokinetics fitting software developed by Pellimore "));
}

void MainWindow::onFileOpen()
{
    // The table on screen and the name the results windows carry stay until a new table has
    // been read: a cancelled or failed Open must neither lose what the user typed nor rename
    // the reports of the table still shown.
    auto* attempt = new ImportExport(this);
    QTableWidget* imported = attempt->importCsv();
    if (!imported) {
        delete attempt;
        return;
    }
    // Only the newest import names the results windows; the one it replaces would otherwise
    // stay with the window for good, one more hidden dialog per Open.
    delete importExport;
    importExport = attempt;
    delete sheet;
    sheet = imported;
    adoptTable(sheet);
    setCentralWidget(sheet);
}

void MainWindow::adoptTable(QTableWidget* table)
{
    // The window has no status bar until a paste has something to say: the first note makes it.
    bindEditingKeys(table, [this](const QString& note) { statusBar()->showMessage(note, noteMilliseconds); });
    markCellsThatAreNotNumbers(table);
}
