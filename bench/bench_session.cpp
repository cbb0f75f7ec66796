// A long session on the real window: fits of both models, Open commands of a mid-size file,
// Plot commands, results windows closed. Prints resident memory after a warm-up and as the
// session goes on; it should stay flat.
#include "app/mainwindow.h"
#include "sheet/filedialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebView>
#include <cmath>
#include <cstdio>
#include <malloc.h>

namespace {

// Reads the VmRSS line of /proc/self/status, in kilobytes; returns -1 when the line is missing.
long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Matches the full menu text, ampersand included, and returns null when no action has it.
QAction* action(MainWindow& window, const char* text)
{
    for (QAction* candidate : window.findChildren<QAction*>())
        if (candidate->text() == QLatin1String(text))
            return candidate;
    return nullptr;
}

void closeResultsWindows()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QWebView*>(widget) && widget->isVisible())
            widget->close(); // deletes itself
    // Flushing deferred deletions now frees the closed windows before the next measurement,
    // instead of at a later turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The CSV is written into a temporary folder made the current directory; the folder is removed
    // when it goes out of scope.
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    QFile csv(folder.filePath("study.csv"));
    csv.open(QIODevice::WriteOnly);
    // 2000 comma-separated rows of a time from 0.01 to 20 and a two-exponential value.
    for (int i = 0; i < 2000; ++i) {
        const double t = 0.01 * (i + 1);
        csv.write(QByteArray::number(t) + ',' + QByteArray::number(10 * std::exp(-1.5 * t) + 2 * std::exp(-0.1 * t))
                  + '\n');
    }
    csv.close();

    MainWindow window;
    window.show();
    const auto open = [&] {
        // Presetting the name lets Open skip its file dialog; the zero-delay shot fires inside the
        // options dialog's modal loop and closes it.
        FileDialog::setNextOpenFileName(csv.fileName());
        QTimer::singleShot(0, [] {
            if (QWidget* options = QApplication::activeModalWidget())
                options->close();
        });
        action(window, "&Open")->trigger();
    };
    // One round: 5 fits of each model, 2 Opens, 2 Plots, 2 results windows closed per fit pair.
    const auto round = [&] {
        for (int i = 0; i < 5; ++i) {
            action(window, "&Single Exponential")->trigger();
            action(window, "&Double Exponential")->trigger();
            closeResultsWindows();
        }
        open();
        open();
        action(window, "&Plot")->trigger();
        action(window, "&Plot")->trigger();
        // Lets the events posted by the plots run within the round.
        QCoreApplication::processEvents();
    };

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 10; ++i)
        round();
    // Returning freed heap to the system makes VmRSS follow live memory rather than the
    // allocator's reserve.
    malloc_trim(0);
    // The baseline for every later difference.
    const long warm = residentKilobytes();
    std::printf("after warm-up (50 fits of each model, 20 Opens, 20 Plots): %.1f MB\n", warm / 1024.0);
    for (int i = 1; i <= 100; ++i) {
        round();
        if (i % 25 == 0) {
            malloc_trim(0);
            // Each report reads VmRSS twice, once for the total and once for the difference from
            // the warm baseline.
            std::printf("after %3d more rounds (%d fits of each model, %d Opens, %d Plots): %.1f MB (%+.1f MB)\n", i,
                        5 * i, 2 * i, 2 * i, residentKilobytes() / 1024.0, (residentKilobytes() - warm) / 1024.0);
            std::fflush(stdout);
        }
    }
    std::printf("%.0f s in all\n", timer.elapsed() / 1000.0);
    return 0;
}
