/*
 * Wraps the system file dialogs so that tests can queue answers, using file-scope state. Each call
 * first records what was asked. It then returns and clears a queued answer if there is one, and
 * otherwise shows the dialog. Open and save answers are queued separately.
 */
#include "sheet/filedialog.h"

#include <QFileDialog>
#include <optional>

namespace {

std::optional<QString> queuedAnswer;
std::optional<FileDialog::SaveAnswer> queuedSaveAnswer;
FileDialog::Request lastAsked;

} // namespace

QString FileDialog::getOpenFileName(const QString& caption, const QString& directory, const QString& filter)
{
    // Recorded before the queue is checked, so lastRequest also reports calls that were answered
    // from the queue.
    lastAsked = {caption, directory, filter};
    if (queuedAnswer) {
        const QString answer = *queuedAnswer;
        // Cleared so that a queued answer serves exactly one call.
        queuedAnswer.reset();
        return answer;
    }
    return QFileDialog::getOpenFileName(nullptr, caption, directory, filter);
}

FileDialog::SaveAnswer FileDialog::getSaveFileName(const QString& caption, const QString& proposedName,
                                                   const QString& filter)
{
    // For a save, the directory field of the request holds the proposed name.
    lastAsked = {caption, proposedName, filter};
    if (queuedSaveAnswer) {
        const SaveAnswer answer = *queuedSaveAnswer;
        queuedSaveAnswer.reset();
        return answer;
    }
    SaveAnswer answer;
    // Preselects the first filter: section 0 of "A (*.a);;B (*.b)" is "A (*.a)". The dialog writes
    // the user's choice back through the pointer.
    answer.filter = filter.section(QStringLiteral(";;"), 0, 0);
    answer.fileName = QFileDialog::getSaveFileName(nullptr, caption, proposedName, filter, &answer.filter);
    return answer;
}

void FileDialog::setNextSaveAnswer(const SaveAnswer& answer)
{
    queuedSaveAnswer = answer;
}

void FileDialog::setNextOpenFileName(const QString& fileName)
{
    queuedAnswer = fileName;
}

FileDialog::Request FileDialog::lastRequest()
{
    return lastAsked;
}
