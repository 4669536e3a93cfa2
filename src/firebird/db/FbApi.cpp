#include "db/FbApi.h"

#include "db/Cp1251.h"
#include "db/Trace.h"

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
// The system error the engine passes on (isc_arg_unix) is ENOSPC, or the backup's own words for it
// ("free disk space exhausted"), which come without one.
bool reportsDiskFull(const ISC_STATUS *vector, const QString &text) {
    for (const ISC_STATUS *p = vector; p && *p != isc_arg_end;) {
        const ISC_STATUS type = *p++;
        if (type == isc_arg_unix && *p == ENOSPC)
            return true;
        p += type == isc_arg_cstring ? 2 : 1;
    }
    return text.contains(QLatin1String("free disk space exhausted")) ||
           text.contains(QLatin1String("No space left on device"));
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
    error.setDiskFull(reportsDiskFull(vector, text));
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
