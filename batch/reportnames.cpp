/*
 * Maps subject names to distinct report file stems: plain names are kept as they are, and any
 * other name gets a cleaned prefix plus a hash.
 */
#include "batch/reportnames.h"

#include <QCryptographicHash>
#include <QSet>
#include <algorithm>

namespace {

bool isPlainCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('_')
        || c == QLatin1Char('-');
}

bool isPlain(const QString& name)
{
    // isLetterOrNumber alone admits non-ASCII letters, so the first character must also be at most
    // 0x7f, which leaves only an ASCII letter or digit.
    if (name.isEmpty() || name.size() > 64 || !name.front().isLetterOrNumber() || name.front().unicode() > 0x7f)
        return false;
    return std::all_of(name.begin(), name.end(), isPlainCharacter);
}

QString hashedStem(const QString& name)
{
    QString prefix = name.left(40);
    for (QChar& c : prefix)
        if (!isPlainCharacter(c))
            c = QLatin1Char('_');
    // After cleaning, the first character may still be '.', '_' or '-'; it then becomes '_', since
    // only a letter or digit passes isPlain.
    if (!prefix.isEmpty() && !isPlain(prefix.left(1)))
        prefix[0] = QLatin1Char('_'); // no hidden file, no name that reads as an option
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    return prefix + QLatin1Char('-') + QString::fromLatin1(digest.left(10));
}

} // namespace

QStringList reportStems(const QStringList& subjects)
{
    QStringList stems;
    QSet<QString> taken;
    // All plain names are reserved before any hashed stem is made, so a hashed stem or its suffix
    // can never take a name a later plain subject keeps.
    for (const QString& subject : subjects)
        if (isPlain(subject))
            taken.insert(subject);
    for (const QString& subject : subjects) {
        if (isPlain(subject)) {
            stems << subject;
            continue;
        }
        const QString stem = hashedStem(subject);
        QString unique = stem;
        // Tries stem-2, stem-3 and so on until the name is free, then reserves it for the subjects
        // that follow.
        for (int k = 2; taken.contains(unique); ++k)
            unique = stem + QStringLiteral("-%1").arg(k);
        taken.insert(unique);
        stems << unique;
    }
    return stems;
}
