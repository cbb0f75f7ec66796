/*
 * Embeds Python through PythonInterpreter in the test process and calls functions of a module
 * written to a temporary folder, checking how Qt values become Python arguments and how returned
 * objects, raised exceptions and refused arguments come back. initTestCase must run first: it
 * writes the module, makes its folder the current directory that "." names, and creates the one
 * interpreter every test shares. result returns the whole CallResult with values, the module's
 * text and the failure cause, while call uses callFunction, which returns the values and puts the
 * text or failure into one string. Some tests also read sys.path and Python's error indicator
 * directly through the C API.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "fitting/pythoninterpreter.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <memory>

using Vector = QVector<double>;
Q_DECLARE_METATYPE(Vector)

namespace {

// Every function takes *args so any argument list reaches it, and most return one kind of value or
// fail one way. clears_list and shrinks_list change their own list while its first item is
// converted to a float, kinds names each argument's type with tuple lengths, echo flattens the
// arguments, and counted reports its call count and how often the working folder and '.' are on
// sys.path.
const QByteArray bridgeModule = R"PY(
import os
import sys

calls = []

def silence(*args):
    sys.stderr = open(os.devnull, 'w')
    return []

def restore(*args):
    sys.stderr = sys.__stderr__
    return []

def floats(*args): return [1.5, 0.25]
def integers(*args): return [2, 3]
def empty(*args): return []
def text(*args): return 'no convergence'
def latin1(*args): return b'caf\xe9'
def pair(*args): return (1.0, 2.0)
def nothing(*args): return None
def number(*args): return 4.0
def mixed(*args): return [1.0, 'x', None, [2.0], 3]
def subclass(*args):
    class Values(list): pass
    return Values([7.0, 8.0])
def clears_list(*args):
    values = []
    class Clearing:
        def __float__(self):
            values.clear()
            return 9.0
    values.extend([Clearing(), 2.0, 3.0, 4.0])
    return values
def shrinks_list(*args):
    values = []
    class Shrinking:
        def __float__(self):
            del values[2:]
            return 9.0
    values.extend([Shrinking(), 2.0, 3.0, 4.0])
    return values
def raises(*args): raise ValueError('bad data')
def exits(*args): sys.exit(3)
def broken_message(*args):
    class Broken(Exception):
        def __str__(self): raise RuntimeError('no text')
    raise Broken()
not_callable = 42

def kinds(*args):
    return ' '.join(type(a).__name__ + (str(len(a)) if isinstance(a, tuple) else '') for a in args)

def echo(*args):
    flat = []
    for a in args:
        flat.extend(a if isinstance(a, tuple) else (a,))
    return flat

def counted(*args):
    calls.append(1)
    return [float(len(calls)), float(sys.path.count(os.getcwd())), float(sys.path.count('.'))]
)PY";

} // namespace

class PythonBridgeTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void resultConversion_data();
    void resultConversion();
    void callFailures_data();
    void callFailures();
    void argumentConversion_data();
    void argumentConversion();
    void unsupportedArgumentIsRefused();
    void repeatedCallsReuseModuleAndPath();
    void moduleSearch_data();
    void moduleSearch();
    void earlierModuleFolderLeavesTheSearchPath();
    void pendingErrorDoesNotLeakIntoNextCall();
    void residentMemoryFlatOverManyCalls();

private:
    // Goes through callFunction, whose error string carries the module's text or the failure
    // cause.
    QVector<double> call(const QString& function, const QList<QVariant>& arguments, QString& error,
                         const QString& module = QStringLiteral("bridge_module"));
    PythonInterpreter::CallResult result(const QString& function, const QList<QVariant>& arguments = {},
                                         const QString& module = QStringLiteral("bridge_module"));

    // Holds bridge_module.py and becomes the current directory, which is the folder "." names in
    // call and result.
    QTemporaryDir folder;
    // One interpreter shared by every test, so modules imported by one test stay loaded for the
    // next.
    std::unique_ptr<PythonInterpreter> interpreter;
};

void PythonBridgeTest::initTestCase()
{
    QVERIFY(folder.isValid());
    writeFile(folder.filePath("bridge_module.py"), bridgeModule);
    QVERIFY(QDir::setCurrent(folder.path()));
    interpreter = std::make_unique<PythonInterpreter>();
}

QVector<double> PythonBridgeTest::call(const QString& function, const QList<QVariant>& arguments, QString& error,
                                       const QString& module)
{
    return interpreter->callFunction(QStringLiteral("."), module, function, arguments, error);
}

PythonInterpreter::CallResult PythonBridgeTest::result(const QString& function, const QList<QVariant>& arguments,
                                                       const QString& module)
{
    return interpreter->call(QStringLiteral("."), module, function, arguments);
}

void PythonBridgeTest::resultConversion_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<Vector>("values");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("failed");
    QTest::newRow("list of floats") << "floats" << Vector{1.5, 0.25} << "" << false;
    QTest::newRow("list of ints") << "integers" << Vector{2, 3} << "" << false;
    QTest::newRow("list subclass") << "subclass" << Vector{7, 8} << "" << false;
    QTest::newRow("empty list") << "empty" << Vector{} << "" << false;
    // mixed gives 1 for 1.0, -1 each for 'x', None and [2.0], and 3 for the int, so a bad item
    // costs its place in the list but not the call.
    QTest::newRow("non-number items give -1") << "mixed" << Vector{1, -1, -1, -1, 3} << "" << false;
    // An item's __float__ that frees the items read next, or shortens the list under the loop.
    QTest::newRow("item empties its list") << "clears_list" << Vector{9} << "" << false;
    // Values read before the list changed are kept and the loop stops at the new end: clears_list
    // yields only 9, shrinks_list keeps 9 and 2 after deleting from index 2.
    QTest::newRow("item shortens its list") << "shrinks_list" << Vector{9, 2} << "" << false;
    // A str result is the module's own text, not a failure, and bytes are read as Latin-1, so
    // b'caf\xe9' becomes café.
    QTest::newRow("str") << "text" << Vector{} << "no convergence" << false;
    QTest::newRow("bytes as Latin-1") << "latin1" << Vector{} << QString::fromUtf8("café") << false;
    QTest::newRow("tuple") << "pair" << Vector{} << "" << true;
    QTest::newRow("None") << "nothing" << Vector{} << "" << true;
    QTest::newRow("number") << "number" << Vector{} << "" << true;
}

void PythonBridgeTest::resultConversion()
{
    QFETCH(QString, function);
    QFETCH(Vector, values);
    QFETCH(QString, error);
    QFETCH(bool, failed);
    const PythonInterpreter::CallResult outcome = result(function);
    QCOMPARE(outcome.values, values);
    QCOMPARE(outcome.moduleText, error);
    QCOMPARE(outcome.failed(), failed);
    // callFunction splits the same outcome: the module's text, or the cause of a failure.
    QString errorText;
    QCOMPARE(call(function, {}, errorText), values);
    QCOMPARE(errorText, failed ? outcome.failure : error);
}

void PythonBridgeTest::callFailures_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("missing module") << "absent_module"
                                    << "f"
                                    << "could not be loaded: ModuleNotFoundError: No module named 'absent_module'";
    // The pattern accepts the function name and the module's file in either order.
    QTest::newRow("missing callable") << "bridge_module"
                                      << "LM1COMP"
                                      << "has no function 'LM1COMP'.*bridge_module\\.py|bridge_module\\.py.*has no "
                                         "function 'LM1COMP'";
    QTest::newRow("not callable") << "bridge_module"
                                  << "not_callable"
                                  << "'not_callable' .* is an int, not a function";
    QTest::newRow("neither list nor str") << "bridge_module"
                                          << "nothing"
                                          << "bridge_module.nothing returned a NoneType instead of a list of numbers";
    QTest::newRow("raises") << "bridge_module"
                            << "raises"
                            << "bridge_module.raises raised ValueError: bad data";
    // sys.exit inside the module becomes a failure message, so the test process goes on, as the
    // call that follows the checks confirms.
    QTest::newRow("sys.exit is caught") << "bridge_module"
                                        << "exits"
                                        << "raised SystemExit: 3";
    // When the exception's own __str__ raises, the failure uses a fixed text in its place.
    QTest::newRow("broken __str__") << "bridge_module"
                                    << "broken_message"
                                    << "raised Broken: <exception str\\(\\) failed>";
}

void PythonBridgeTest::callFailures()
{
    QFETCH(QString, module);
    QFETCH(QString, function);
    QFETCH(QString, pattern);
    const PythonInterpreter::CallResult outcome = result(function, {QVariant(1.0)}, module);
    QVERIFY(outcome.values.isEmpty());
    QVERIFY2(outcome.failure.contains(QRegularExpression(pattern)), qPrintable(outcome.failure));
    QVERIFY(outcome.moduleText.isEmpty());
    // The process is still alive and the bridge still works.
    const PythonInterpreter::CallResult next = result(QStringLiteral("floats"));
    QCOMPARE(next.values, (Vector{1.5, 0.25}));
    QVERIFY(!next.failed());
}

void PythonBridgeTest::argumentConversion_data()
{
    QTest::addColumn<QList<QVariant>>("arguments");
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<Vector>("flat");
    // A QVector<double> arrives as a tuple of floats and a double as a float; tuples keep their
    // length, e.g. the fit arguments arrive as tuple2 tuple2 float float and echo flattens them to
    // 1, 2, 8, 4, 1, 0.1.
    QTest::newRow("empty vector") << QList<QVariant>{QVariant::fromValue(Vector{})} << "tuple0" << Vector{};
    QTest::newRow("three values") << QList<QVariant>{QVariant::fromValue(Vector{1, 2.5, -3})} << "tuple3"
                                  << Vector{1, 2.5, -3};
    QTest::newRow("a double") << QList<QVariant>{QVariant(0.5)} << "float" << Vector{0.5};
    QTest::newRow("fit arguments") << QList<QVariant>{QVariant::fromValue(Vector{1, 2}),
                                                      QVariant::fromValue(Vector{8, 4}), QVariant(1.0), QVariant(0.1)}
                                   << "tuple2 tuple2 float float" << Vector{1, 2, 8, 4, 1, 0.1};
}

void PythonBridgeTest::argumentConversion()
{
    QFETCH(QList<QVariant>, arguments);
    QFETCH(QString, kinds);
    QFETCH(Vector, flat);
    QString errorText;
    // kinds returns a str, so no values come back and its description arrives in errorText as
    // module text.
    QVERIFY(call(QStringLiteral("kinds"), arguments, errorText).isEmpty());
    QCOMPARE(errorText, kinds);
    QString echoError;
    QCOMPARE(call(QStringLiteral("echo"), arguments, echoError), flat);
}

void PythonBridgeTest::unsupportedArgumentIsRefused()
{
    const PythonInterpreter::CallResult outcome
        = result(QStringLiteral("kinds"), {QVariant(1.0), QVariant(QStringLiteral("x"))});
    QVERIFY(outcome.values.isEmpty());
    // The failure names the argument by its 1-based position and its Qt type: here the second
    // argument's QString, and below the first argument's invalid QVariant.
    QVERIFY2(outcome.failure.contains(QStringLiteral("argument 2 is a QString")), qPrintable(outcome.failure));
    const PythonInterpreter::CallResult invalid = result(QStringLiteral("kinds"), {QVariant()});
    QVERIFY2(invalid.failure.contains(QStringLiteral("argument 1 is an invalid value")), qPrintable(invalid.failure));
}

void PythonBridgeTest::repeatedCallsReuseModuleAndPath()
{
    // A second copy of the module under a new name starts its own call counter at zero, whatever
    // earlier tests called.
    writeFile(folder.filePath("counting_module.py"), bridgeModule);
    QString errorText;
    const Vector first = call(QStringLiteral("counted"), {}, errorText, QStringLiteral("counting_module"));
    const Vector second = call(QStringLiteral("counted"), {}, errorText, QStringLiteral("counting_module"));
    // The first call sees one call, the current folder once on sys.path in absolute form, and '.'
    // itself not at all.
    QCOMPARE(first, (Vector{1, 1, 0}));
    // The same module object; its folder, made absolute, still on sys.path once.
    QCOMPARE(second, (Vector{2, 1, 0}));
}

namespace {

// How often the folder (as the bridge puts it there: absolute, clean) is on sys.path.
int searchPathCount(const QString& folder)
{
    // The folder is compared in its absolute, cleaned form, since a relative or uncleaned spelling
    // of the same folder would not match the stored string.
    const QString entry = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    PyObject* path = PySys_GetObject("path"); // borrowed
    int count = 0;
    // The loop runs only while sys.path exists and is a list; entries that are not strings are
    // skipped.
    for (Py_ssize_t i = 0; path && PyList_Check(path) && i < PyList_GET_SIZE(path); ++i) {
        PyObject* item = PyList_GET_ITEM(path, i);
        if (PyUnicode_Check(item) && QString::fromUtf8(PyUnicode_AsUTF8(item)) == entry)
            ++count;
    }
    return count;
}

} // namespace

void PythonBridgeTest::moduleSearch_data()
{
    QTest::addColumn<QStringList>("files"); // of the folder searched first, each defining origin()
    QTest::addColumn<Vector>("values"); // what origin() returns; empty: the shipped module, which has none
    // origin() answers 1 from a module file and 2 from a package's __init__.py, telling which of
    // the two was imported.
    QTest::newRow("module file") << QStringList{"fit.py"} << Vector{1};
    QTest::newRow("package") << QStringList{"fit/__init__.py"} << Vector{2};
    // A folder without __init__.py and a lone fit.pyc are not taken as the fit module; the call
    // then reaches the shipped fit.py, which has no origin().
    QTest::newRow("folder without __init__.py") << QStringList{"fit/fit.py"} << Vector{};
    QTest::newRow("compiled module alone") << QStringList{"fit.pyc"} << Vector{};
    QTest::newRow("nothing") << QStringList{} << Vector{};
}

void PythonBridgeTest::moduleSearch()
{
    QFETCH(QStringList, files);
    QFETCH(Vector, values);
    QTemporaryDir searched;
    for (const QString& file : files)
        writeFile(searched.filePath(file),
                  QByteArray("def origin(*args):\n    return [") + (file.endsWith("__init__.py") ? "2.0" : "1.0")
                      + "]\n");
    // fit is forgotten before the call so an earlier import is not reused, and after it so this
    // row's module, whose folder is deleted at the end of the row, is not left cached.
    interpreter->forgetModule(QStringLiteral("fit"));
    const PythonInterpreter::CallResult outcome
        = interpreter->call(searched.path(), QStringLiteral("fit"), QStringLiteral("origin"), {});
    interpreter->forgetModule(QStringLiteral("fit"));
    if (values.isEmpty()) {
        const QString shipped = QDir::toNativeSeparators(PythonInterpreter::shippedModuleDirectory() + "/fit.py");
        QVERIFY2(outcome.failure.contains(QStringLiteral("(%1) has no function 'origin'").arg(shipped)),
                 qPrintable(outcome.failure));
    } else {
        QVERIFY2(!outcome.failed(), qPrintable(outcome.failure));
        QCOMPARE(outcome.values, values);
    }
}

void PythonBridgeTest::earlierModuleFolderLeavesTheSearchPath()
{
    QTemporaryDir first, second;
    writeFile(first.filePath("first_module.py"), bridgeModule);
    writeFile(second.filePath("second_module.py"), bridgeModule);
    const auto floats = [this](const QString& from, const char* module) {
        return interpreter->call(from, QString::fromLatin1(module), QStringLiteral("floats"), {}).values;
    };
    QCOMPARE(floats(first.path(), "first_module"), (Vector{1.5, 0.25}));
    QCOMPARE(searchPathCount(first.path()), 1);
    QCOMPARE(floats(second.path(), "second_module"), (Vector{1.5, 0.25}));
    // Loading from a second folder takes the first folder off sys.path and adds the second once.
    QCOMPARE(searchPathCount(first.path()), 0);
    QCOMPARE(searchPathCount(second.path()), 1);
    // The module already loaded stays usable; its folder is not searched again.
    QCOMPARE(floats(first.path(), "first_module"), (Vector{1.5, 0.25}));
    QCOMPARE(searchPathCount(first.path()), 0);
}

void PythonBridgeTest::pendingErrorDoesNotLeakIntoNextCall()
{
    // Converting 'x' and None fails inside the bridge; those errors must be cleared there.
    const PythonInterpreter::CallResult mixed = result(QStringLiteral("mixed"));
    QCOMPARE(mixed.values.size(), 5);
    QVERIFY2(!mixed.failed(), qPrintable(mixed.failure));
    // PyErr_Occurred is read directly because the interpreter lives in this process; a set
    // indicator here would mean the bridge left an error pending.
    QVERIFY(!PyErr_Occurred());
    const PythonInterpreter::CallResult next = result(QStringLiteral("floats"));
    QCOMPARE(next.values, (Vector{1.5, 0.25}));
    QVERIFY2(!next.failed() && next.moduleText.isEmpty(), qPrintable(next.failure));
}

namespace {

// Reads the resident set size in kB from the VmRSS line of /proc/self/status, so it works on Linux
// only: a line such as "VmRSS:    123456 kB" gives 123456 once the label is cut and the rest is
// trimmed and split; -1 if the file cannot be opened or has no such line.
long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

void PythonBridgeTest::residentMemoryFlatOverManyCalls()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed memory in quarantine; its leak checker covers this build");
#endif
    // Two 50-value vectors and two doubles, shaped like a fit call, so each call converts 100
    // values and two floats.
    const QList<QVariant> arguments{QVariant::fromValue(Vector(50, 1.0)), QVariant::fromValue(Vector(50, 2.0)),
                                    QVariant(1.0), QVariant(0.1)};
    const auto callMany = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QString errorText;
            // Odd i calls echo and even i calls raises, so both the result path and the failure
            // path are repeated, 5,000 times each in the measured run.
            call(i % 2 ? QStringLiteral("echo") : QStringLiteral("raises"), arguments, errorText);
        }
    };
    QString ignored;
    call(QStringLiteral("silence"), {}, ignored); // the raising calls print 5,500 tracebacks
    // The first 1,000 calls let one-time allocations settle before the baseline is read.
    callMany(1000);
    const long before = residentKilobytes();
    callMany(10000);
    const long growth = residentKilobytes() - before;
    call(QStringLiteral("restore"), {}, ignored);
    // A leaked argument tuple alone would cost about 10 MB over these calls.
    QVERIFY2(growth < 3000, qPrintable(QString("grew by %1 kB").arg(growth)));
}

ZELKORA_CORE_TEST_MAIN(PythonBridgeTest)
#include "tst_pythonbridge.moc"
