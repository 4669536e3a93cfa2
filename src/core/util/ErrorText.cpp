#include "util/ErrorText.h"

#include "db/DbError.h"
#include "util/Errors.h"

namespace kelbra {

QString errorText(const std::exception &e) {
    if (auto *d = dynamic_cast<const db::DbError *>(&e)) {
        // Every write is one transaction the failure rolls back, and a copy replaces the previous
        // one only when it is whole: so these failures have changed nothing, and the person needs
        // to hear that, and why, before the engine's own words.
        switch (d->trouble()) {
        case db::DbError::Trouble::DiskFull:
            return QStringLiteral("На диске не хватает места. Ничего не изменено: освободите место и "
                                  "повторите.\r\r") +
                   d->message();
        case db::DbError::Trouble::Conflict:
            return QStringLiteral("Данные заняты или изменены другим рабочим местом. Ничего не сохранено: "
                                  "повторите.\r\r") +
                   d->message();
        case db::DbError::Trouble::ConnectionLost:
            return QStringLiteral("Нет связи с сервером базы данных (сервер остановлен или сеть "
                                  "недоступна). Несохранённое не записано.\r\r") +
                   d->message();
        case db::DbError::Trouble::WireNotEncrypted:
            return QStringLiteral("Сервер базы данных не принимает шифрованное соединение: на нём отключено "
                                  "шифрование канала (WireCrypt = Disabled в firebird.conf). Без шифрования "
                                  "программа к серверу не подключается: установите на сервере "
                                  "WireCrypt = Enabled или Required и перезапустите его.\r\r") +
                   d->message();
        case db::DbError::Trouble::None:
            break;
        }
        if (d->isLoginRefused())
            return QStringLiteral("Сервер базы данных не принял имя пользователя или пароль.\r\r") +
                   d->message();
        // The server's own words for a right the user lacks or a check of ours that refused.
        if (d->isPermissionRefused())
            return QStringLiteral("Сервер базы данных не разрешает это действие этому пользователю.\r\r") +
                   d->message();
        return d->message();
    }
    if (auto *k = dynamic_cast<const KelbraError *>(&e))
        return k->message();
    return QString::fromUtf8(e.what());
}

} // namespace kelbra
