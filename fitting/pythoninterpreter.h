#pragma once

#include "fitting/pyref.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

// Owns the embedded Python interpreter and calls functions of Python modules with sample
// vectors and numbers. The interpreter is started by the first instance and finalised when
// the process exits; when it cannot start, every load and call fails with the reason.
class PythonInterpreter : public QObject
{
    Q_OBJECT
public:
    // shippedDirectory: where the shipped fit module is looked for when the directory of a
    // call does not hold the module; empty for none.
    explicit PythonInterpreter(const QString& shippedDirectory = shippedModuleDirectory(), QObject* parent = nullptr);
    ~PythonInterpreter() override;

    // What one call of a module's function gave.
    struct CallResult
    {
        // A list result's items as doubles (-1.0 for an item that is not a number).
        QVector<double> values;
        // The str the function returned (bytes are read as Latin-1).
        QString moduleText;
        // Why the call gave nothing of the function's own: the module could not be loaded,
        // the function is missing or not callable, an argument could not be passed, the
        // function raised, or it returned neither a list nor a string. Empty otherwise.
        QString failure;
        bool failed() const { return !failure.isEmpty(); }
    };

    // Imports moduleName from directory when it holds the module (moduleName.py or a package),
    // otherwise from the folder of the shipped fit module, and calls its function with the
    // arguments (QVector<double> becomes a tuple of floats, a double a float).
    CallResult call(const QString& directory, const QString& moduleName, const QString& functionName,
                    const QList<QVariant>& arguments);

    // Imports moduleName as call() does (a module already loaded is kept); returns why it
    // could not be loaded, empty when it is.
    QString loadModule(const QString& directory, const QString& moduleName);

    // call() with its outcome split: the values are returned, and errorText receives the
    // module's text or, when the call failed, the cause.
    QVector<double> callFunction(const QString& directory, const QString& moduleName, const QString& functionName,
                                 const QList<QVariant>& arguments, QString& errorText);

    // Drops a module from Python's module cache, so that the next call reads its file again.
    // The program reads a module once per run and never calls this; it is the seam for tests
    // that change the working directory (and so the module) between calls.
    void forgetModule(const QString& moduleName);

    // Where the interpreter finds its standard library, for the first instance to start it
    // from (by default the Python Zelkora was built against). A seam for tests that need an
    // interpreter that cannot start.
    static void setPythonHome(const QString& home);

    // The folder of the fit module that ships with Zelkora, found from the executable's own
    // place: share/zelkora beside its bin/ when installed, the executable's folder in a build.
    static QString shippedModuleDirectory();

private:
    PyRef sequenceToTuple(const QVariant& vector) const;
    PyRef argumentTuple(const QList<QVariant>& arguments, QString& problem) const;
    // The folder to load moduleName from: directory (resolved now) when it holds the module's
    // source (name.py or a package name/), otherwise the shipped module's folder.
    QString moduleDirectory(const QString& directory, const QString& moduleName) const;
    // Puts directory first on sys.path and takes the one an earlier load put there off it, so
    // that nothing else of a folder becomes importable unless it holds the module. False when
    // Python refused (an error is pending then).
    bool makeOnlyImportable(const QString& directory);
    QString moduleFile() const;

    PyRef module;
    QString importableDirectory;
    QString shippedDirectory;
    int vectorTypeId;
};
