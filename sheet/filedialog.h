#pragma once

#include <QString>

// The one way Zelkora asks for a file to open or to save to. Tests queue the answer instead
// of the system dialog and read back what was asked.
class FileDialog
{
public:
    struct Request
    {
        QString caption;
        QString directory;
        QString filter;
    };

    // The file to save to and the filter the user chose; an empty name when cancelled.
    struct SaveAnswer
    {
        QString fileName;
        QString filter;
    };

    static QString getOpenFileName(const QString& caption, const QString& directory, const QString& filter);
    // filter lists the filters separated by ";;", the first one chosen at the start.
    static SaveAnswer getSaveFileName(const QString& caption, const QString& proposedName, const QString& filter);

    // The next getOpenFileName returns this instead of showing the dialog (an empty name is
    // a cancelled dialog).
    static void setNextOpenFileName(const QString& fileName);
    // The next getSaveFileName returns this instead of showing the dialog.
    static void setNextSaveAnswer(const SaveAnswer& answer);
    static Request lastRequest();
};
