#include "busycursor.h"
#include "curvefitter.h"
#include "importexport.h"
#include "mainwindow.h"
#include "resultswindow.h"
#include "sampleextraction.h"
#include "spreadsheetwidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QStyle>
#include <QWebSettings>
#include <QWebView>

Samples MainWindow::sheetSamples() const
{
    if (sheet)
        commitOpenEditor(sheet); // what is typed is what is fitted
    return readSamples(sheet);
}

void MainWindow::showReport(const QString& report, const QPoint& position)
{
    if (report == QString())
        return;
    auto* view = new QWebView();
    view->setAttribute(Qt::WA_DeleteOnClose);
    // A report is a document: script in it (a module's text, say) has nothing to do there.
    view->settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
    view->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    view->setWindowTitle(importExport ? importExport->shortFileName() : QStringLiteral("Resultados"));
    view->setHtml(report, QUrl());

    // Sized to the report within the screen of the main window, at the given place where it
    // fits there, otherwise moved the least distance that shows it whole.
    const QScreen* screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
    const QSize frameMargins = frameGeometry().size() - geometry().size(); // as the main window's
    const QSize room = available.size() - frameMargins;
    QSize size = reportContentSize(report) + QSize(4, 4);
    if (size.height() > room.height())
        size.rwidth() += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (size.width() > room.width())
        size.rheight() += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    view->resize(size.expandedTo(QSize(240, 60)).boundedTo(room));
    view->move(keepOnScreen(QRect(position, view->size() + frameMargins), available).topLeft());
    view->show();

    auto* mimeData = new QMimeData();
    mimeData->setHtml(report);
    QGuiApplication::clipboard()->setMimeData(mimeData, QClipboard::Clipboard);
}

void MainWindow::on1CompFit()
{
    const BusyCursor busy;
    const Samples samples = sheetSamples();
    if (samples.isEmpty())
        return;
    curveFitter->setSamples(samples.times, samples.concentrations);
    showReport(curveFitter->oneCompartmentReport(), QPoint(x(), y()));
}

void MainWindow::on2CompFit()
{
    const BusyCursor busy;
    const Samples samples = sheetSamples();
    if (samples.isEmpty())
        return;
    curveFitter->setSamples(samples.times, samples.concentrations);
    showReport(curveFitter->twoCompartmentReport(), QPoint(x() + width(), y()));
}
