#include "util/ParamString.h"

#include "util/Errors.h"

#include <QList>
#include <QStringView>

namespace kelbra {

namespace {
constexpr QChar kEnd(char16_t(1));
constexpr QChar kEquals(u'=');

// True when `entry` (without its terminator) is named `name`.
bool isNamed(QStringView entry, const QString &name) {
    return entry.size() > name.size() && entry.startsWith(name) && entry[name.size()] == kEquals;
}
} // namespace

QString getParamValue(const QString &paramString, const QString &name) {
    // A last entry that lost its terminator still reads up to the end of the text.
    for (QStringView entry : QStringView(paramString).split(kEnd)) {
        if (isNamed(entry, name))
            return entry.mid(name.size() + 1).toString();
    }
    return QString();
}

QString setParamValue(const QString &paramString, const QString &name, const QString &value) {
    if (name.contains(kEquals) || name.contains(kEnd) || value.contains(kEnd))
        throw KelbraError(QStringLiteral("Недопустимый символ в параметре \"%1\"").arg(name));
    QString out;
    out.reserve(paramString.size() + name.size() + value.size() + 2);
    const auto entries = QStringView(paramString).split(kEnd);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QStringView entry = entries[i];
        const bool last = i == entries.size() - 1;
        if (last && entry.isEmpty())
            break; // the text after the final terminator
        if (isNamed(entry, name))
            continue;
        // Unreadable entries are kept as they are; an unterminated last one gets its terminator
        // so that it does not run into the appended entry.
        out += entry;
        out += kEnd;
    }
    out += name;
    out += kEquals;
    out += value;
    out += kEnd;
    return out;
}

} // namespace kelbra
