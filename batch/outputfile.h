#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>

// A file a run writes: written beside its target under a temporary name and renamed into place
// when complete, so that a failed run leaves the previous file as it was; but a device or a
// pipe named as the target (/dev/null, a FIFO) is written as the text grows, never replaced by
// a regular file.
class OutputFile
{
public:
    explicit OutputFile(const QString& target);
    bool open();
    // Everything or false.
    bool write(const QByteArray& bytes);
    // Renames the complete file into place (or flushes a device); false when it cannot.
    bool commit();
    // "cannot write PATH: why".
    QString problem() const;

private:
    QString path;
    bool streamed;
    QSaveFile whole;
    QFile stream;
    QFileDevice& device;
};
