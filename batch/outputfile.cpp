/*
 * Writes a run's file through QSaveFile, committed by rename, or through a plain QFile when the
 * target is an existing device or pipe. device refers to the one chosen, so open, write and
 * problem need no branch.
 */
#include "batch/outputfile.h"

#include <QFileInfo>

namespace {

bool isDeviceOrPipe(const QString& path)
{
    const QFileInfo info(path);
    // True for anything that exists but is neither a regular file nor a directory; a missing path
    // is false, so it gets a save file.
    return info.exists() && !info.isFile() && !info.isDir();
}

} // namespace

OutputFile::OutputFile(const QString& target)
    : path(target)
    , streamed(isDeviceOrPipe(target))
    , whole(target)
    , stream(target)
    , device(streamed ? static_cast<QFileDevice&>(stream) : whole)
{}

bool OutputFile::open()
{
    return device.open(QIODevice::WriteOnly);
}

bool OutputFile::write(const QByteArray& bytes)
{
    return device.write(bytes) == bytes.size();
}

bool OutputFile::commit()
{
    return streamed ? stream.flush() : whole.commit();
}

QString OutputFile::problem() const
{
    return QStringLiteral("cannot write %1: %2").arg(path, device.errorString());
}
