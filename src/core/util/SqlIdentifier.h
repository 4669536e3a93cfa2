#pragma once
// Table and column names that code passes into statement text must be plain identifiers.
#include <QString>

namespace kelbra {

// Throws KelbraError "Недопустимое имя в запросе: <name>" for anything but a letter followed by
// letters, digits, '_' and '$'.
void checkIdentifier(const QString &name);

} // namespace kelbra
