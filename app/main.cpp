/*
 * Sets the program's names and icon, then runs the main window in the event loop.
 */
#include "app/applicationicon.h"
#include "app/mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Set first, because the main window's constructor already reads stored settings that these
    // names locate.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvel.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelkora"));
    QApplication::setWindowIcon(applicationIcon()); // every window without an icon of its own

    MainWindow window;
    window.show();
    return application.exec();
}
