/*
 * Maps the eight Kelbra rights to their DATA2 keys and to the server grants each needs, derives
 * server login names from user names, and manages those logins through the server's service
 * manager. A right's DATA2 key, its name and its write grants all come from rightTable() and
 * writeGrants(). storeAccessStatements() turns a login and its rights into one REVOKE followed by
 * GRANTs, which grantStoreAccess() runs inside the caller's transaction. ServerLogins works
 * outside any transaction: addFor() keeps calling loginForUser() and add() until the server
 * accepts a name. Server failures reach the caller as UserError through onServer() or add()'s own
 * handler.
 */
#include "users/ServerAccounts.h"

#include "db/Connection.h"
#include "db/Query.h"
#include "db/Service.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "users/Permissions.h"
#include "util/ErrorText.h"
#include "util/Errors.h"
#include "util/ParamString.h"
#include "util/SqlIdentifier.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace kelbra {

namespace {

// One row per Right; prefix is the permission table's KeyPrefix, so rightKey() and
// permissionStringFor() find the right's entry by comparing it with PermissionEntry::KeyPrefix.
struct RightInfo {
    Right right;
    const char *name;
    const QString &prefix;
};

const QVector<RightInfo> &rightTable() {
    static const QVector<RightInfo> table{
        {Right::Ordering, "ordering", key::PermissionOrdering},
        {Right::Requests, "requests", key::PermissionRequests},
        {Right::Orders, "orders", key::PermissionOrders},
        {Right::Prices, "prices", key::PermissionPrices},
        {Right::Partners, "partners", key::PermissionPartners},
        {Right::Owner, "owner", key::PermissionOwnerCard},
        {Right::Users, "users", key::PermissionUsers},
        {Right::Options, "options", key::PermissionOptions},
    };
    return table;
}

// Linear search over the eight rows; each enumerator has a row, so the throw is reached only by a
// value outside the enum.
const RightInfo &info(Right right) {
    for (const RightInfo &i : rightTable())
        if (i.right == right)
            return i;
    throw KelbraError(QStringLiteral("Неизвестное право"));
}

// Everything a screen reads, for every login of the store.
const QStringList kTables{QStringLiteral("DETAIL"),
                          QStringLiteral("HISTORY"),
                          QStringLiteral("OPER"),
                          QStringLiteral("PARTS"),
                          QStringLiteral("PRICES"),
                          QStringLiteral("USERS"),
                          QStringLiteral("PRICES_CHANGES"),
                          QStringLiteral("PRICE_LISTS_PREVIOUS"),
                          QStringLiteral("PRICE_IMPORTS_UNCONFIRMED")};
// Each login gets usage of every listed generator and exception, so any right's inserts and its
// triggers' refusals can run.
const QStringList kGenerators{QStringLiteral("DETAIL_PRKEY_GEN"), QStringLiteral("HISTORY_PRKEY_GEN"),
                              QStringLiteral("OPER_PRKEY_GEN"),   QStringLiteral("PARTS_PRKEY_GEN"),
                              QStringLiteral("PRICES_PRKEY_GEN"), QStringLiteral("USERS_PRKEY_GEN")};
const QStringList kExceptions{QStringLiteral("E_DELETE_LASTADMIN"),  QStringLiteral("E_DELETE_LASTUSER"),
                              QStringLiteral("E_EDIT_LASTADMIN"),    QStringLiteral("E_PARTINUSE"),
                              QStringLiteral("E_USERINUSE"),         QStringLiteral("E_NO_RIGHT_ORDERING"),
                              QStringLiteral("E_NO_RIGHT_REQUESTS"), QStringLiteral("E_NO_RIGHT_ORDERS"),
                              QStringLiteral("E_NO_RIGHT_PRICES"),   QStringLiteral("E_NO_RIGHT_PARTNERS"),
                              QStringLiteral("E_NO_RIGHT_OWNER"),    QStringLiteral("E_NO_RIGHT_USERS"),
                              QStringLiteral("E_NO_RIGHT_OPTIONS")};

// What each right writes. A table several rights write (documents, partners, the price
// counters) is granted to each of them; its trigger tells them apart. Locking a row (SELECT ...
// WITH LOCK: every writer of a supplier's rows locks his PARTS row) takes an UPDATE grant.
QStringList writeGrants(Right right) {
    const QStringList documents{QStringLiteral("INSERT, UPDATE, DELETE ON OPER"),
                                QStringLiteral("INSERT, UPDATE, DELETE ON DETAIL"),
                                QStringLiteral("INSERT, UPDATE, DELETE ON HISTORY"),
                                QStringLiteral("UPDATE (ZAKAZ) ON PRICES"),
                                QStringLiteral("INSERT, UPDATE ON PRICES_CHANGES"),
                                QStringLiteral("UPDATE (ETC) ON PARTS")};
    // Ordering and Orders get the same document set. A table written by several held rights
    // receives one GRANT per right, and the same statement may appear more than once.
    switch (right) {
    case Right::Ordering:
    case Right::Orders:
        return documents;
    case Right::Requests:
        // A request's card adds its customer.
        return documents + QStringList{QStringLiteral("INSERT ON PARTS")};
    case Right::Prices:
        return {QStringLiteral("INSERT, UPDATE, DELETE ON PRICES"),
                QStringLiteral("INSERT, UPDATE, DELETE ON PRICE_LISTS_PREVIOUS"),
                QStringLiteral("INSERT, UPDATE, DELETE ON PRICE_IMPORTS_UNCONFIRMED"),
                QStringLiteral("INSERT, UPDATE ON PRICES_CHANGES"), QStringLiteral("UPDATE (ETC) ON PARTS")};
    case Right::Partners:
        return {QStringLiteral("INSERT, UPDATE, DELETE ON PARTS")};
    case Right::Owner:
        return {QStringLiteral("UPDATE ON PARTS")};
    case Right::Users:
        return {QStringLiteral("INSERT, UPDATE, DELETE ON USERS")};
    case Right::Options:
        return {QStringLiteral("UPDATE (ETC) ON PARTS")};
    }
    // Reached only by a value outside the enumerators; such a value adds no grant.
    return {};
}

// Dialect 1 has no quoted identifiers: a login goes into a statement as it is, so it must be a
// plain identifier and no reserved word.
const QSet<QString> &reservedWords() {
    // Built once, on first use, by splitting the list on single blanks; the words are upper case,
    // so callers look up an upper-case login.
    static const QSet<QString> words = [] {
        const char *list =
            "ADD ADMIN ALL ALTER AND ANY AS AT AVG BEGIN BETWEEN BIGINT BIT_LENGTH BLOB BOOLEAN BOTH BY CASE "
            "CAST CHAR CHARACTER CHARACTER_LENGTH CHAR_LENGTH CHECK CLOSE COLLATE COLUMN COMMIT CONNECT "
            "CONSTRAINT CORR COUNT COVAR_POP COVAR_SAMP CREATE CROSS CURRENT CURRENT_CONNECTION CURRENT_DATE "
            "CURRENT_ROLE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_TRANSACTION CURRENT_USER CURSOR DATE DAY "
            "DEC "
            "DECIMAL DECLARE DEFAULT DELETE DELETING DETERMINISTIC DISCONNECT DISTINCT DOUBLE DROP ELSE END "
            "ESCAPE EXECUTE EXISTS EXTERNAL EXTRACT FALSE FETCH FILTER FLOAT FOR FOREIGN FROM FULL FUNCTION "
            "GDSCODE GLOBAL GRANT GROUP HAVING HOUR IN INDEX INNER INSENSITIVE INSERT INSERTING INT INTEGER "
            "INTO IS JOIN LEADING LEFT LIKE LONG LOWER MAX MERGE MIN MINUTE MONTH NATIONAL NATURAL NCHAR NO "
            "NOT NULL NUMERIC OCTET_LENGTH OF OFFSET ON ONLY OPEN OR ORDER OUTER OVER PARAMETER PLAN "
            "POSITION "
            "POST_EVENT PRECISION PRIMARY PROCEDURE PUBLIC REAL RECORD_VERSION RECREATE RECURSIVE REFERENCES "
            "REGR_AVGX REGR_AVGY REGR_COUNT REGR_INTERCEPT REGR_R2 REGR_SLOPE REGR_SXX REGR_SXY REGR_SYY "
            "RELEASE RETURN RETURNING_VALUES RETURNS REVOKE RIGHT ROLLBACK ROW ROWS ROW_COUNT SAVEPOINT "
            "SCROLL "
            "SECOND SELECT SENSITIVE SET SIMILAR SMALLINT SOME SQLCODE SQLSTATE START STDDEV_POP STDDEV_SAMP "
            "SUM SYSDBA TABLE THEN TIME TIMESTAMP TO TRAILING TRIGGER TRIM TRUE UNION UNIQUE UNKNOWN UPDATE "
            "UPDATING UPPER USER USING VALUE VALUES VARCHAR VARIABLE VARYING VAR_POP VAR_SAMP VIEW WHEN "
            "WHERE "
            "WHILE WITH YEAR";
        QSet<QString> set;
        for (const QString &w : QString::fromLatin1(list).split(QLatin1Char(' ')))
            set.insert(w);
        return set;
    }();
    return words;
}

QString sqlLogin(const QString &login) {
    checkIdentifier(login);
    // checkIdentifier() runs first, then the reserved-word lookup, which is case-insensitive
    // through toUpper(); "user" and "User" are both refused. Any '$' in the name is refused as
    // well. Every failure raises KelbraError and nothing reaches the server.
    if (reservedWords().contains(login.toUpper()) || login.contains(QLatin1Char('$')))
        throw KelbraError(QStringLiteral("Недопустимое имя в запросе: %1").arg(login));
    return login;
}

QString transliterated(const QString &name) {
    // Lower-case Cyrillic only: 0x0430 + i for i = 0..31 covers а..я in alphabet order, and the
    // empty strings make ъ and ь vanish. The other five letters follow separately because they lie
    // outside that run.
    static const QHash<QChar, QString> table = [] {
        const char *latin[] = {"a",  "b",  "v",  "g",    "d", "e", "zh", "z", "i",  "y", "k",
                               "l",  "m",  "n",  "o",    "p", "r", "s",  "t", "u",  "f", "kh",
                               "ts", "ch", "sh", "shch", "",  "y", "",   "e", "yu", "ya"};
        QHash<QChar, QString> t;
        for (int i = 0; i < 32; ++i)
            t.insert(QChar(0x0430 + i), QString::fromLatin1(latin[i]));
        t.insert(QChar(0x0451), QStringLiteral("e"));  // ё
        t.insert(QChar(0x0456), QStringLiteral("i"));  // і
        t.insert(QChar(0x0457), QStringLiteral("yi")); // ї
        t.insert(QChar(0x0454), QStringLiteral("ye")); // є
        t.insert(QChar(0x0491), QStringLiteral("g"));  // ґ
        return t;
    }();
    QString out;
    // The name is lower-cased first, so one table serves both cases. Latin letters and digits pass
    // through, and everything else becomes '_'. For example, "Иван Петров" becomes "ivan_petrov"
    // and is returned as "IVAN_PETROV".
    for (const QChar c : name.toLower()) {
        const auto it = table.constFind(c);
        if (it != table.constEnd())
            out += *it;
        else if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                 (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out += c;
        else
            out += QLatin1Char('_');
    }
    return out.toUpper();
}

QString serverOf(StoreSession &ds) {
    // The service manager is addressed by the server part of the main attachment's database name.
    return StoreSession::serverPart(ds.dbMain().databaseName());
}

template <typename F> void onServer(const QString &what, F &&call) {
    try {
        call();
    } catch (const std::exception &e) {
        // Any std::exception becomes a UserError that states `what` and, after a '\r', the
        // server's text.
        throw UserError(QStringLiteral("Сервер отказал: %1.\r%2").arg(what, errorText(e)));
    }
}

} // namespace

QString rightName(Right right) {
    return QString::fromLatin1(info(right).name);
}

std::optional<Right> rightFromName(const QString &name) {
    for (const RightInfo &i : rightTable())
        if (name == QLatin1String(i.name))
            return i.right;
    return std::nullopt;
}

const QVector<Right> &allRights() {
    static const QVector<Right> all = [] {
        QVector<Right> v;
        for (const RightInfo &i : rightTable())
            v << i.right;
        return v;
    }();
    return all;
}

QString rightKey(Right right) {
    // A right's key is its entry's command code 1, as the permission editor stores it.
    return key::permission(info(right).prefix, 1);
}

Rights heldRights(const QString &data2, bool administrator) {
    Rights held;
    for (Right r : allRights())
        if (administrator || getParamValue(data2, rightKey(r)) != key::PermissionDenied)
            held.insert(r);
    return held;
}

QString permissionStringFor(const Rights &rights) {
    // An empty DATA2 yields every (entry, code) pair. Each pair whose entry prefix belongs to a
    // right becomes allowed or refused by membership in `rights`; entries that belong to no right
    // keep what loadPermissions gave them.
    QVector<UserPermission> list = loadPermissions(QString());
    for (UserPermission &p : list) {
        const QString prefix = permissionTable()[p.Entry].KeyPrefix;
        for (const RightInfo &i : rightTable())
            if (i.prefix == prefix)
                p.Allowed = rights.count(i.right) > 0;
    }
    return buildPermissionString(list);
}

QString loginForUser(const QString &userName, const std::function<bool(const QString &)> &taken) {
    QString base = transliterated(userName);
    // Runs of '_' from blanks and signs say nothing.
    base.replace(QRegularExpression(QStringLiteral("_+")), QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('_')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('_')))
        base.chop(1);
    if (base.isEmpty())
        base = QStringLiteral("KELBRA_USER");
    // Logins must start with a letter: a name such as "1с" becomes "1S" and then "U_1S".
    if (base[0].isDigit())
        base.prepend(QStringLiteral("U_"));
    // The base is already upper case from transliterated(), so a direct lookup suffices here.
    const auto reserved = [](const QString &login) { return reservedWords().contains(login); };
    QString login = base.left(31);
    // The suffix replaces the tail rather than lengthening the name, so the 31-character limit
    // holds. A 40-character base gives its first 31 characters, then the first 29 plus "_2", then
    // "_3", and so on until neither check objects.
    for (int n = 2; reserved(login) || taken(login); ++n) {
        const QString suffix = QStringLiteral("_%1").arg(n);
        login = base.left(31 - suffix.size()) + suffix;
    }
    return login;
}

