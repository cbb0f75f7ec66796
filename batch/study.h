#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// One subject's samples, in file order.
struct Subject
{
    QString name;
    QVector<double> times;
    QVector<double> concentrations;
    // Read for a noncompartmental analysis only: the subject's dose from the dose column, and
    // the points the lambda_z column marks (one flag per sample when the study has the column).
    std::optional<double> dose;
    QVector<bool> lambdaZMarks;
};

// What a study is read for. A noncompartmental analysis reads a concentration cell BLQ (any
// case) as 0, refuses concentrations below 0 and a subject's times that do not increase, and
// reads the optional columns dose (a positive number, the same on each of a subject's rows
// that has one) and lambda_z (1 marks a point of the terminal phase, 0 or empty does not).
enum class StudyUse { Fit, Nca };

// What reading a study file gave: its subjects in order of first appearance, or the error
// (file, line and column where they apply) that stops the run.
struct StudyReading
{
    QVector<Subject> subjects;
    QString error;
};

// What reading one study may keep. The text is read a line at a time, so memory grows with
// the samples and subjects kept (16 bytes a sample), never with the size of the file.
struct StudyBudget
{
    qint64 maximumLineBytes = 1024 * 1024; // a line without its line feed
    qint64 maximumSamples = 10'000'000;
    int maximumSubjects = 100'000;
    int maximumSubjectLength = 1000; // characters of one subject's name
};

// Reads a delimited study file with a header line: long format (columns subject or id, time,
// conc or concentration, matched without regard to case or surrounding blanks, in any order,
// others ignored) or two columns (time, concentration) for one subject named after the file.
// delimiter is ',', ';' or '\t', or empty to detect it from the header. Fields may be quoted
// as RFC 4180 has it ("a ""b"", c"), within one line. A row whose time or concentration is
// empty is skipped; a cell that is not a finite number, a byte that is not UTF-8 text (NUL
// included) and a file that is not a regular file are errors. Never blocks on a FIFO.
StudyReading readStudy(const QString& path, const QString& delimiter, const StudyBudget& budget = {},
                       StudyUse use = StudyUse::Fit);

// The same from an open device; name is the file name for messages, soleSubject the subject
// of a two-column file.
StudyReading readStudy(QIODevice& device, const QString& name, const QString& soleSubject, const QString& delimiter,
                       const StudyBudget& budget = {}, StudyUse use = StudyUse::Fit);
