// Times File > Open of a CSV file on the real, shown main window, the options dialog answered
// at once, until the new table is laid out and painted; prints the time and the memory.
#include "app/mainwindow.h"
#include "sheet/filedialog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>

namespace {

long statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_import FILE.csv\n");
        return 2;
    }
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    const long before = statusKilobytes("VmRSS:");
    FileDialog::setNextOpenFileName(QString::fromLocal8Bit(argv[1]));
    // Answers the options dialog at once, and closes a refusal's message box.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(0);
    auto* open = window.findChild<QAction*>(QStringLiteral("openAction"));
    QElapsedTimer timer;
    timer.start();
    open->trigger();
    // As the user sees it: the new table laid out and painted.
    QCoreApplication::sendPostedEvents();
    window.table()->viewport()->repaint();
    QCoreApplication::processEvents();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("rows %d  import %.3f s  resident %.0f MB (before %.0f MB, peak %.0f MB)\n", window.table()->rowCount(),
                seconds, statusKilobytes("VmRSS:") / 1024.0, before / 1024.0, statusKilobytes("VmHWM:") / 1024.0);
    return 0;
}