QStringList storeAccessStatements(const QString &login, const Rights &rights) {
    // Both calls validate the login, so an invalid name throws before any statement is built.
    const QString to = QStringLiteral(" TO USER ") + sqlLogin(login);
    // The REVOKE comes first, so running the list again replaces a login's earlier grants instead
    // of adding to them. With no rights the list holds 31 statements: the revoke, 9 SELECTs, the
    // USERS update, 6 generators, 13 exceptions and RIGHT_REFUSED.
    QStringList sql{QStringLiteral("REVOKE ALL ON ALL FROM USER ") + sqlLogin(login)};
    for (const QString &t : kTables)
        sql << QStringLiteral("GRANT SELECT ON ") + t + to;
    // Every login may update DATA1 and ETC of USERS whatever its rights.
    sql << QStringLiteral("GRANT UPDATE (DATA1, ETC) ON USERS") + to;
    for (const QString &g : kGenerators)
        sql << QStringLiteral("GRANT USAGE ON GENERATOR ") + g + to;
    for (const QString &e : kExceptions)
        sql << QStringLiteral("GRANT USAGE ON EXCEPTION ") + e + to;
    sql << QStringLiteral("GRANT EXECUTE ON FUNCTION RIGHT_REFUSED") + to;
    for (Right r : allRights())
        if (rights.count(r))
            for (const QString &g : writeGrants(r))
                sql << QStringLiteral("GRANT ") + g + to;
    return sql;
}

