#pragma once
// Firebird's backup and restore services. An empty server runs the service in-process with the
// embedded engine; "host[/port]" reaches a server's service manager over TCP. The calls wait
// for the service to finish, reading (and handing over) its output lines.
#include "db/Connection.h"

#include <QStringList>

#include <functional>

namespace kelbra::db {

class Service {
public:
    using LineSink = std::function<void(const QString &)>;

    // `verbose` makes gbak report each step, and at the end the bytes it wrote, in the output lines.
    static void backup(const QString &server, const ConnectParams &params, const QString &databasePath,
                       const QString &backupFile, const LineSink &lines = {}, bool verbose = false);
    // Restores onto `databasePath`; `replace` overwrites an existing database, else the file
    // must not exist yet. `verbose` makes gbak report each step in the output lines. Returns the
    // warnings the service reported along its output (the run itself succeeded).
    static QStringList restore(const QString &server, const ConnectParams &params, const QString &backupFile,
                               const QString &databasePath, bool replace, const LineSink &lines = {},
                               bool verbose = false);
    // The engine's online validation (isc_action_svc_validate): reads the pages of every table
    // and index and reports what it finds in the output lines; it changes nothing and runs
    // beside other users of the database. Returns the output lines.
    static QStringList validate(const QString &server, const ConnectParams &params,
                                const QString &databasePath);
    // A sweep (isc_action_svc_repair with isc_spb_rpr_sweep_db): removes the record versions no
    // transaction can see any more. Runs beside other users.
    static void sweep(const QString &server, const ConnectParams &params, const QString &databasePath);
    // Attaches to the server's service manager and leaves: fails as an attachment would, for
    // instance when the server refuses the encrypted wire.
    static void probe(const QString &server, const ConnectParams &params);

    // The server's users (its security database), managed through the service manager: `params`
    // name SYSDBA or a user made with `admin`, attaching under role RDB$ADMIN. An `admin` user
    // may manage users and create databases.
    static void addUser(const QString &server, const ConnectParams &params, const QString &name,
                        const QString &password, bool admin = false);
    static void setUserPassword(const QString &server, const ConnectParams &params, const QString &name,
                                const QString &password);
    static void removeUser(const QString &server, const ConnectParams &params, const QString &name);
    // Every user's name, as the server keeps it (upper case).
    static QStringList userNames(const QString &server, const ConnectParams &params);
    static bool userExists(const QString &server, const ConnectParams &params, const QString &name);
};

} // namespace kelbra::db
