// Users of a store: user add, user rights. Both go through the users directory the screen uses,
// so a served store's server login follows the row as it does there.
#include "CliStore.h"
#include "db/Query.h"
#include "users/Permissions.h"
#include "users/ServerAccounts.h"
#include "users/UserDirectory.h"
#include "util/Errors.h"

namespace kelbra::cli {
namespace {

Rights parseRights(const QStringList &names) {
    Rights rights;
    for (const QString &name : names) {
        const std::optional<Right> r = rightFromName(name);
        if (!r) {
            QStringList known;
            for (Right k : allRights())
                known << rightName(k);
            throw UserError(QStringLiteral("Неизвестное право: %1. Права: %2.")
                                .arg(name, known.join(QStringLiteral(", "))));
        }
        rights.insert(*r);
    }
    return rights;
}

// The permission editor's ticks for exactly `rights`; its users tick is the administrator flag.
void setRights(UserDirectory &dir, const Rights &rights, bool administrator) {
    dir.setPermissions(loadPermissions(permissionStringFor(rights)));
    dir.setValue(QStringLiteral("ISADMIN"), administrator || rights.count(Right::Users) ? 1 : 0);
}

// The user named `name`, shown or hidden, made the current row of `dir`.
void locateUser(UserDirectory &dir, const QString &name) {
    for (bool hidden : {false, true}) {
        dir.select(hidden, QString());
        if (dir.rows().locate(QStringLiteral("LNAM"), name))
            return;
    }
    throw UserError(QStringLiteral("Пользователь %1 не найден.").arg(name));
}

int add(StoreSession &ds, Args &args) {
    const QString name = args.positional(QStringLiteral("NAME"));
    const std::optional<QString> password = passwordFromStdin(args);
    if (!password)
        throw UsageError{QStringLiteral("user add: --password-stdin is required")};
    QStringList names;
    while (const auto r = args.option(QStringLiteral("right")))
        names << *r;
    const bool administrator = args.flag(QStringLiteral("admin"));
    args.expectEnd();
    const Rights rights = administrator ? heldRights(QString(), true) : parseRights(names);

    UserDirectory dir(ds);
    dir.select(false, QString());
    dir.startAdd();
    dir.setValue(QStringLiteral("LNAM"), name);
    setRights(dir, rights, administrator);
    // An embedded store keeps "no password" as an empty entry, as the screen does.
    if (!password->isEmpty() || storeIsServed(ds))
        dir.setPassword(*password);
    const int key = dir.rows().asInteger(QStringLiteral("PRKEY"));
    dir.save();
    if (storeIsServed(ds))
        out()
            << ds.getTableFieldValueAsString(QStringLiteral("USERS"), QStringLiteral("LOGIN"), key).trimmed()
            << "\n";
    return 0;
}

int rights(StoreSession &ds, Args &args) {
    const QString name = args.positional(QStringLiteral("NAME"));
    QStringList names;
    while (const auto r = args.optionalPositional())
        names << *r;
    args.expectEnd();
    const Rights rights = parseRights(names);
    UserDirectory dir(ds);
    locateUser(dir, name);
    dir.startEdit();
    setRights(dir, rights, false);
    dir.save();
    return 0;
}

int user(Args &args) {
    auto ds = openStore(args);
    const QString verb = args.positional(QStringLiteral("add|rights"));
    if (verb == QLatin1String("add"))
        return add(*ds, args);
    if (verb == QLatin1String("rights"))
        return rights(*ds, args);
    throw UsageError{QStringLiteral("user: expected add or rights, not %1").arg(verb)};
}

Registration r1("user",
                "user --db FILE add NAME --password-stdin [--right R]... [--admin] | rights NAME [R...] "
                "(R: ordering requests orders prices partners owner users options)",
                user);

} // namespace
} // namespace kelbra::cli
