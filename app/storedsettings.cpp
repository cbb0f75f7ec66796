#include "storedsettings.h"

#include <QSettings>

std::optional<double> storedNumber(const QString& key)
{
    const QVariant stored = QSettings().value(key);
    if (!stored.isValid())
        return std::nullopt;
    return stored.toDouble();
}

void storeNumber(const QString& key, double value)
{
    QSettings().setValue(key, value);
}
