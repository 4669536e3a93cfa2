#pragma once
// Where the program keeps its files: the settings file, the registry fb_util.ssm, Databases/,
// Export/ and "Excel.txt" live in the program folder: KELBRA_HOME when set, else the folder of
// the executable. The settings file is the program name + ".ini".
#include <QString>

namespace kelbra {

class AppPaths {
public:
    // Called once by main(): the program name (base name of the executable, or "kelbra" for
    // the command-line tool, which shares the desktop program's settings) and an optional
    // folder given on the command line.
    static void init(const QString &programName, const QString &homeOverride = QString());

    static QString programName();
    static QString programFolder();          // without trailing separator
    static QString programFolderSlash();     // with trailing separator
    static QString settingsFile();           // <folder>/<name>.ini
    static QString helpFile();               // <folder>/<name>.chm
    static QString inFolder(const QString &relative);
};

} // namespace kelbra
