#include "util/ErrorText.h"

#include "db/DbError.h"
#include "util/Errors.h"

namespace kelbra {

QString errorText(const std::exception &e) {
    if (auto *d = dynamic_cast<const db::DbError *>(&e))
        return d->message();
    if (auto *k = dynamic_cast<const KelbraError *>(&e))
        return k->message();
    return QString::fromUtf8(e.what());
}

} // namespace kelbra
