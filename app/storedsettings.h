#pragma once

#include <QString>
#include <optional>

// The user's settings store of the desktop program: the dose and the starting values of the
// two-compartment fit, each a number under its key.

inline const QString doseSettingsKey = QStringLiteral("dose");

// The number stored under key, or nothing when none is stored.
std::optional<double> storedNumber(const QString& key);
void storeNumber(const QString& key, double value);
