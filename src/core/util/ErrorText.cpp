#include "util/ErrorText.h"

#include "db/DbError.h"
#include "util/Errors.h"

namespace kelbra {

QString errorText(const std::exception &e) {
    if (auto *d = dynamic_cast<const db::DbError *>(&e)) {
        // Every write is one transaction the failure rolls back, and a copy replaces the previous
        // one only when it is whole: so a full disk has changed nothing, and the person needs to
        // hear that before the engine's own words.
        if (d->isDiskFull())
            return QStringLiteral("На диске не хватает места. Ничего не изменено: освободите место и "
                                  "повторите.\r\r") +
                   d->message();
        return d->message();
    }
    if (auto *k = dynamic_cast<const KelbraError *>(&e))
        return k->message();
    return QString::fromUtf8(e.what());
}

} // namespace kelbra
