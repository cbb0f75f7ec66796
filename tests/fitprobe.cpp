// A small program that runs fits the way Zelkora does, for tests that need a process of
// their own: its working directory, its environment, its streams and its end.
//   fitprobe fits             both fits of the shipped (or working-directory) module
//   fitprobe call MODULE FN   MODULE.FN() from the working directory
// With FITPROBE_REMOVE_WORKING_DIRECTORY set, the working directory is removed first; with
// FITPROBE_PYTHON_HOME set, the interpreter starts from that folder instead of Zelkora's own.
#include "fitting/curvefitter.h"
#include "fitting/pythoninterpreter.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (qEnvironmentVariableIsSet("FITPROBE_REMOVE_WORKING_DIRECTORY") && !QDir().rmdir(QDir::currentPath()))
        return 3;
    if (qEnvironmentVariableIsSet("FITPROBE_PYTHON_HOME"))
        PythonInterpreter::setPythonHome(qEnvironmentVariable("FITPROBE_PYTHON_HOME"));

    if (arguments.value(1) == QLatin1String("fits")) {
        CurveFitter fitter;
        fitter.setSamples({0.5, 1, 2, 4, 6, 8}, {12, 9.1, 6.2, 3.7, 2.6, 1.9});
        std::printf("one: %s\n", qPrintable(fitter.oneCompartmentReport().left(400)));
        std::printf("two: %s\n", qPrintable(fitter.twoCompartmentReport().left(400)));
    } else if (arguments.value(1) == QLatin1String("call") && arguments.size() == 4) {
        PythonInterpreter python;
        QString error;
        const QVector<double> values = python.callFunction(QStringLiteral("."), arguments[2], arguments[3], {}, error);
        QStringList texts;
        for (double value : values)
            texts << QString::number(value);
        std::printf("values: %s\nerror: %s\n", qPrintable(texts.join(',')), qPrintable(error));
    } else {
        std::fprintf(stderr, "usage: fitprobe fits | call MODULE FUNCTION\n");
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
