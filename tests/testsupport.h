#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>
#include <cmath>

// Gives each test process its own empty settings store and runtime folder, so that tests
// never read or write the user's real settings.
class IsolatedEnvironment
{
public:
    IsolatedEnvironment()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
        const QString runtime = home.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    QString path() const { return home.path(); }

private:
    QTemporaryDir home;
};

inline void setZelkoraIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvel.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelkora"));
}

inline bool fuzzyCompare(double actual, double expected, double relativeTolerance)
{
    if (actual == expected)
        return true;
    return std::fabs(actual - expected) <= relativeTolerance * std::fabs(expected);
}

// Writes a file, creating its folder; returns the path.
inline QString writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(contents);
    return path;
}

// The records of a CSV text as RFC 4180 has them: fields split at commas outside quotes,
// quoted fields with "" for a quote and line breaks kept.
inline QList<QStringList> records(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            row << field;
            field.clear();
            any = true;
        } else if (c == '\n') {
            if (any || !field.isEmpty())
                rows << (row << field);
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.isEmpty())
        rows << (row << field);
    return rows;
}

// A CSV text with a header as rows keyed by key(row), each a map of column to text. Fails the
// test when a record has not the header's number of fields.
template <typename Key> QMap<QString, QMap<QString, QString>> keyedRecords(const QString& text, Key key)
{
    QMap<QString, QMap<QString, QString>> rows;
    QList<QStringList> lines = records(text);
    if (lines.isEmpty())
        return rows;
    const QStringList header = lines.takeFirst();
    for (const QStringList& cells : lines) {
        if (cells.size() != header.size())
            QTest::qFail(
                qPrintable(
                    QStringLiteral("%1 fields, not %2: %3").arg(cells.size()).arg(header.size()).arg(cells.join('|'))),
                __FILE__, __LINE__);
        QMap<QString, QString> row;
        for (int i = 0; i < header.size(); ++i)
            row[header[i]] = cells.value(i);
        rows[key(row)] = row;
    }
    return rows;
}

// The text of a UTF-8 file, empty when it cannot be read.
inline QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What a program that a test ran did.
struct ProgramRun
{
    bool finished = false; // false: still running at the time limit, and killed
    int exitCode = -1; // -1 after a crash
    QString output;
    QString errors;
};

// Runs the program in the folder and with the environment given (the test's own where they
// are empty), waiting at most timeoutMs.
inline ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder = QString(),
                             const QProcessEnvironment& environment = QProcessEnvironment(), int timeoutMs = 120000)
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    if (!run.finished)
        run.errors += QStringLiteral("\n%1 did not finish within %2 s").arg(program).arg(timeoutMs / 1000);
    return run;
}

// Why a zelkora-batch run is not the input error expected, or empty when it is: status 2,
// nothing on standard output and one line on standard error, "zelkora-batch: <study><message>"
// when message starts with ':', else one that contains message.
inline QString inputErrorMismatch(const ProgramRun& run, const QString& study, const QString& message)
{
    const QString expected
        = message.startsWith(QLatin1Char(':')) ? "zelkora-batch: " + study + message + '\n' : QString();
    if (!run.finished || run.exitCode != 2 || !run.output.isEmpty())
        return QStringLiteral("status %1, output '%2', errors '%3'").arg(run.exitCode).arg(run.output, run.errors);
    if (expected.isEmpty() ? !run.errors.contains(message) || run.errors.count('\n') != 1 : run.errors != expected)
        return QStringLiteral("errors '%1', not '%2'").arg(run.errors, expected.isEmpty() ? message : expected);
    return QString();
}

#define ZELKORA_CORE_TEST_MAIN(TestObject)                                                                             \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        IsolatedEnvironment environment;                                                                               \
        QCoreApplication application(argc, argv);                                                                      \
        setZelkoraIdentity();                                                                                          \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
