#include "app/storedsettings.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QLocale>
#include <QMap>
#include <QSettings>
#include <QStringList>
#include <cmath>

namespace {

// A section's name inside a key of the settings map ("section/key"): "%" and "/" escaped, so
// that a name read from the file is written back as it was.
QString escapedSection(QString name)
{
    name.replace(QLatin1Char('%'), QLatin1String("%25"));
    name.replace(QLatin1Char('/'), QLatin1String("%2F"));
    return name;
}

QString unescapedSection(const QString& escaped)
{
    QString name;
    for (int i = 0; i < escaped.size(); ++i) {
        if (escaped.midRef(i, 3) == QLatin1String("%2F")) {
            name += QLatin1Char('/');
            i += 2;
        } else if (escaped.midRef(i, 3) == QLatin1String("%25")) {
            name += QLatin1Char('%');
            i += 2;
        } else {
            name += escaped[i];
        }
    }
    return name;
}

bool isGeneralSection(const QStringRef& name)
{
    return name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0;
}

// Reads "[section]" and "key=value" lines into the map, each value as the text it is (bytes
// as Latin-1 characters, so that they are written back byte for byte): keys of [General] (or
// before any section) as they are, others as "section/key". Lines that are neither are left
// out, as Qt's own ini reader leaves them.
bool readPlainIni(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size()); // past a NUL too
    QString section; // empty: [General]
    int start = 0;
    while (start < text.size()) {
        int end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        const QStringRef line = text.midRef(start, end - start).trimmed();
        start = end + 1;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.lastIndexOf(QLatin1Char(']'));
            const QStringRef name = line.mid(1, close < 0 ? -1 : close - 1);
            section = isGeneralSection(name) ? QString() : escapedSection(name.toString());
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        if (key.isEmpty())
            continue;
        map.insert(section.isEmpty() ? key : section + QLatin1Char('/') + key,
                   line.mid(equals + 1).trimmed().toString());
    }
    return true;
}

// Writes the map in the layout readPlainIni reads (and Qt's ini reader): [General] first,
// then each section. Refuses (writing nothing) a key or value that would not stay on its
// line.
bool writePlainIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    QMap<QString, QStringList> sections; // key: the escaped section name, empty for [General]
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        const QString value = entry.value().toString();
        const int slash = entry.key().indexOf(QLatin1Char('/'));
        const QString key = entry.key().mid(slash + 1);
        for (const QString& text : {key, value})
            if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                return false;
        if (key.trimmed().isEmpty() || key.contains(QLatin1Char('=')) || key != key.trimmed())
            return false;
        sections[slash < 0 ? QString() : entry.key().left(slash)].append(key + QLatin1Char('=') + value);
    }
    QString text;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QLatin1Char('[')
            + (section.key().isEmpty() ? QStringLiteral("General") : unescapedSection(section.key()))
            + QLatin1String("]\n");
        for (const QString& line : section.value())
            text += line + QLatin1Char('\n');
    }
    const QByteArray bytes = text.toLatin1();
    return device.write(bytes) == bytes.size();
}

QSettings::Format plainIniFormat()
{
    // "conf": the file is the one Qt's ini settings use, ~/.config/Quorvel/Zelkora.conf.
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("conf"), readPlainIni, writePlainIni);
    return format;
}

} // namespace

std::optional<double> storedNumber(const QString& key)
{
    const QSettings settings(plainIniFormat(), QSettings::UserScope, QCoreApplication::organizationName(),
                             QCoreApplication::applicationName());
    const QString text = settings.value(key).toString();
    bool isNumber = false;
    const double value = text.toDouble(&isNumber); // reads up to a NUL, which no number holds
    if (!isNumber || !std::isfinite(value) || text.contains(QChar::Null))
        return std::nullopt;
    return value;
}

void storeNumber(const QString& key, double value)
{
    QSettings settings(plainIniFormat(), QSettings::UserScope, QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    settings.setValue(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}
