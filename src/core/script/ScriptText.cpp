/*
 * Turns script bytes or a script file into lines and holds the line rules the runner relies on:
 * stripping, blank lines and command bodies closed by a "^" line. loadScriptFile refuses anything
 * but a bounded regular file and then hands the bytes to loadScriptText. loadScriptText picks the
 * decoding from a byte-order mark and then splits the text into lines.
 */
#include "script/ScriptText.h"

#include "util/Cp1251.h"
#include "util/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kelbra {

QStringList loadScriptText(const QByteArray &bytes) {
    QString text;
    // The mark bytes are dropped, so the first line does not begin with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // FF FE means little-endian and FE FF big-endian; both mark bytes are dropped.
        QStringDecoder decode(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                           : QStringConverter::Utf16BE);
        text = decode(bytes.mid(2));
    } else {
        // Without a mark, UTF-8 text is read as Windows-1251 too.
        text = fromCp1251(bytes);
    }
    QStringList lines;
    qsizetype start = 0;
    // Example: "a\r\n\rb" gives "a", "" and "b"; the CR LF pair counts once, and the lone CR ends
    // an empty line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Trailing text without a line end becomes the last line; an empty text gives no lines.
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QStringList loadScriptFile(const QString &path) {
    const auto notRegular = [&] {
        return KelbraError(QStringLiteral("Это не обычный файл: \"%1\"").arg(path));
    };
    const auto tooLarge = [&] {
        return KelbraError(QStringLiteral("Файл слишком велик: \"%1\" (не более %2 байт)")
                               .arg(path)
                               .arg(kMaxScriptFileBytes));
    };
    // Asked before opening: opening a FIFO waits for a writer.
    const QFileInfo info(path);
    // A path that does not exist passes this check and fails at open instead.
    if (info.exists() && !info.isFile())
        throw notRegular();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KelbraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    // What was opened may not be what was asked about (the name replaced in between).
    if (file.isSequential())
        throw notRegular();
    if (file.size() > kMaxScriptFileBytes)
        throw tooLarge();
    // Bounded even for a file that grows while it is read or reports no size (/proc).
    const QByteArray bytes = file.read(kMaxScriptFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw KelbraError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    // Reading one byte past the limit shows whether the file went beyond it.
    if (bytes.size() > kMaxScriptFileBytes)
        throw tooLarge();
    return loadScriptText(bytes);
}

QString stripScriptLine(const QString &line) {
    qsizetype begin = 0, end = line.size();
    // Every code unit up to U+0020 counts as blank, so a line of tabs or NULs is blank, while
    // U+00A0 is kept.
    while (begin < end && line[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && line[end - 1].unicode() <= 0x20)
        --end;
    return line.mid(begin, end - begin);
}

bool isBlankScriptLine(const QString &line) {
    return stripScriptLine(line).isEmpty();
}

ScriptBody readBody(const QStringList &lines, int commandLine) {
    // These defaults stand when no "^" line follows: the caret index is the line count and the
    // body is open.
    ScriptBody body{{}, int(lines.size()), false};
    for (int i = commandLine + 1; i < lines.size(); ++i) {
        // Example: for lines "ExecSql", "select 1", " ^ " and commandLine 0, the body is "select
        // 1", caretLine is 2 and closed is true; "^^" would not close it.
        if (stripScriptLine(lines[i]) == QLatin1String("^")) {
            body.caretLine = i;
            body.closed = true;
            break;
        }
        body.lines << lines[i];
    }
    return body;
}

} // namespace kelbra
