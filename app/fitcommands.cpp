#include "app/mainwindow.h"
#include "app/resultswindow.h"
#include "fitting/curvefitter.h"
#include "sheet/busycursor.h"
#include "sheet/importexport.h"
#include "sheet/sampleextraction.h"
#include "sheet/spreadsheetwidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWebSettings>
#include <QWebView>

Samples MainWindow::sheetSamples() const
{
    if (sheet)
        commitOpenEditor(sheet); // what is typed is what is fitted
    return readSamples(sheet);
}

void MainWindow::showReport(const Report& report, const QPoint& position)
{
    if (report.text == QString())
        return;
    auto* view = new QWebView();
    view->setAttribute(Qt::WA_DeleteOnClose);
    // A report is a document: script in it (a module's text, say) has nothing to do there.
    view->settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
    view->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    view->setWindowTitle(importExport ? importExport->shortFileName() : QStringLiteral("Resultados"));
    view->setHtml(report.text, QUrl());

    placeResultsWindow(view, report, position, this);
    view->show();

    // HTML for programs that read it, the same tables as tab-separated lines for the others.
    auto* mimeData = new QMimeData();
    mimeData->setHtml(report.text);
    mimeData->setText(reportPlainText(report));
    QGuiApplication::clipboard()->setMimeData(mimeData, QClipboard::Clipboard);
}

void MainWindow::fitAndShow(const FitModel& model, const QPoint& position)
{
    const BusyCursor busy;
    const Samples samples = sheetSamples();
    if (samples.isEmpty())
        return;
    curveFitter->setSamples(samples.times, samples.concentrations);
    showReport(curveFitter->report(model, curveFitter->fit(model)), position);
}

void MainWindow::on1CompFit()
{
    fitAndShow(oneCompartmentModel(), QPoint(x(), y()));
}

void MainWindow::on2CompFit()
{
    fitAndShow(twoCompartmentModel(), QPoint(x() + width(), y()));
}
