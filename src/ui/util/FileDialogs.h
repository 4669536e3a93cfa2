#pragma once
// The program's file dialogs: Qt's own dialog (the same on every desktop) whose texts are all
// Russian. Qt's translation covers its buttons and labels, but sizes ("bytes", "KiB") and dates
// ("13 Dec") come from the process locale, which is rarely Russian on the machines the program
// runs on; the columns are shown here in Russian whatever the locale.
#include <QString>
#include <QStringList>

class QWidget;

namespace kelbra {

// One or several existing files; empty when cancelled.
QStringList chooseOpenFiles(QWidget *parent, const QString &caption, const QString &folder,
                            const QString &filter, bool multiple);
// A file to write; empty when cancelled.
QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter);
// An existing folder; empty when cancelled.
QString chooseExistingFolder(QWidget *parent, const QString &caption, const QString &folder);

// "512 байт", "19,5 КБ", "3,2 МБ": the size column's text.
QString fileSizeText(qint64 bytes);

} // namespace kelbra
