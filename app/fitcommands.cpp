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

bool MainWindow::readSamples(QVector<double>& times, QVector<double>& concentrations) const
{
    times.clear();
    concentrations.clear();
    if (!sheet)
        return false;
    commitOpenEditor(sheet); // what is typed is what is fitted
    QVector<QVariant> timeList = SpreadSheetWidget::columnValues(sheet, 0);
    QVector<QVariant> concentrationList = SpreadSheetWidget::columnValues(sheet, 1);
    dropIncompletePairs(timeList, concentrationList);
    if (timeList.isEmpty() && concentrationList.isEmpty())
        return false;
    times = asDoubleVector(timeList);
    concentrations = asDoubleVector(concentrationList);
    return true;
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
    QVector<double> times, concentrations;
    if (!readSamples(times, concentrations))
        return;
    curveFitter->setSamples(times, concentrations);
    showReport(curveFitter->oneCompartmentReport(), QPoint(x(), y()));
}

void MainWindow::on2CompFit()
{
    const BusyCursor busy;
    QVector<double> times, concentrations;
    if (!readSamples(times, concentrations))
        return;
    curveFitter->setSamples(times, concentrations);
    showReport(curveFitter->twoCompartmentReport(), QPoint(x() + width(), y()));
}
