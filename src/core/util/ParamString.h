#pragma once
// Parameter strings: the text format of every settings blob. Entries "name=value", each ended
// by U+0001, one after another. The name runs to the first "=", so a value may contain "=";
// names compare exactly (case and blanks count).
#include <QString>

namespace kelbra {

// The value of the first entry named `name`; empty when there is none.
QString getParamValue(const QString &paramString, const QString &name);

// `paramString` without any entry named `name`, followed by "name=value" U+0001. Other entries
// keep their order and text. A name containing "=" or U+0001, or a value containing U+0001,
// could not be read back and throws KelbraError.
QString setParamValue(const QString &paramString, const QString &name, const QString &value);

} // namespace kelbra
