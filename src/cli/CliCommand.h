#pragma once
// The command-line tool: `kelbra-cli [--home DIR] COMMAND ...`. Each command lives in its own
// Cmd*.cpp and registers itself; exit 0 on success, 1 on failure (message on standard error),
// 2 on a usage error.
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

namespace kelbra::cli {

struct UsageError {
    QString text;
};

// Options and positional arguments of one command line.
class Args {
public:
    explicit Args(const QStringList &args) : m_rest(args) {}
    // Removes "--name VALUE" and returns VALUE (empty optional when absent).
    std::optional<QString> option(const QString &name);
    QString required(const QString &name);   // throws UsageError when missing
    bool flag(const QString &name);          // removes "--name"
    QString positional(const QString &what); // next positional argument, UsageError when none
    std::optional<QString> optionalPositional();
    void expectEnd() const; // UsageError when anything is left
    const QStringList &rest() const { return m_rest; }

    // --user NAME: the server login the command works under on a served store, with its
    // password from KELBRA_PASSWORD or the first line of standard input.
    struct Login {
        QString name;
        QString password;
    };
    std::optional<Login> login;

private:
    QStringList m_rest;
};

// A value as one tab-separated field: tabs and line breaks become blanks.
QString field(QString text);
// An integer option (UsageError when absent or no number).
int intOption(Args &args, const QString &name);
// With the flag --password-stdin: the first line of standard input (UTF-8), a file's password.
// A password never comes on the command line (other users see it in the process list), and
// the tool never prints it.
std::optional<QString> passwordFromStdin(Args &args);

QTextStream &out();
QTextStream &err();

using Handler = std::function<int(Args &)>;

// Commands that paint (printed forms) set `needsGui`: they run in a QGuiApplication on the
// offscreen platform, the others in a QCoreApplication that needs no display.
struct Registration {
    Registration(const char *name, const char *usage, Handler h, bool needsGui = false);
};

} // namespace kelbra::cli