void grantStoreAccess(db::Attachment &att, db::Transaction &tr, const QString &login, const Rights &rights) {
    // Each statement runs in its own query on the same transaction. The first failure throws and
    // leaves the earlier statements for the transaction's owner to roll back.
    for (const QString &sql : storeAccessStatements(login, rights)) {
        db::Query q(att, tr);
        q.setSql(sql);
        q.execute();
    }
}

void revokeStoreAccess(db::Attachment &att, db::Transaction &tr, const QString &login) {
    db::Query q(att, tr);
    q.setSql(QStringLiteral("REVOKE ALL ON ALL FROM USER ") + sqlLogin(login));
    q.execute();
}

ServerLogins::ServerLogins(StoreSession &ds) : m_ds(ds) {}

bool ServerLogins::exists(const QString &login) {
    // The security table as the session sees it (every login under an active RDB$ADMIN, else only
    // its own), then the service manager's list. Neither is the last word: add() is.
    bool found = false;
    onServer(QStringLiteral("не прочитан список пользователей сервера"), [&] {
        db::ReadTransaction tr(m_ds.dbMain());
        db::Query q(m_ds.dbMain(), tr);
        // SEC$USERS keeps names in upper case, hence the toUpper() on the parameter.
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM SEC$USERS WHERE SEC$USER_NAME = :NAME"));
        q.setParam(QStringLiteral("NAME"), login.toUpper());
        q.open();
        found = q.value(0).toInt() > 0;
    });
    // The service manager is asked only when the table showed nothing. Its failure leaves found
    // false, and add() then settles whether the name is free.
    if (!found) {
        try {
            found = db::Service::userExists(serverOf(m_ds), m_ds.connectionParams(), login);
        } catch (const std::exception &) {
            // A session that may not list the users: the name is tried, and a taken one refused.
        }
    }
    return found;
}

