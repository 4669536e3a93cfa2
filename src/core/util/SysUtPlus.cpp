/*
 * Small text helpers, strict decimal integer parsing, a recursive folder copy and a blocking
 * child-process run. copyFolder adds trailing separators, then copyFolderInto walks the tree,
 * copying each file through copyFileSafely and turning its KelbraError into a UserError with a
 * message for the user. runAndWait drives a QProcess with forwarded channels until it ends.
 */
#include "util/SysUtPlus.h"

#include "util/ChildProcess.h"
#include "util/Errors.h"
#include "util/SafeFile.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include <filesystem>
#include <limits>
#include <system_error>

namespace kelbra {

QString replaceChar(QChar from, QChar to, const QString &text) {
    QString out = text;
    out.replace(from, to);
    return out;
}

QString replaceAll(const QString &oldText, const QString &newText, const QString &text) {
    if (oldText.isEmpty())
        return text;
    QString out = text;
    // With newText containing oldText the repeating rule would never end, so QString::replace
    // makes one left-to-right pass: "aa" with "a" → "ab" gives "abab".
    if (newText.contains(oldText))
        return out.replace(oldText, newText);
    // Restarting from the beginning finds the leftmost occurrence; nothing before
    // `at - old length + 1` changed, so the search may resume there with the same result.
    qsizetype at = out.indexOf(oldText);
    while (at >= 0) {
        out.replace(at, oldText.size(), newText);
        // Tracing "aaa" with "aa" → "a": a hit at 0 gives "aa"; the search resumes at max(0,
        // 0-2+1) = 0, finds it again and gives "a", and then nothing is left to find.
        at = out.indexOf(oldText, std::max<qsizetype>(0, at - oldText.size() + 1));
    }
    return out;
}

// For example, "a|b|c" with n = 2 gives "b", while n = 3 gives empty because "c" has no closing
// "|".
QString getDelimitedField(int n, const QString &text) {
    if (n < 1)
        return QString();
    qsizetype start = 0;
    for (int field = 1;; ++field) {
        const qsizetype end = text.indexOf(QLatin1Char('|'), start);
        if (end < 0)
            return QString();
        if (field == n)
            return text.mid(start, end - start);
        start = end + 1;
    }
}

namespace {
ConvertError notAnInteger(const QString &text) {
    return ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
} // namespace

qint64 strToInt64(const QString &text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // An empty text or a lone sign is rejected.
    if (i == text.size())
        throw notAnInteger(text);
    // Accumulated as a negative number, so that the most negative value fits too.
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            throw notAnInteger(text);
        const int d = c - u'0';
        // Checks that v*10 - d stays at or above the minimum. With d = 8, (min+8)/10 =
        // -922337203685477580 allows reaching exactly min; with d = 9 the bound truncates to
        // ...579 and the same v throws.
        if (v < (std::numeric_limits<qint64>::min() + d) / 10)
            throw notAnInteger(text);
        v = v * 10 - d;
    }
    if (!negative) {
        // "9223372036854775808" reaches min, which has no positive counterpart.
        if (v == std::numeric_limits<qint64>::min())
            throw notAnInteger(text);
        v = -v;
    }
    return v;
}

int strToInt(const QString &text) {
    const qint64 v = strToInt64(text);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw notAnInteger(text);
    return int(v);
}

QString cleanFileName(const QString &text) {
    QString out = text;
    out.replace(QLatin1Char(':'), QLatin1Char(' '));
    out.replace(QLatin1Char('\\'), QLatin1Char(' '));
    out.replace(QLatin1Char('/'), QLatin1Char(' ')); // a folder separator here
    return out;
}

QString getComputerNameText() {
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        throw KelbraError(QStringLiteral("Не удалось получить имя компьютера"));
    // Other workstations know a computer by its short network name: 15 characters at most.
    return name.left(15);
}

namespace {

namespace fs = std::filesystem;

// Names are encoded as QFile encodes them, so non-ASCII paths match the files QFile and
// copyFileSafely open.
fs::path toPath(const QString &s) {
    return fs::path(QFile::encodeName(s).toStdString());
}

QString withSeparator(const QString &folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// `source` and `target` must end with '/', because names are appended to them directly. An
// existing target sub-folder is reused.
void copyFolderInto(const QString &source, const QString &target, const std::optional<FileAccess> &access) {
    const auto listError = [&] {
        return UserError(QStringLiteral("Не удается скопировать каталог: \"%1\"").arg(source));
    };
    std::error_code listing;
    fs::directory_iterator it(toPath(source), listing);
    if (listing)
        throw listError();
    // On a listing error increment() sets `listing` and ends the loop; the check after the loop
    // reports it.
    for (; it != fs::directory_iterator(); it.increment(listing)) {
        std::error_code ec;
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        // is_directory follows symbolic links, and an entry it cannot check counts as a file.
        if (it->is_directory(ec)) {
            const QString subTarget = target + name;
            const fs::path subPath = toPath(subTarget);
            if (!fs::is_directory(subPath, ec) && !fs::create_directory(subPath, ec))
                throw UserError(QStringLiteral("Не удается создать каталог: \"%1\"").arg(subTarget));
            copyFolderInto(source + name + QLatin1Char('/'), subTarget + QLatin1Char('/'), access);
        } else if (!PartFile::isPartName(name)) { // a file still being written is no copy yet
            const QString from = source + name, to = target + name;
            try {
                copyFileSafely(from, to, access);
            } catch (const KelbraError &e) {
                // "\r" separates the three lines of the message shown to the user.
                throw UserError(
                    QStringLiteral("Не удается скопировать файл: \"%1\" -> \"%2\"").arg(from, to) +
                    QLatin1Char('\r') + e.message() + QLatin1Char('\r') +
                    QStringLiteral("Прежний файл \"%1\" не изменён.").arg(to));
            }
        }
    }
    if (listing)
        throw listError();
}

} // namespace

void copyFolder(const QString &source, const QString &target, const std::optional<FileAccess> &access) {
    copyFolderInto(withSeparator(source), withSeparator(target), access);
}

int runAndWait(const QString &program, const QStringList &arguments, const QString &workingFolder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // The started program shares our console, as if it had one of its own.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    keepFilesFromChild(process);
    process.start();
    // -1 waits with no time limit, here and for the finish below.
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    // A crash leaves no exit code to report.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace kelbra
