#include "db/FbApi.h"

#include "db/Trace.h"
#include "util/Cp1251.h"

#include <QStringList>
#include <cerrno>
#include <cstdlib>

namespace kelbra::db::fb {

Firebird::IMaster *master() {
    static Firebird::IMaster *m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil *util() {
    return master()->getUtilInterface();
}

Firebird::IProvider *provider() {
    static Firebird::IProvider *p = master()->getDispatcher();
    return p;
}

QString statusText(const ISC_STATUS *vector) {
    QStringList lines;
    char buf[1024];
    const ISC_STATUS *p = vector;
    while (p && fb_interpret(buf, sizeof buf, &p))
        lines << fromCp1251(QByteArray(buf));
    return lines.join(QLatin1Char('\n'));
}

namespace {
// Reads the whole status, not only its first code: the engine puts a conflict or a lost
// connection behind a general first error ("lock time-out on wait transaction" after "deadlock",
// "Error reading data from the connection" after "Unable to complete network request").
DbError::Trouble troubleOf(const ISC_STATUS *vector, const QString &text) {
    bool conflict = false, lost = false, plainWire = false;
    for (const ISC_STATUS *p = vector; p && *p != isc_arg_end;) {
        const ISC_STATUS type = *p++;
        if (type == isc_arg_unix && *p == ENOSPC)
            return DbError::Trouble::DiskFull;
        if (type == isc_arg_gds) {
            switch (*p) {
            case isc_deadlock:
            case isc_lock_conflict:
            case isc_update_conflict:
            case isc_lock_timeout:
            case isc_record_lock:
            case isc_read_conflict:
                conflict = true;
                break;
            case isc_network_error:
            case isc_net_connect_err:
            case isc_net_read_err:
            case isc_net_write_err:
            case isc_conn_lost:
            case isc_lost_db_connection:
            case isc_att_shutdown:
            case isc_shutdown:
            case isc_unavailable:
                lost = true;
                break;
            case isc_wirecrypt_incompatible:
            case isc_miss_wirecrypt:
                plainWire = true;
                break;
            default:
                break;
            }
        }
        p += type == isc_arg_cstring ? 2 : 1;
    }
    // gbak's words for a full disk come without the system's error number.
    if (text.contains(QLatin1String("free disk space exhausted")) ||
        text.contains(QLatin1String("No space left on device")))
        return DbError::Trouble::DiskFull;
    if (plainWire) // comes with "Unable to complete network request", which is no lost connection
        return DbError::Trouble::WireNotEncrypted;
    if (lost)
        return DbError::Trouble::ConnectionLost;
    if (conflict || text.contains(QLatin1String("cannot update erased record")))
        return DbError::Trouble::Conflict;
    return DbError::Trouble::None;
}
} // namespace

[[noreturn]] void raise(Firebird::IStatus *status) {
    const ISC_STATUS *vector = status->getErrors();
    long gds = (vector && vector[0] == isc_arg_gds) ? long(vector[1]) : 0;
    int sqlcode = int(isc_sqlcode(vector));
    QString text = statusText(vector);
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    if (TraceHub::instance().active())
        TraceHub::instance().post(TraceKind::Error, text);
    DbError error(text, gds, sqlcode);
    error.setTrouble(troubleOf(vector, text));
    throw error;
}

[[noreturn]] void raise(const Firebird::FbException &e) {
    raise(e.getStatus());
}

QString quoteLiteral(const QString &s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace kelbra::db::fb