bool ServerLogins::add(const QString &login, const QString &password) {
    // Validates the name before the server is contacted; a bad login throws KelbraError here.
    sqlLogin(login);
    try {
        db::Service::addUser(serverOf(m_ds), m_ds.connectionParams(), login, password, false);
    } catch (const std::exception &e) {
        // The user list cannot always be read (a security table shows a login without the
        // active administrator role only himself): a name taken meanwhile says so here.
        const QString text = errorText(e);
        // A server text that names PLG$USER_NAME is read as a duplicate login, and the caller
        // tries another name. Any other refusal becomes UserError.
        if (text.contains(QLatin1String("PLG$USER_NAME")))
            return false;
        throw UserError(QStringLiteral("Сервер отказал: вход %1 не создан.\r%2").arg(login, text));
    }
    return true;
}

QString ServerLogins::addFor(const QString &userName, const QString &password) {
    QStringList refused;
    // Each name add() turns down joins `refused`, so the next loginForUser() call moves on to the
    // next suffix. For example, IVAN is refused, then IVAN_2 is tried. After 20 refusals it gives
    // up with UserError.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString login =
            loginForUser(userName, [&](const QString &l) { return refused.contains(l) || exists(l); });
        if (add(login, password))
            return login;
        refused << login;
    }
    throw UserError(
        QStringLiteral("Сервер отказал: не удалось подобрать свободное имя входа для %1.").arg(userName));
}

void ServerLogins::setPassword(const QString &login, const QString &password) {
    // Checked as an identifier only; a server refusal becomes UserError naming the login.
    checkIdentifier(login);
    onServer(QStringLiteral("пароль входа %1 не изменен").arg(login),
             [&] { db::Service::setUserPassword(serverOf(m_ds), m_ds.connectionParams(), login, password); });
}

void ServerLogins::remove(const QString &login) {
    checkIdentifier(login);
    onServer(QStringLiteral("вход %1 не удален").arg(login),
             [&] { db::Service::removeUser(serverOf(m_ds), m_ds.connectionParams(), login); });
}

bool storeIsServed(StoreSession &ds) {
    // Decided from the main attachment's database name alone, with no query.
    return db::isServerName(ds.dbMain().databaseName());
}

} // namespace kelbra
