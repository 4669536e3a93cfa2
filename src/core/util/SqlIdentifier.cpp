/*
 * Rejects any name other than an ASCII letter followed by ASCII letters, digits, '_' or '$', by
 * throwing KelbraError.
 */
#include "util/SqlIdentifier.h"

#include "util/Errors.h"

#include <QRegularExpression>

namespace kelbra {

void checkIdentifier(const QString &name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (!re.match(name).hasMatch())
        throw KelbraError(QStringLiteral("Недопустимое имя в запросе: %1").arg(name));
}

} // namespace kelbra
