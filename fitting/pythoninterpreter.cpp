#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "fitting/pythoninterpreter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

// sys.path as the interpreter started with it, to restore it should a module delete it.
PyObject* initialSearchPath = nullptr; // owned, released by finishPython

QString toQString(PyObject* text)
{
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size))
        return QString::fromUtf8(utf8, static_cast<int>(size));
    PyErr_Clear(); // lone surrogates
    PyRef bytes = PyRef::steal(PyUnicode_AsEncodedString(text, "utf-8", "replace"));
    if (!bytes) {
        PyErr_Clear();
        return QString();
    }
    return QString::fromUtf8(PyBytes_AS_STRING(bytes.get()), static_cast<int>(PyBytes_GET_SIZE(bytes.get())));
}

QString typeName(PyObject* object)
{
    return QString::fromUtf8(Py_TYPE(object)->tp_name);
}

// "a float", "an int": a type name as the object of a sentence.
QString withArticle(const QString& noun)
{
    const bool vowel = !noun.isEmpty() && QStringLiteral("aeiouAEIOU").contains(noun.front());
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + noun;
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

// The pending Python error as "Type: message", cleared. When printTraceback is set, the
// traceback goes to sys.stderr first; unlike PyErr_Print this never ends the process on
// SystemExit.
QString takePythonError(bool printTraceback)
{
    PyObject* rawType = nullptr;
    PyObject* rawValue = nullptr;
    PyObject* rawTraceback = nullptr;
    PyErr_Fetch(&rawType, &rawValue, &rawTraceback);
    PyErr_NormalizeException(&rawType, &rawValue, &rawTraceback);
    PyRef type = PyRef::steal(rawType);
    PyRef value = PyRef::steal(rawValue);
    PyRef traceback = PyRef::steal(rawTraceback);
    if (!type)
        return QString();
    if (printTraceback) {
        PyErr_Display(type.get(), value.get(), traceback.get());
        PyErr_Clear();
    }

    QString name = QString::fromUtf8(reinterpret_cast<PyTypeObject*>(type.get())->tp_name);
    name = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
    QString message;
    if (value) {
        PyRef text = PyRef::steal(PyObject_Str(value.get()));
        if (text && PyUnicode_Check(text.get()))
            message = toQString(text.get());
        else
            message = QStringLiteral("<exception str() failed>");
        PyErr_Clear();
    }
    return oneLine(message.isEmpty() ? name : name + QStringLiteral(": ") + message);
}

// Whether a thread that Python's threading module started is still running; Py_Finalize
// would wait for it without end.
bool pythonThreadsRunning()
{
    PyObject* threading = PyDict_GetItemString(PyImport_GetModuleDict(), "threading"); // borrowed
    if (!threading)
        return false;
    PyRef count = PyRef::steal(PyObject_CallMethod(threading, "active_count", nullptr));
    const long threads = count ? PyLong_AsLong(count.get()) : -1;
    PyErr_Clear();
    return threads != 1;
}

void flushStream(const char* name)
{
    if (PyObject* stream = PySys_GetObject(name)) // borrowed
        PyRef::steal(PyObject_CallMethod(stream, "flush", nullptr));
    PyErr_Clear();
}

void finishPython()
{
    Py_CLEAR(initialSearchPath);
    // A fit module may leave a thread running; the program still ends when asked to, so
    // Python is then left to go down with the process.
    if (pythonThreadsRunning()) {
        flushStream("stdout");
        flushStream("stderr");
        return;
    }
    Py_Finalize();
}

// Where the interpreter's standard library lives: the Python Zelkora was built against.
QString pythonHome = QStringLiteral(ZELKORA_PYTHON_HOME);
// Why the interpreter could not start; empty while it runs or has not been tried.
QString startFailure;

// Sets a configuration string from text in the locale's encoding, as Python reads paths.
PyStatus setConfigText(PyConfig& config, wchar_t** field, const QString& text)
{
    return PyConfig_SetBytesString(&config, field, QFile::encodeName(text).constData());
}

// The folders of PYTHONPATH, ahead of the standard library on sys.path as Python puts them,
// for a user's module's own imports.
void addUserSearchPath()
{
    PyObject* path = PySys_GetObject("path"); // borrowed
    const QList<QByteArray> folders = qgetenv("PYTHONPATH").split(':');
    Py_ssize_t position = 0;
    for (const QByteArray& folder : folders) {
        if (folder.isEmpty() || !path)
            continue;
        PyRef entry = PyRef::steal(PyUnicode_DecodeFSDefault(folder.constData()));
        if (entry && PyList_Insert(path, position, entry.get()) == 0)
            ++position;
    }
    PyErr_Clear();
}

// Starts the interpreter from the installation Zelkora was built against: neither a Python
// that comes first on PATH (a virtual environment, say) nor PYTHONHOME can move it, and no
// other PYTHON* variable changes it but PYTHONPATH, which a user's own module may need for
// its imports. Returns why it could not start, empty when it runs.
QString startPython()
{
    // Python reports a missing standard library with a dump of its path configuration on the
    // standard error stream and a half-started runtime; look for it first.
    const QString library
        = QDir(pythonHome).filePath(QStringLiteral("lib/python%1.%2").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION));
    if (!QFileInfo(QDir(library).filePath(QStringLiteral("os.py"))).isFile())
        return QStringLiteral("Python %1 could not start: its standard library is not in %2")
            .arg(QStringLiteral(PY_VERSION), QDir::toNativeSeparators(library));
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.use_environment = 0;
    config.install_signal_handlers = 0; // Zelkora keeps its own SIGINT handling
    config.write_bytecode = 0; // no __pycache__ beside a user's fit.py
    config.parse_argv = 0;
    PyStatus status = setConfigText(config, &config.home, pythonHome);
    if (!PyStatus_Exception(status)) // the executable fixes sys.executable and rules out a venv's
        status = setConfigText(config, &config.program_name, QStringLiteral(ZELKORA_PYTHON_EXECUTABLE));
    if (!PyStatus_Exception(status))
        status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (!PyStatus_Exception(status)) {
        addUserSearchPath();
        return QString();
    }
    QString cause
        = status.err_msg ? QString::fromUtf8(status.err_msg) : QStringLiteral("exit status %1").arg(status.exitcode);
    if (status.func)
        cause = QString::fromUtf8(status.func) + QStringLiteral(": ") + cause;
    return QStringLiteral("Python %1 could not start from %2: %3")
        .arg(QStringLiteral(PY_VERSION), QDir::toNativeSeparators(pythonHome), oneLine(cause));
}

