#pragma once

#include <QString>
#include <optional>

// The user's settings store of the desktop program: the dose and the starting values of the
// two-compartment fit, each a number under its key, in ~/.config/Quorvel/Zelkora.conf.
//
// The file keeps the layout of Qt's ini settings ("[General]" and "key=value" lines), but
// this store reads every value as the plain text it is and writes it back as it found it:
// Qt never decodes a value of this file (an "@Variant(...)" value can ask Qt's decoder
// for gigabytes), and keys and sections other than its own stay in the file unchanged.

inline const QString doseSettingsKey = QStringLiteral("dose");

// The number stored under key; nothing when none is stored or the value is not a finite
// number in plain text (as Qt's ini settings write a double).
std::optional<double> storedNumber(const QString& key);
// Stores the number as Qt's ini settings write a double, so that QSettings reads it too.
void storeNumber(const QString& key, double value);
