#pragma once

#include <QStringList>

// The file-name stems of the subjects' reports (a report is <stem>_<model>.html), one per
// subject in the same order, all different and at most 64 characters. A plain name (ASCII
// letters, digits, '.', '_' and '-', starting with a letter or digit, at most 64 characters)
// is its own stem, so that subjects such as 1, A or subj-01 keep their report names; any
// other name gives its first 40 characters with every other character as '_', a '-' and 10
// hex digits of the SHA-256 of the whole name, and "-2", "-3", ... in the rare case that this
// is taken already.
QStringList reportStems(const QStringList& subjects);