void invalidateImportCaches()
{
    PyRef importlib = PyRef::steal(PyImport_ImportModule("importlib"));
    PyRef done = PyRef::steal(importlib ? PyObject_CallMethod(importlib.get(), "invalidate_caches", nullptr) : nullptr);
    if (!done)
        PyErr_Clear();
}

} // namespace

PythonInterpreter::PythonInterpreter(const QString& shippedModuleFolder, QObject* parent)
    : QObject(parent)
    , shippedDirectory(shippedModuleFolder)
{
    if (!Py_IsInitialized() && startFailure.isEmpty()) {
        // A traceback or a diagnostic line written to a pipe whose reader has gone must not
        // end the program: ignore SIGPIPE, as Python does in a process of its own.
        std::signal(SIGPIPE, SIG_IGN);
        startFailure = startPython();
        if (startFailure.isEmpty()) {
            // Extension modules such as numpy cannot be loaded again into a re-initialised
            // interpreter, so Python lives until the process ends, however many
            // PythonInterpreter objects come and go.
            std::atexit(finishPython);
            initialSearchPath = PySequence_List(PySys_GetObject("path"));
            if (!initialSearchPath)
                PyErr_Clear();
        }
    }
    vectorTypeId = qRegisterMetaType<QVector<double>>("QVector<double>");
}

PythonInterpreter::~PythonInterpreter()
{
    module.reset();
}

void PythonInterpreter::setPythonHome(const QString& home)
{
    pythonHome = home;
}

