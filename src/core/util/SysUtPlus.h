#pragma once
// Small text, file and process helpers shared by every subsystem.
#include <QChar>
#include <QString>
#include <QStringList>

#include "util/SafeFile.h"

namespace kelbra {

// Every `from` character of `text` replaced by `to`.
QString replaceChar(QChar from, QChar to, const QString &text);

// Every occurrence of `oldText` replaced by `newText`; after each replacement the search starts
// again from the beginning, so replacements can create new occurrences that are replaced too
// ("aaa", "aa" -> "a" gives "a"). When `newText` contains `oldText` that rule would never end;
// such a call replaces left to right in a single pass instead. An empty `oldText` changes nothing.
QString replaceAll(const QString &oldText, const QString &newText, const QString &text);

// Field `n` (from 1) of a text whose fields each end with "|". A trailing field without its "|"
// does not count. Empty when there is no such field.
QString getDelimitedField(int n, const QString &text);

// Decimal text to an integer: an optional sign and digits, nothing else. Anything else, or a
// number out of range, throws ConvertError "'<text>' is not a valid integer value".
int strToInt(const QString &text);
qint64 strToInt64(const QString &text);

// ":", "\" and "/" become blanks, so a caption can serve as part of a file name.
QString cleanFileName(const QString &text);

// The computer's name, at most 15 characters (the short name other workstations see).
// Throws KelbraError when the system reports no name.
QString getComputerNameText();

// Copies the contents of folder `source` into folder `target`, sub-folders included, overwriting
// files that exist, each through a file of its own renamed over the old one (see PartFile), so
// a failure leaves every file whole, old or new. Files still being written (PartFile) are left
// out. Both may end with a separator. Throws UserError with the message to show; files copied
// before the failure stay. Every copy gets `access` when given, else its source's mode.
void copyFolder(const QString &source, const QString &target,
                const std::optional<FileAccess> &access = std::nullopt);

// Starts `program` with `arguments` (no shell is involved, so no argument is ever interpreted),
// in `workingFolder` or the program's current folder, waits for it to end and returns its exit
// code; -1 when it cannot be started or does not end normally. Its output goes to our console.
int runAndWait(const QString &program, const QStringList &arguments,
               const QString &workingFolder = QString());

} // namespace kelbra
