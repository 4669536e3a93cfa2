/*
 * Keeps one UNO bridge per process to a LibreOffice office: either to the address named in the
 * settings, or to an office this code starts as its own child with a throwaway profile in the temp
 * directory. Office::connect reuses a live bridge, clears a dead one and connects anew;
 * officeConnection turns a failed connect into a SpreadsheetError. startOffice spawns soffice.bin
 * on a pipe named from the pid and start count, then polls that pipe until it answers, the child
 * exits, or the time limit passes. Office::shutdown undoes all of it and runs from both atexit and
 * the program's exit hooks. All state lives in one function-local static.
 */
#include "spreadsheet/CalcOffice.h"

#include "spreadsheet/CalcUno.h"
#include "spreadsheet/SpreadsheetSettings.h"
#include "util/ChildProcess.h"
#include "util/ExitHooks.h"
#include "util/Workstation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace kelbra::calc {

using namespace css::uno;

namespace {

// Covers the whole polling loop of startOffice, restarts included; its error message reports the
// limit in seconds (90).
constexpr int StartTimeoutMs = 90000;

// connection is null while unconnected, pid is 0 when there is no own child, and external marks a
// connection to the settings address. starts numbers each start so that every profile and pipe
// name is new.
struct OfficeState {
    std::shared_ptr<Connection> connection;
    Reference<css::bridge::XBridge> bridge;
    pid_t pid = 0;
    QString profile;
    bool external = false;
    bool exitHookSet = false;
    int starts = 0;
};

OfficeState &state() {
    static OfficeState s;
    return s;
}

// The local end of the bridge, made once from the installed office's own bootstrap files and
// kept for the life of the process (UNO must outlive every proxy, so it is never destroyed).
Reference<XComponentContext> localContext() {
    // The bootstrap variable is set before the context is made, because
    // defaultBootstrap_InitialComponentContext reads URE_BOOTSTRAP to find the office's
    // fundamentalrc.
    static Reference<XComponentContext> *ctx = [] {
        rtl::Bootstrap::set("URE_BOOTSTRAP", toU(QStringLiteral("vnd.sun.star.pathname:%1/fundamentalrc")
                                                     .arg(QStringLiteral(KELBRA_OFFICE_PROGRAM_DIR))));
        return new Reference<XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
    }();
    return *ctx;
}

// For an external office pid is 0, so only the remote call decides. For our own child, any nonzero
// waitpid counts as dead: the pid once it has exited, or -1 on error.
bool alive(const OfficeState &s) {
    if (!s.connection)
        return false;
    if (s.pid > 0 && waitpid(s.pid, nullptr, WNOHANG) != 0)
        return false;
    try {
        return s.connection->context->getServiceManager().is();
    } catch (const Exception &) {
        return false;
    }
}

// Connects to `description` ("pipe,name=..." / "socket,host=...,port=..."); throws
// NoConnectException while nobody listens there.
void connectTo(OfficeState &s, const QString &description) {
    // s is written only after all three steps succeed, so a NoConnectException or any other
    // failure leaves the previous state untouched.
    const Reference<XComponentContext> local = localContext();
    Reference<css::connection::XConnection> link =
        css::connection::Connector::create(local)->connect(toU(description));
    Reference<css::bridge::XBridge> bridge =
        css::bridge::BridgeFactory::create(local)->createBridge(rtl::OUString(), "urp", link, nullptr);
    Reference<XComponentContext> remote(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
    auto c = std::make_shared<Connection>();
    c->context = remote;
    c->serviceManager = remote->getServiceManager();
    s.bridge = bridge;
    s.connection = c;
}

// Yields the last 600 bytes of the office's log for error messages, or an empty string when there
// is no log.
QString logTail(const QString &profile) {
    QFile f(profile + QStringLiteral("/office.log"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(f.readAll().right(600)).trimmed();
}

// If the settings file cannot be opened, the profile stays without it and no error is given.
void writeProfile(const QString &profile) {
    QDir().mkpath(profile + QStringLiteral("/user"));
    // Number and date texts that Calc shows (getString) follow the workstation's locale, as
    // the office on the workstation itself would.
    const QString locale = Workstation::current().locale().bcp47Name();
    QFile f(profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                           "<item oor:path=\"/org.openoffice.Setup/L10N\"><prop "
                           "oor:name=\"ooSetupSystemLocale\" oor:op=\"fuse\">"
                           "<value>%1</value></prop></item>\n"
                           "<item oor:path=\"/org.openoffice.Office.Recovery/AutoSave\"><prop "
                           "oor:name=\"Enabled\" oor:op=\"fuse\">"
                           "<value>false</value></prop></item>\n"
                           "</oor:items>\n")
                .arg(locale)
                .toUtf8());
}

// Polls every 50 ms; a grace of 10000 ms gives up to 200 polls. After that comes SIGKILL and a
// blocking waitpid that reaps the child. pid is 0 on return either way.
void endProcess(OfficeState &s, int graceMs) {
    if (s.pid <= 0)
        return;
    for (int waited = 0; waited < graceMs; waited += 50) {
        if (waitpid(s.pid, nullptr, WNOHANG) != 0) {
            s.pid = 0;
            return;
        }
        QThread::msleep(50);
    }
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    s.pid = 0;
}

// Errors from dispose are ignored because the peer may already be gone. Clearing both fields makes
// alive report false afterwards.
void dropConnection(OfficeState &s) {
    if (s.bridge.is()) {
        try {
            Reference<css::lang::XComponent>(s.bridge, UNO_QUERY_THROW)->dispose();
        } catch (const Exception &) {
        }
    }
    s.bridge.clear();
    s.connection.reset();
}

// Profiles of programs that ended without tidying up (killed, or left through _exit).
void removeStaleProfiles() {
    // A directory is removed only when kill(pid, 0) fails with ESRCH, meaning no such process
    // exists. A live pid, this process's own included, or an EPERM failure keeps it.
    const QDir temp = QDir::temp();
    static const QRegularExpression re(QStringLiteral("^kelbra-office-(\\d+)-\\d+$"));
    for (const QString &name : temp.entryList({QStringLiteral("kelbra-office-*")}, QDir::Dirs)) {
        const auto m = re.match(name);
        if (m.hasMatch() && kill(pid_t(m.captured(1).toLongLong()), 0) != 0 && errno == ESRCH)
            QDir(temp.filePath(name)).removeRecursively();
    }
}

// Starts soffice.bin; returns its pid.
pid_t spawnOffice(const QString &prog, const QString &profile, const QString &pipe) {
    // The exported name StarOffice.ComponentContext is the instance that connectTo asks the bridge
    // for.
    const QStringList argv = {
        prog,
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--nologo"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
        QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe)};
    // The office goes when the program goes, and must not keep the store's file open after it.
    const pid_t pid = startBoundChild(argv, profile + QStringLiteral("/office.log"));
    // A negative pid means the child could not be started.
    if (pid < 0)
        raise(QStringLiteral("LibreOffice не запускается: fork"));
    return pid;
}

void startOffice(OfficeState &s) {
    const QString prog = Office::program();
    if (prog.isEmpty())
        raise(QStringLiteral("LibreOffice не установлен"));
    removeStaleProfiles();
    // The name matches the pattern that removeStaleProfiles looks for; for example, pid 4321 on
    // its second start gives kelbra-office-4321-2. Any old directory of that name is cleared
    // before the profile is written.
    s.profile = QDir::temp().filePath(QStringLiteral("kelbra-office-%1-%2").arg(getpid()).arg(++s.starts));
    QDir(s.profile).removeRecursively();
    writeProfile(s.profile);
    const QString pipe = QStringLiteral("kelbra_%1_%2").arg(getpid()).arg(s.starts);
    // A dead peer must give an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    s.pid = spawnOffice(prog, s.profile, pipe);
    s.external = false;
    // Registered only once per process, however many starts follow.
    if (!s.exitHookSet) {
        std::atexit([] { Office::shutdown(); });
        // The programs leave through shutdownAndExit, which skips atexit handlers.
        registerExitHook([] { Office::shutdown(); });
        s.exitHookSet = true;
    }

    // The first start with a fresh profile ends with code 81 after setting the profile up and
    // expects to be started again (the soffice launcher does that); so do we, a few times.
    constexpr int RestartCode = 81;
    int restarts = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    // NoConnectException means nobody listens yet, so the loop goes on to check the child; any
    // other UNO error ends the office and raises. Trace: three exits with 81 bring restarts to 3,
    // and each is followed by a fresh spawn; a fourth gives 4 > 3 and an error. Death by a signal
    // reports code -1.
    for (;;) {
        try {
            connectTo(s, QStringLiteral("pipe,name=%1").arg(pipe));
            return;
        } catch (const css::connection::NoConnectException &) {
        } catch (const Exception &e) {
            const QString msg = toQ(e.Message);
            Office::shutdown();
            raise(QStringLiteral("LibreOffice не отвечает: %1").arg(msg));
        }
        int status = 0;
        if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
            s.pid = 0;
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code == RestartCode && ++restarts <= 3) {
                s.pid = spawnOffice(prog, s.profile, pipe);
                continue;
            }
            const QString tail = logTail(s.profile);
            Office::shutdown();
            raise(QStringLiteral("LibreOffice завершился при запуске (код %1)%2")
                      .arg(code)
                      .arg(tail.isEmpty() ? QString() : QStringLiteral(": ") + tail));
        }
        // The deadline is checked only after the child check, and tries are spaced 100 ms apart.
        if (std::chrono::steady_clock::now() > deadline) {
            Office::shutdown();
            raise(QStringLiteral("LibreOffice не ответил за %1 с").arg(StartTimeoutMs / 1000));
        }
        QThread::msleep(100);
    }
}

} // namespace

