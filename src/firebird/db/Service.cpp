#include "db/Service.h"

#include "db/FbApi.h"
#include "db/Trace.h"
#include "util/Cp1251.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Firebird;

namespace kelbra::db {

namespace {
void post(const QString &text) {
    if (TraceHub::instance().active())
        TraceHub::instance().post(TraceKind::Service, text);
}

IService *attach(ThrowStatusWrapper *st, const QString &server, const ConnectParams &params) {
    IXpbBuilder *spb = fb::util()->getXpbBuilder(st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
    IService *svc = nullptr;
    try {
        spb->insertString(st, isc_spb_user_name, params.user.toUtf8().constData());
        if (!params.password.isEmpty())
            spb->insertString(st, isc_spb_password, params.password.toUtf8().constData());
        if (!params.role.isEmpty())
            spb->insertString(st, isc_spb_sql_role_name, params.role.toUtf8().constData());
        if (!server.isEmpty())
            spb->insertString(st, isc_spb_config, ServerWireConfig);
        const QByteArray name =
            (server.isEmpty() ? QStringLiteral("service_mgr") : server + QStringLiteral(":service_mgr"))
                .toLocal8Bit();
        svc = fb::provider()->attachServiceManager(st, name.constData(), spb->getBufferLength(st),
                                                   spb->getBuffer(st));
    } catch (...) {
        spb->dispose();
        throw;
    }
    spb->dispose();
    return svc;
}

// Reads the output lines until the service has finished; errors of the service come out of
// query() as a failing status, its warnings stay in the status of the query that met them.
void drain(ThrowStatusWrapper *st, IService *svc, const Service::LineSink &sink, QStringList &warnings) {
    const unsigned char items[] = {isc_info_svc_line};
    std::vector<unsigned char> buf(16384);
    for (;;) {
        svc->query(st, 0, nullptr, sizeof items, items, unsigned(buf.size()), buf.data());
        if (st->getState() & IStatus::STATE_WARNINGS) {
            const QString w = fb::statusText(st->getWarnings());
            if (!w.isEmpty() && !warnings.contains(w))
                warnings << w;
        }
        const unsigned char *p = buf.data();
        bool gotLine = false;
        while (*p != isc_info_end) {
            const unsigned char item = *p++;
            if (item == isc_info_svc_line) {
                const unsigned len = unsigned(p[0]) | (unsigned(p[1]) << 8);
                p += 2;
                if (len > 0) {
                    gotLine = true;
                    if (sink)
                        sink(fromCp1251(reinterpret_cast<const char *>(p), len));
                }
                p += len;
            } else if (item == isc_info_truncated) {
                gotLine = true; // more to come
                break;
            } else {
                break;
            }
        }
        if (!gotLine)
            return;
    }
}

// The in-process gbak asks for the next volume of a copy that ends early on the controlling
// terminal (or, without one, on standard input) and waits there for someone to type: a restore
// started from a terminal would hang, while the store's checks wait for gbak's database. So an
// in-process service runs without a terminal to ask on: the process gives up its controlling
// terminal (it reads nothing from it; output to it still works, and the terminal's signals still
// reach its process group) and standard input reads from /dev/null while the service runs. A
// session leader keeps its terminal: giving it up would hang up the whole session. Without a
// terminal gbak prints its English question ("Done with volume #0 ... Press return to reopen that
// file ...") on standard output instead, before our own message; so standard output goes to
// /dev/null for that time too (the service's own lines come through the service, not from there).
class NoConsole {
public:
    NoConsole() {
        if (::getsid(0) != ::getpid()) {
            const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (tty >= 0) {
                ::ioctl(tty, TIOCNOTTY);
                ::close(tty);
            }
        }
        std::fflush(stdout); // what we wrote before goes where it was meant to
        m_in.redirect(0, O_RDONLY);
        m_out.redirect(1, O_WRONLY);
    }
    ~NoConsole() {
        std::fflush(stdout); // gbak's words go to /dev/null, not after the service
        m_out.restore();
        m_in.restore();
        std::clearerr(stdin);
    }
    NoConsole(const NoConsole &) = delete;
    NoConsole &operator=(const NoConsole &) = delete;

private:
    struct Redirect {
        int fd = -1;
        int saved = -1;
        void redirect(int which, int mode) {
            const int nul = ::open("/dev/null", mode | O_CLOEXEC);
            if (nul < 0)
                return;
            saved = ::fcntl(which, F_DUPFD_CLOEXEC, 3);
            if (::dup2(nul, which) == which)
                fd = which;
            ::close(nul);
        }
        void restore() {
            if (fd < 0)
                return;
            if (saved >= 0) {
                ::dup2(saved, fd);
                ::close(saved);
            } else {
                ::close(fd); // it was closed before
            }
        }
    };
    Redirect m_in, m_out;
};

// Starts the service `fill` describes and reads its output lines into `sink`, or, when `read` is
// given, lets `read` take the answer instead.
QStringList runService(const QString &server, const ConnectParams &params, const QString &what,
                       const std::function<void(ThrowStatusWrapper *, IXpbBuilder *)> &fill,
                       const Service::LineSink &sink,
                       const std::function<void(ThrowStatusWrapper *, IService *)> &read = {}) {
    post(QStringLiteral("%1 on %2").arg(what, server.isEmpty() ? QStringLiteral("local engine") : server));
    QStringList warnings;
    std::optional<NoConsole> noConsole;
    if (server.isEmpty())
        noConsole.emplace();
    fb::call([&](ThrowStatusWrapper *st) {
        IService *svc = attach(st, server, params);
        IXpbBuilder *spb = nullptr;
        try {
            spb = fb::util()->getXpbBuilder(st, IXpbBuilder::SPB_START, nullptr, 0);
            fill(st, spb);
            svc->start(st, spb->getBufferLength(st), spb->getBuffer(st));
            spb->dispose();
            spb = nullptr;
            if (read)
                read(st, svc);
            else
                drain(st, svc, sink, warnings);
            svc->detach(st);
        } catch (...) {
            if (spb)
                spb->dispose();
            svc->release();
            throw;
        }
        return 0;
    });
    post(QStringLiteral("%1 finished").arg(what));
    for (const QString &w : warnings)
        post(QStringLiteral("%1: warning: %2").arg(what, w));
    return warnings;
}
} // namespace

void Service::backup(const QString &server, const ConnectParams &params, const QString &databasePath,
                     const QString &backupFile, const LineSink &lines, bool verbose) {
    runService(
        server, params, QStringLiteral("Backup %1 -> %2").arg(databasePath, backupFile),
        [&](ThrowStatusWrapper *st, IXpbBuilder *spb) {
            spb->insertTag(st, isc_action_svc_backup);
            spb->insertString(st, isc_spb_dbname, databasePath.toLocal8Bit().constData());
            spb->insertString(st, isc_spb_bkp_file, backupFile.toLocal8Bit().constData());
            if (verbose)
                spb->insertTag(st, isc_spb_verbose);
        },
        lines);
}

QStringList Service::restore(const QString &server, const ConnectParams &params, const QString &backupFile,
                             const QString &databasePath, bool replace, const LineSink &lines, bool verbose) {
    return runService(
        server, params, QStringLiteral("Restore %1 -> %2").arg(backupFile, databasePath),
        [&](ThrowStatusWrapper *st, IXpbBuilder *spb) {
            spb->insertTag(st, isc_action_svc_restore);
            spb->insertString(st, isc_spb_bkp_file, backupFile.toLocal8Bit().constData());
            spb->insertString(st, isc_spb_dbname, databasePath.toLocal8Bit().constData());
            spb->insertInt(st, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
            if (verbose)
                spb->insertTag(st, isc_spb_verbose);
        },
        lines);
}

QStringList Service::validate(const QString &server, const ConnectParams &params,
                              const QString &databasePath) {
    QStringList lines;
    runService(
        server, params, QStringLiteral("Validate %1").arg(databasePath),
        [&](ThrowStatusWrapper *st, IXpbBuilder *spb) {
            spb->insertTag(st, isc_action_svc_validate);
            spb->insertString(st, isc_spb_dbname, databasePath.toLocal8Bit().constData());
        },
        [&](const QString &line) { lines << line; });
    return lines;
}

void Service::sweep(const QString &server, const ConnectParams &params, const QString &databasePath) {
    runService(server, params, QStringLiteral("Sweep %1").arg(databasePath),
               [&](ThrowStatusWrapper *st, IXpbBuilder *spb) {
                   spb->insertTag(st, isc_action_svc_repair);
                   spb->insertString(st, isc_spb_dbname, databasePath.toLocal8Bit().constData());
                   spb->insertInt(st, isc_spb_options, isc_spb_rpr_sweep_db);
               },
               {});
}

void Service::probe(const QString &server, const ConnectParams &params) {
    fb::call([&](ThrowStatusWrapper *st) {
        attach(st, server, params)->detach(st);
        return 0;
    });
}

void Service::addUser(const QString &server, const ConnectParams &params, const QString &name,
                      const QString &password, bool admin) {
    runService(server, params, QStringLiteral("Add user %1").arg(name),
               [&](ThrowStatusWrapper *st, IXpbBuilder *spb) {
                   spb->insertTag(st, isc_action_svc_add_user);
                   spb->insertString(st, isc_spb_sec_username, name.toUtf8().constData());
                   spb->insertString(st, isc_spb_sec_password, password.toUtf8().constData());
                   if (admin)
                       spb->insertInt(st, isc_spb_sec_admin, 1);
               },
               {});
}

void Service::setUserPassword(const QString &server, const ConnectParams &params, const QString &name,
                              const QString &password) {
    runService(server, params, QStringLiteral("Change the password of user %1").arg(name),
               [&](ThrowStatusWrapper *st, IXpbBuilder *spb) {
                   spb->insertTag(st, isc_action_svc_modify_user);
                   spb->insertString(st, isc_spb_sec_username, name.toUtf8().constData());
                   spb->insertString(st, isc_spb_sec_password, password.toUtf8().constData());
               },
               {});
}

void Service::removeUser(const QString &server, const ConnectParams &params, const QString &name) {
    runService(server, params, QStringLiteral("Remove user %1").arg(name),
               [&](ThrowStatusWrapper *st, IXpbBuilder *spb) {
                   spb->insertTag(st, isc_action_svc_delete_user);
                   spb->insertString(st, isc_spb_sec_username, name.toUtf8().constData());
               },
               {});
}

QStringList Service::userNames(const QString &server, const ConnectParams &params) {
    QStringList names;
    runService(
        server, params, QStringLiteral("List users"),
        [](ThrowStatusWrapper *st, IXpbBuilder *spb) { spb->insertTag(st, isc_action_svc_display_user); }, {},
        [&](ThrowStatusWrapper *st, IService *svc) {
            // One answer holds the whole list; a list larger than the buffer is cut (the server
            // says so) rather than read wrong. The wire carries at most 64 KB of an answer: a
            // larger buffer only gets "truncated".
            const unsigned char items[] = {isc_info_svc_get_users};
            std::vector<unsigned char> buf(65000);
            svc->query(st, 0, nullptr, sizeof items, items, unsigned(buf.size()), buf.data());
            const unsigned char *p = buf.data();
            const unsigned char *const end = buf.data() + buf.size();
            if (p + 3 > end || *p != isc_info_svc_get_users)
                return;
            const unsigned len = unsigned(p[1]) | (unsigned(p[2]) << 8);
            p += 3;
            const unsigned char *const stop = std::min(end, p + len);
            while (p < stop) {
                const unsigned char item = *p++;
                if (item == isc_spb_sec_username || item == isc_spb_sec_firstname ||
                    item == isc_spb_sec_middlename || item == isc_spb_sec_lastname ||
                    item == isc_spb_sec_groupname) {
                    if (p + 2 > stop)
                        break;
                    const unsigned n = unsigned(p[0]) | (unsigned(p[1]) << 8);
                    p += 2;
                    if (p + n > stop)
                        break;
                    if (item == isc_spb_sec_username)
                        names << QString::fromUtf8(reinterpret_cast<const char *>(p), int(n)).trimmed();
                    p += n;
                } else if (item == isc_spb_sec_userid || item == isc_spb_sec_groupid ||
                           item == isc_spb_sec_admin) {
                    p += 4;
                } else {
                    break; // an item we do not know the length of: what we have is all we read
                }
            }
        });
    return names;
}

bool Service::userExists(const QString &server, const ConnectParams &params, const QString &name) {
    return userNames(server, params).contains(name.toUpper());
}

} // namespace kelbra::db
