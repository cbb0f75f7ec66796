#include "resultswindow.h"

#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <algorithm>

QSize reportContentSize(const QString& report)
{
    QWebPage page;
    page.settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
    // A report's table cells do not wrap, so at the narrowest layout the page is as wide as
    // its widest table; a plain message is measured on one line.
    const bool document = report.startsWith(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive);
    page.mainFrame()->setHtml(document ? report : QStringLiteral("<body style=\"white-space:nowrap\">") + report);
    // Reading an element's geometry lays the page out; the contents size is stale until then.
    const auto laidOutSize = [&page](const QSize& viewport) {
        page.setViewportSize(viewport);
        page.mainFrame()->documentElement().geometry();
        return page.mainFrame()->contentsSize();
    };
    const int width = laidOutSize(QSize(1, 1)).width();
    return {width, laidOutSize(QSize(width, 1)).height()};
}

QRect keepOnScreen(const QRect& frame, const QRect& available)
{
    QRect placed = frame;
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    return placed;
}
