/*
 * Picks the store to open at start from the command line, the registry's sorted list and the
 * callbacks the shell sets. An empty list shows a warning, and on the Master it may call
 * createNewDB. A single registered store is chosen without asking unless management mode is on.
 * Otherwise a "B<n>" argument picks by position, or showList asks the user. A default StoreChoice,
 * with Chosen false, means nothing is to be opened.
 */
#include "store/StoreSelect.h"

#include "store/StoreSession.h"
#include "util/Errors.h"
#include "util/Interaction.h"

namespace kelbra {

StoreArgs parseStoreArgs(const QStringList &args, bool masterSide) {
    StoreArgs r;
    const QString dbcontrol = QStringLiteral("-dbcontrol");
    // Management mode needs "-dbcontrol" as the first argument and the Master side; elsewhere the
    // flag is ignored.
    r.Management = !args.isEmpty() && args.first() == dbcontrol && masterSide;
    if (args.size() == 1 && args.first() != dbcontrol) {
        r.SingleArgument = true;
        const QString a = args.first().trimmed();
        // Examples: {"B3"} gives Number 3; {"x"} sets only SingleArgument; {"B"} or {"Bx"} throws
        // because nothing after "B" parses; "b3" is not taken as a number.
        if (a.startsWith(QLatin1Char('B'))) {
            bool ok = false;
            const int n = a.mid(1).toInt(&ok);
            if (!ok)
                throw KelbraError(QStringLiteral("'%1' is not a valid integer value").arg(a.mid(1)));
            r.Number = n;
        }
    }
    return r;
}

QString firstCreateNewDBText() {
    return QStringLiteral(
        "Сейчас в программе не зарегистрировано ни одной базы данных!\r\rВы можете в программе создать "
        "неограниченное количество баз данных\r\rСейчас мастер предложит вам создать и зарегистрировать одну "
        "базу "
        "данных.\r\rЧтобы создать и зарегистрировать другую базу данных запустите программу.\rДалее найдите "
        "в "
        "программе под кнопкой \"Сервис\" меню \"Настройки\", затем - подменю \"Добавить новую базу "
        "данных...\".");
}

StoreChoice StoreSelection::choose(const StoreEntry &e) {
    StoreChoice c;
    c.Chosen = true;
    c.Path = e.DBPath;
    c.caption = e.listCaption();
    // The registry's database name supplies the server part on a Client.
    c.ConnectionString = m_ds.storeConnectionString(e.DBPath, m_master.dbMaster().databaseName());
    return c;
}

StoreChoice StoreSelection::selectDB(const QStringList &args) {
    const StoreArgs a = parseStoreArgs(args, m_ds.isMaster());
    QVector<StoreEntry> list = m_master.loadStoreList();
    // With a single argument an empty list is not warned about here; it falls through to the later
    // checks instead.
    if (!a.SingleArgument && list.isEmpty()) {
        if (m_ds.isMaster()) {
            m_ui.warning(firstCreateNewDBText());
            if (createNewDB)
                createNewDB();
        } else {
            m_ui.warning(QStringLiteral("Не зарегистрировано ни одной базы данных!\rЗапустите "
                                        "программу-Мастер и добавте базы данных!"));
        }
        return {};
    }
    if (list.size() == 1 && !a.Management)
        return choose(list.first());
    if (!a.Number) {
        if (!showList)
            return {};
        const int i = showList(m_master, list, a.Management);
        // In management mode the list is only for managing stores, so its closing never opens one.
        if (i < 0 || i >= list.size() || a.Management)
            return {};
        return choose(list[i]);
    }
    const int n = *a.Number;
    // The number is 1-based: "B3" with two registered stores shows the message and opens nothing.
    if (n < 1 || n > list.size()) {
        m_ui.information(QStringLiteral("В параметре \"B\" указан несуществующий номер базы данных!"));
        return {};
    }
    return choose(list[n - 1]);
}

} // namespace kelbra