// The error text is the reason that Office::connect gave.
std::shared_ptr<Connection> officeConnection() {
    QString why;
    if (!Office::connect(&why))
        raise(why);
    return state().connection;
}

// Looks first at the setting, then at soffice.bin in the built-in program directory, then at
// soffice on PATH. canonicalFilePath resolves symlinks, so a link named soffice leads to the
// soffice.bin beside the real launcher. Returns an empty string when nothing executable is found.
QString Office::program() {
    QString prog = SpreadsheetSettings::read().officeProgram;
    if (prog.isEmpty()) {
        prog = QStringLiteral(KELBRA_OFFICE_PROGRAM_DIR "/soffice.bin");
        if (!QFileInfo(prog).isExecutable())
            prog = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    }
    if (prog.isEmpty())
        return QString();
    QFileInfo fi(QFileInfo(prog).canonicalFilePath());
    // The "soffice" launcher script forks the real program; start that directly so that it
    // is our child and can be ended with us.
    const QFileInfo bin(fi.dir().filePath(QStringLiteral("soffice.bin")));
    if (fi.fileName() == QLatin1String("soffice") && bin.isExecutable())
        fi = bin;
    return fi.isExecutable() ? fi.absoluteFilePath() : QString();
}

// The disabled setting is checked before liveness, so it refuses even while a bridge is up. Only
// SpreadsheetError is caught and turned into false with a reason; the settings address takes
// precedence over starting an office.
bool Office::connect(QString *why) {
    OfficeState &s = state();
    const SpreadsheetSettings settings = SpreadsheetSettings::read();
    if (settings.calcDisabled) {
        if (why)
            *why = QStringLiteral("LibreOffice Calc отключён в настройках ([Spreadsheet] DisableCalc)");
        return false;
    }
    if (alive(s))
        return true;
    if (s.connection || s.pid > 0)
        shutdown(); // it died; clear up before a new start
    try {
        if (!settings.officeConnect.isEmpty()) {
            s.external = true;
            std::signal(SIGPIPE, SIG_IGN);
            try {
                connectTo(s, settings.officeConnect);
            } catch (const Exception &e) {
                raise(QStringLiteral("Нет связи с LibreOffice (%1): %2")
                          .arg(settings.officeConnect, toQ(e.Message)));
            }
        } else {
            startOffice(s);
        }
        return true;
    } catch (const SpreadsheetError &e) {
        if (why)
            *why = e.message();
        return false;
    }
}

// Also reports true when nothing is connected, since shutdown resets external.
bool Office::headless() {
    return !state().external;
}

// Returns 0 for an external office and for a child that has already exited.
qint64 Office::processId() {
    OfficeState &s = state();
    return s.pid > 0 && waitpid(s.pid, nullptr, WNOHANG) == 0 ? qint64(s.pid) : 0;
}

// Only our own office is asked to terminate; an external one is left running and only the bridge
// to it is dropped. Calling it again finds no connection, no pid and no profile, and only resets
// external.
void Office::shutdown() {
    OfficeState &s = state();
    if (!s.external && s.connection && s.pid > 0) {
        try {
            css::frame::Desktop::create(s.connection->context)->terminate();
        } catch (const Exception &) {
            // the office goes away while answering; that is the point
        }
    }
    dropConnection(s);
    if (s.pid > 0) {
        endProcess(s, 10000);
    }
    if (!s.profile.isEmpty()) {
        QDir(s.profile).removeRecursively();
        s.profile.clear();
    }
    s.external = false;
}

} // namespace kelbra::calc
