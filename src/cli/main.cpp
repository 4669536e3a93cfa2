/*
 * Runs the kelbra-cli tool: each command file registers a name, a usage line and a handler in one
 * shared map during static initialisation, and main looks up the first positional argument in it.
 * Before any Qt application exists, the raw arguments are parsed once to choose between a GUI and
 * a core application. --home, the workstation locale and --user are then handled before the
 * handler receives the remaining arguments. Args removes each token as it is read, so handlers
 * read options before positionals and end with expectEnd.
 */
#include "CliCommand.h"

#include "db/Connection.h"
#include "store/StoredKeys.h"
#include "util/AppPaths.h"
#include "util/ErrorText.h"
#include "util/Interaction.h"
#include "util/Workstation.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <exception>
#include <map>
#include <memory>

namespace kelbra::cli {

namespace {
struct Entry {
    QString usage;
    Handler handler;
    bool needsGui = false;
};
// The map is a function-local static, so it already exists when Registration objects in other
// files are constructed during static initialisation.
std::map<QString, Entry> &registry() {
    static std::map<QString, Entry> r;
    return r;
}
} // namespace

Registration::Registration(const char *name, const char *usage, Handler h, bool needsGui) {
    // Registering a name a second time replaces the earlier entry.
    registry()[QString::fromUtf8(name)] = Entry{QString::fromUtf8(usage), std::move(h), needsGui};
}

// Both "--name value" and "--name=value" are accepted, and only the first match is removed. For
// example, ["--db","x","--key=5"] gives "5" and leaves ["--db","x"]. Repeated options are read by
// calling again until nullopt, and the token after the name is taken even if it starts with "--".
std::optional<QString> Args::option(const QString &name) {
    const QString flagName = QStringLiteral("--") + name;
    for (int i = 0; i < m_rest.size(); ++i) {
        if (m_rest[i] == flagName) {
            if (i + 1 >= m_rest.size())
                throw UsageError{QStringLiteral("%1 needs a value").arg(flagName)};
            QString v = m_rest[i + 1];
            m_rest.remove(i, 2);
            return v;
        }
        if (m_rest[i].startsWith(flagName + QLatin1Char('='))) {
            QString v = m_rest[i].mid(flagName.size() + 1);
            m_rest.removeAt(i);
            return v;
        }
    }
    return std::nullopt;
}

QString Args::required(const QString &name) {
    auto v = option(name);
    if (!v)
        throw UsageError{QStringLiteral("--%1 is required").arg(name)};
    return *v;
}

bool Args::flag(const QString &name) {
    // Only one occurrence is removed; the result tells whether it was present.
    return m_rest.removeOne(QStringLiteral("--") + name);
}

std::optional<QString> Args::optionalPositional() {
    for (int i = 0; i < m_rest.size(); ++i) {
        // A bare "--" is itself returned as a positional, while every other token starting with
        // "--" is skipped over.
        if (!m_rest[i].startsWith(QLatin1String("--")) || m_rest[i] == QLatin1String("--")) {
            QString v = m_rest[i];
            m_rest.removeAt(i);
            return v;
        }
    }
    return std::nullopt;
}

QString Args::positional(const QString &what) {
    auto v = optionalPositional();
    if (!v)
        throw UsageError{QStringLiteral("missing %1").arg(what)};
    return *v;
}

void Args::expectEnd() const {
    if (!m_rest.isEmpty())
        throw UsageError{QStringLiteral("unexpected argument: %1").arg(m_rest.first())};
}

QString field(QString text) {
    // Tabs and line breaks inside a value become spaces, so the value stays a single column of a
    // single tab-separated line.
    for (QChar c : {QLatin1Char('\t'), QLatin1Char('\n'), QLatin1Char('\r')})
        text.replace(c, QLatin1Char(' '));
    return text;
}

int intOption(Args &args, const QString &name) {
    const QString text = args.required(name);
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("--%1: a number is needed, not %2").arg(name, text)};
    return v;
}

