#include "app/resultswindow.h"

#include <QScreen>
#include <QStyle>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWidget>
#include <algorithm>

QSize reportContentSize(const Report& report)
{
    QWebPage page;
    page.settings()->setAttribute(QWebSettings::JavascriptEnabled, false);
    // A report's table cells do not wrap, so at the narrowest layout the page is as wide as
    // its widest table; a plain message is measured on one line.
    page.mainFrame()->setHtml(report.isDocument ? report.text
                                                : QStringLiteral("<body style=\"white-space:nowrap\">") + report.text);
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

void placeResultsWindow(QWidget* window, const Report& report, const QPoint& position, const QWidget* mainWindow)
{
    const QScreen* screen = mainWindow->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
    // The window manager's frame, taken to be as large as the main window's.
    const QSize frameMargins = mainWindow->frameGeometry().size() - mainWindow->geometry().size();
    const QSize room = available.size() - frameMargins;
    const int scrollBar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QSize size = reportContentSize(report) + QSize(4, 4);
    if (size.height() > room.height())
        size.rwidth() += scrollBar;
    if (size.width() > room.width())
        size.rheight() += scrollBar;
    window->resize(size.expandedTo(QSize(240, 60)).boundedTo(room));
    window->move(keepOnScreen(QRect(position, window->size() + frameMargins), available).topLeft());
}
