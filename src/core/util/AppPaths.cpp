/*
 * Keeps the program name and folder override in file-local globals set by init(); every path is
 * rebuilt on each call from the folder lookup.
 */
#include "util/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kelbra {

namespace {
QString g_name = QStringLiteral("kelbra");
QString g_override;
} // namespace

void AppPaths::init(const QString &programName, const QString &homeOverride) {
    if (!programName.isEmpty())
        g_name = programName;
    // Always replaced, so an empty override clears an earlier one; an empty name instead keeps the
    // previous name.
    g_override = homeOverride;
}

QString AppPaths::programName() { return g_name; }

QString AppPaths::programFolder() {
    QString dir = g_override;
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KELBRA_HOME");
    if (dir.isEmpty())
        dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // Made absolute and cleaned, so a trailing separator or ".." is removed.
    return QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
}

QString AppPaths::programFolderSlash() { return programFolder() + QLatin1Char('/'); }
QString AppPaths::settingsFile() { return inFolder(g_name + QStringLiteral(".ini")); }
QString AppPaths::helpFile() { return inFolder(g_name + QStringLiteral(".chm")); }
QString AppPaths::inFolder(const QString &relative) { return programFolderSlash() + relative; }

} // namespace kelbra