// The first line of standard input (UTF-8), its bytes wiped once read; `flag` names the option
// that asked for it in the usage error.
static QString passwordLineFromStdin(const QString &flag) {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw UsageError{QStringLiteral("%1: standard input cannot be read").arg(flag)};
    // Qt reads at most 4095 bytes here, so a longer line is cut. Every trailing CR and LF is
    // stripped, and empty input gives an empty password.
    QByteArray line = in.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QString password = QString::fromUtf8(line);
    // The raw bytes are overwritten once decoded; the returned QString still holds the password.
    line.fill('\0');
    return password;
}

std::optional<QString> passwordFromStdin(Args &args) {
    if (!args.flag(QStringLiteral("password-stdin")))
        return std::nullopt;
    return passwordLineFromStdin(QStringLiteral("--password-stdin"));
}

QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}
QTextStream &err() {
    static QTextStream s(stderr);
    return s;
}

// --user NAME and its password, taken before the command reads its own arguments.
static void takeLogin(Args &args) {
    const auto name = args.option(QStringLiteral("user"));
    if (!name)
        return;
    // Standard input can supply only one line, so when the login's password would have to come
    // from it, a command's own --password-stdin is refused. The option is only checked here, not
    // removed.
    QString password = qEnvironmentVariable("KELBRA_PASSWORD");
    if (password.isEmpty()) {
        if (args.rest().contains(QStringLiteral("--password-stdin")))
            throw UsageError{
                QStringLiteral("--user with --password-stdin: give the login's password in KELBRA_PASSWORD")};
        password = passwordLineFromStdin(QStringLiteral("--user"));
    }
    args.login = Args::Login{*name, password};
}

static void usage() {
    err() << "usage: kelbra-cli [--home DIR] [--user NAME] COMMAND ...\n";
    for (const auto &[name, e] : registry())
        err() << "  " << e.usage << "\n";
    err().flush();
}

// Whether the command line names a command that paints; read before any application exists.
static bool commandNeedsGui(int argc, char **argv) {
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    try {
        Args args(raw);
        // --home is taken out first, so its value is not mistaken for the command name.
        args.option(QStringLiteral("home"));
        const auto cmd = args.optionalPositional();
        const auto it = cmd ? registry().find(*cmd) : registry().end();
        return it != registry().end() && it->second.needsGui;
    } catch (const UsageError &) {
        return false; // reported once the application runs
    }
}

} // namespace kelbra::cli

int main(int argc, char **argv) {
    using namespace kelbra;
    using namespace kelbra::cli;
    std::unique_ptr<QCoreApplication> application;
    if (commandNeedsGui(argc, argv)) {
        // Fonts and painting need a platform; no window is ever shown, so no display is needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication &app = *application;
    QStringList all = app.arguments().mid(1);
    Args args(all);
    int rc = 0;
    try {
        // --home is consumed before anything reads settings, because the settings file path
        // depends on it.
        AppPaths::init(QStringLiteral("kelbra"), args.option(QStringLiteral("home")).value_or(QString()));
        QSettings ini(AppPaths::settingsFile(), QSettings::IniFormat);
        Workstation::setLocaleName(ini.value(key::WorkstationLocale).toString());
        takeLogin(args);
        auto cmd = args.optionalPositional();
        if (!cmd) {
            usage();
            rc = 2;
        }
        auto it = cmd ? registry().find(*cmd) : registry().end();
        // A command that is missing or unknown prints the usage list and gives exit code 2.
        if (cmd && it == registry().end()) {
            err() << "unknown command: " << *cmd << "\n";
            usage();
            rc = 2;
        } else if (cmd) {
            rc = it->second.handler(args);
        }
    } catch (const UsageError &u) {
        err() << u.text << "\n";
        usage();
        rc = 2;
    } catch (const std::exception &e) {
        // Usage errors give 2 with the usage list; any other std::exception gives 1 with its
        // display text.
        err() << displayText(errorText(e)) << "\n"; // messages break lines with \r
        rc = 1;
    }
    // Both streams are flushed first, because the process ends inside shutdownAndExit with rc
    // instead of returning from main.
    out().flush();
    err().flush();
    db::shutdownAndExit(rc);
}