QString PythonInterpreter::shippedModuleDirectory()
{
    if (!QCoreApplication::instance())
        return QString();
    const QDir executableFolder(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(executableFolder.filePath(QStringLiteral("../share/zelkora")));
    if (QFileInfo(installed + QStringLiteral("/fit.py")).isFile())
        return installed;
    return executableFolder.path();
}

QString PythonInterpreter::moduleDirectory(const QString& directory, const QString& moduleName) const
{
    if (!directory.isEmpty()) {
        // Resolved now: the working directory may have changed or gone since the last call.
        const QString absolute = QFileInfo(directory).absoluteFilePath();
        const QDir folder(absolute);
        if (QFileInfo(folder.filePath(moduleName + QStringLiteral(".py"))).isFile()
            || QFileInfo(folder.filePath(moduleName + QStringLiteral("/__init__.py"))).isFile())
            return QDir::cleanPath(absolute);
    }
    return shippedDirectory;
}

namespace {

// sys.path, restored from its start-up copy when a module deleted or replaced it; null (with
// a Python error pending) when that fails.
PyObject* searchPath()
{
    PyObject* path = PySys_GetObject("path"); // borrowed
    if (path && PyList_Check(path))
        return path;
    PyRef fresh = PyRef::steal(initialSearchPath ? PySequence_List(initialSearchPath) : PyList_New(0));
    if (!fresh || PySys_SetObject("path", fresh.get()) != 0)
        return nullptr;
    return PySys_GetObject("path");
}

} // namespace

bool PythonInterpreter::makeOnlyImportable(const QString& directory)
{
    PyObject* path = searchPath();
    if (!path)
        return false;
    // Only the folder of the module being loaded is ours on sys.path, always first: the folder
    // of an earlier module is not searched any more, and a user's site-packages cannot hide
    // the module the program means to load.
    for (const QString& entry : {importableDirectory, directory}) {
        if (entry.isEmpty())
            continue;
        PyRef text = PyRef::steal(PyUnicode_FromString(entry.toUtf8().constData()));
        if (!text)
            return false;
        for (Py_ssize_t i = PyList_GET_SIZE(path) - 1; i >= 0; --i) {
            const int same = PyObject_RichCompareBool(PyList_GET_ITEM(path, i), text.get(), Py_EQ);
            if (same < 0 || (same == 1 && PySequence_DelItem(path, i) != 0))
                return false;
        }
    }
    importableDirectory.clear();
    if (directory.isEmpty())
        return true;
    PyRef entry = PyRef::steal(PyUnicode_FromString(directory.toUtf8().constData()));
    if (!entry || PyList_Insert(path, 0, entry.get()) != 0)
        return false;
    importableDirectory = directory;
    return true;
}

QString PythonInterpreter::moduleFile() const
{
    PyRef file = PyRef::steal(PyObject_GetAttrString(module.get(), "__file__"));
    if (!file || !PyUnicode_Check(file.get())) {
        PyErr_Clear();
        return QStringLiteral("without a file");
    }
    return QDir::toNativeSeparators(toQString(file.get()));
}

PyRef PythonInterpreter::sequenceToTuple(const QVariant& vector) const
{
    QVector<double> values;
    if (vector.userType() == vectorTypeId) {
        values = vector.value<QVector<double>>();
    } else {
        QVariant converted = vector;
        if (converted.convert(vectorTypeId))
            values = converted.value<QVector<double>>();
    }
    PyRef tuple = PyRef::steal(PyTuple_New(values.size()));
    for (int i = 0; tuple && i < values.size(); ++i)
        PyTuple_SetItem(tuple.get(), i, PyFloat_FromDouble(values[i]));
    return tuple;
}

PyRef PythonInterpreter::argumentTuple(const QList<QVariant>& arguments, QString& problem) const
{
    PyRef tuple = PyRef::steal(PyTuple_New(arguments.size()));
    for (int i = 0; tuple && i < arguments.size(); ++i) {
        const QVariant& argument = arguments[i];
        PyRef item;
        if (argument.canConvert(vectorTypeId))
            item = sequenceToTuple(argument);
        else if (argument.userType() == QMetaType::Double)
            item = PyRef::steal(PyFloat_FromDouble(argument.toDouble()));
        if (!item) {
            PyErr_Clear();
            problem = QStringLiteral("argument %1 is %2, which cannot be passed to Python")
                          .arg(i + 1)
                          .arg(argument.typeName() ? withArticle(QString::fromLatin1(argument.typeName()))
                                                   : QStringLiteral("an invalid value"));
            return PyRef();
        }
        PyTuple_SetItem(tuple.get(), i, item.release());
    }
    return tuple;
}

void PythonInterpreter::forgetModule(const QString& moduleName)
{
    if (!Py_IsInitialized())
        return;
    if (PyObject* modules = PyImport_GetModuleDict())
        if (PyDict_DelItemString(modules, moduleName.toUtf8().constData()) != 0)
            PyErr_Clear();
    module.reset();
}

QVector<double> PythonInterpreter::callFunction(const QString& directory, const QString& moduleName,
                                                const QString& functionName, const QList<QVariant>& arguments,
                                                QString& errorText)
{
    CallResult result = call(directory, moduleName, functionName, arguments);
    if (result.failed())
        errorText = result.failure;
    else if (!result.moduleText.isEmpty())
        errorText = result.moduleText;
    return result.values;
}

QString PythonInterpreter::loadModule(const QString& directory, const QString& moduleName)
{
    if (!startFailure.isEmpty())
        return QStringLiteral("The fit module '%1' could not be loaded: %2").arg(moduleName, startFailure);
    if (!searchPath()) // a module may have deleted it, and later calls import too
        PyErr_Clear();
    const QByteArray moduleUtf8 = moduleName.toUtf8();
    module = PyRef::borrow(PyDict_GetItemString(PyImport_GetModuleDict(), moduleUtf8.constData()));
    if (!module) {
        invalidateImportCaches(); // a fit.py may have appeared since the last look
        PyRef name = PyRef::steal(PyUnicode_FromString(moduleUtf8.constData()));
        if (name && makeOnlyImportable(moduleDirectory(directory, moduleName)))
            module = PyRef::steal(PyImport_Import(name.get()));
    }
    if (!module)
        return QStringLiteral("The fit module '%1' could not be loaded: %2").arg(moduleName, takePythonError(false));
    return QString();
}

PythonInterpreter::CallResult PythonInterpreter::call(const QString& directory, const QString& moduleName,
                                                      const QString& functionName, const QList<QVariant>& arguments)
{
    const auto fail = [](const QString& cause) { return CallResult{{}, {}, cause}; };
    const QString loadFailure = loadModule(directory, moduleName);
    if (!loadFailure.isEmpty())
        return fail(loadFailure);

    const QString qualifiedName = moduleName + QLatin1Char('.') + functionName;
    PyRef function = PyRef::steal(PyObject_GetAttrString(module.get(), functionName.toUtf8().constData()));
    if (!function) {
        PyErr_Clear();
        return fail(QStringLiteral("The fit module '%1' (%2) has no function '%3'")
                        .arg(moduleName, moduleFile(), functionName));
    }
    if (!PyCallable_Check(function.get()))
        return fail(QStringLiteral("'%3' in the fit module '%1' (%2) is %4, not a function")
                        .arg(moduleName, moduleFile(), functionName, withArticle(typeName(function.get()))));

    QString problem;
    PyRef argumentsTuple = argumentTuple(arguments, problem);
    if (!argumentsTuple)
        return fail(QStringLiteral("Cannot call %1: %2").arg(qualifiedName, problem));

    PyRef returned = PyRef::steal(PyObject_CallObject(function.get(), argumentsTuple.get()));
    argumentsTuple.reset();
    if (!returned)
        return fail(QStringLiteral("%1 raised %2").arg(qualifiedName, takePythonError(true)));

    CallResult result;
    if (PyList_Check(returned.get())) {
        result.values.reserve(static_cast<int>(std::min<Py_ssize_t>(PyList_GET_SIZE(returned.get()), 1 << 20)));
        // An item's __float__ may change the list: hold each item while it is converted and
        // read the size afresh each time.
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(returned.get()); ++i) {
            const PyRef item = PyRef::borrow(PyList_GET_ITEM(returned.get(), i));
            const double value = PyFloat_AsDouble(item.get());
            if (value == -1.0 && PyErr_Occurred())
                PyErr_Clear();
            result.values.append(value);
        }
    } else if (PyUnicode_Check(returned.get())) {
        result.moduleText = toQString(returned.get());
    } else if (PyBytes_Check(returned.get())) {
        result.moduleText = QString::fromLatin1(PyBytes_AS_STRING(returned.get()),
                                                static_cast<int>(PyBytes_GET_SIZE(returned.get())));
    } else {
        result.failure = QStringLiteral("%1 returned %2 instead of a list of numbers")
                             .arg(qualifiedName, withArticle(typeName(returned.get())));
    }
    if (PyErr_Occurred())
        return fail(QStringLiteral("%1 left a Python error behind: %2").arg(qualifiedName, takePythonError(false)));
    return result;
}
