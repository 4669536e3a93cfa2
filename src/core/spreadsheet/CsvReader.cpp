// Plain-text price lists (.csv, .txt) read into one sheet, as a person means them: the separator
// and the encoding are found from the content, numbers become Number cells as a workbook's are,
// and what only looks like a number (codes with leading zeros, long digit strings, dates) stays
// text. Accounting programs write these in any of the Russian encodings of the last 30 years.
#include "spreadsheet/InputLimits.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XlReaders.h"
#include "spreadsheet/ZipEntryDevice.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <uchardet/uchardet.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace kelbra::xl {

namespace {

[[noreturn]] void notText(const QString &path) {
    throw SpreadsheetError(QStringLiteral("Файл %1 не текстовый: в нём двоичные данные, а не строки таблицы")
                               .arg(QFileInfo(path).fileName()));
}

// Bytes no editor or export writes into text: NUL anywhere, or more than one in a hundred of the
// other control codes (tab, line ends, form feed and the DOS end-of-file mark are text).
bool binaryBytes(const QByteArray &bytes) {
    if (memchr(bytes.constData(), 0, size_t(bytes.size())))
        return true;
    const qsizetype n = qMin<qsizetype>(bytes.size(), 1 << 16);
    qsizetype controls = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A)
            ++controls;
    }
    return controls * 100 > n;
}

// The Cyrillic 8-bit encodings a Russian text file comes in.
const std::array<QByteArray, 3> CyrillicEncodings{"windows-1251", "IBM866", "KOI8-R"};

QString decodeAs(const QByteArray &bytes, const QByteArray &encoding) {
    QStringDecoder decoder(encoding.constData());
    if (!decoder.isValid())
        throw SpreadsheetError(
            QStringLiteral("Кодировка %1 не поддерживается").arg(QString::fromLatin1(encoding)));
    return decoder.decode(bytes);
}

// How Russian the decoded text reads: letters by their frequency in Russian, anything else a
// high byte became (box drawing, Latin accents) and a capital inside a word count against it.
// The three encodings put the same bytes on different letters, and on few letters each a
// wrong guess gives rare letters, pseudographics and case in the middle of words.
double russianScore(const QString &text) {
    // Per cent, а .. я; ё apart.
    static const double freq[32] = {8.01, 1.59, 4.54, 1.70,  2.98, 8.45, 0.94, 1.65, 7.35, 1.21, 3.49,
                                    4.40, 3.21, 6.70, 10.97, 2.81, 4.73, 5.47, 6.26, 2.62, 0.26, 0.97,
                                    0.48, 1.44, 0.73, 0.36,  0.04, 1.90, 1.74, 0.32, 0.64, 2.01};
    double score = 0;
    QChar prev;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            const char16_t l = c.toLower().unicode();
            if (l >= u'а' && l <= u'я')
                score += std::log(freq[l - u'а'] / 100);
            else if (l == u'ё')
                score += std::log(0.0004);
            else if (l != u'№' && l != 0xA0 && l != u'«' && l != u'»' && l != u'–' && l != u'—')
                score -= 15;
            if (c.isUpper() && prev.isLower())
                score -= 5;
        }
        prev = c;
    }
    return score;
}

// Multi-byte UTF-8 sequences that are whole, and bytes above 0x7F that belong to none. In
// 8-bit Cyrillic text two letters in a row never make a sequence (a letter is never a
// continuation byte), so only a few chance pairs of a letter and ё, № or « are whole there.
struct Utf8Count {
    qsizetype whole = 0;
    qsizetype stray = 0;
};

Utf8Count countUtf8(const QByteArray &bytes) {
    Utf8Count n;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int more = b >= 0xC2 && b <= 0xDF   ? 1
                         : b >= 0xE0 && b <= 0xEF ? 2
                         : b >= 0xF0 && b <= 0xF4 ? 3
                                                  : -1;
        bool ok = more > 0 && i + more < size;
        for (int k = 1; ok && k <= more; ++k)
            ok = (uchar(bytes[i + k]) & 0xC0) == 0x80;
        if (ok) {
            ++n.whole;
            i += more + 1;
        } else {
            ++n.stray;
            ++i;
        }
    }
    return n;
}

QByteArray uchardetGuess(const QByteArray &bytes) {
    uchardet_t u = uchardet_new();
    QByteArray guess;
    if (uchardet_handle_data(u, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), 1 << 20))) == 0) {
        uchardet_data_end(u);
        guess = QByteArray(uchardet_get_charset(u)).toUpper();
    }
    uchardet_delete(u);
    return guess;
}

// Valid UTF-8 is UTF-8 (plain ASCII too); a BOM says its own encoding; otherwise one of the
// Cyrillic 8-bit encodings: the detector's when it names one of them, else the one the text
// reads most Russian in (the detector gives up on short lines and on capitals only).
QString decodeText(const QByteArray &bytes, const QString &path, QByteArray &encoding) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = "UTF-8";
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Excel's "Unicode text" export: UTF-16 with tabs.
        encoding = bytes.startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE";
        return decodeAs(bytes.mid(2), encoding);
    }
    if (binaryBytes(bytes))
        notText(path);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        encoding = "UTF-8";
        return text;
    }
    // A UTF-8 list with a stray byte or two (a cut copy, one pasted-in 8-bit name) is still
    // UTF-8: read as an 8-bit encoding every Russian letter of it would be garbled.
    if (const Utf8Count n = countUtf8(bytes); n.whole >= 8 && n.stray * 10 <= n.whole) {
        encoding = "UTF-8";
        return text;
    }
    const QByteArray guess = uchardetGuess(bytes);
    static const std::array<QByteArray, 3> detectorNames{"WINDOWS-1251", "IBM866", "KOI8-R"};
    for (size_t i = 0; i < detectorNames.size(); ++i)
        if (guess == detectorNames[i]) {
            encoding = CyrillicEncodings[i];
            return decodeAs(bytes, encoding);
        }
    const QByteArray sample = bytes.left(1 << 16);
    double best = -std::numeric_limits<double>::infinity();
    for (const QByteArray &e : CyrillicEncodings) {
        const double score = russianScore(decodeAs(sample, e));
        if (score > best) {
            best = score;
            encoding = e;
        }
    }
    return decodeAs(bytes, encoding);
}

// Splits the text into records of fields. A field that begins with a double quote runs to the
// closing one: a doubled quote inside is one quote, and separators and line breaks inside
// belong to the field. CR LF, LF and CR all end a record.
class Records {
public:
    Records(QStringView text, QChar separator) : m_text(text), m_sep(separator) {}

    // The next record into `fields`; false at the end of the text. `unclosed` is set when the
    // text ended inside quotes.
    bool next(std::vector<QString> &fields, bool &unclosed) {
        fields.clear();
        unclosed = false;
        const qsizetype n = m_text.size();
        if (m_pos >= n)
            return false;
        m_recordLine = m_line;
        QString field;
        bool fieldStart = true;
        bool quoted = false;
        while (m_pos < n) {
            const QChar c = m_text[m_pos];
            if (quoted) {
                if (c == u'"') {
                    if (m_pos + 1 < n && m_text[m_pos + 1] == u'"') {
                        field += c;
                        m_pos += 2;
                    } else {
                        quoted = false;
                        ++m_pos;
                    }
                } else if (c == u'\r' || c == u'\n') {
                    field += u'\n';
                    m_pos += c == u'\r' && m_pos + 1 < n && m_text[m_pos + 1] == u'\n' ? 2 : 1;
                    ++m_line;
                } else {
                    field += c;
                    ++m_pos;
                }
                if (field.size() > limits::MaxCellTextChars)
                    return endTooLong(fields, field);
                continue;
            }
            if (c == m_sep) {
                fields.push_back(std::move(field));
                field = QString();
                fieldStart = true;
                ++m_pos;
                continue;
            }
            if (c == u'\r' || c == u'\n') {
                m_pos += c == u'\r' && m_pos + 1 < n && m_text[m_pos + 1] == u'\n' ? 2 : 1;
                ++m_line;
                break;
            }
            if (c == u'"' && fieldStart)
                quoted = true;
            else
                field += c;
            fieldStart = false;
            ++m_pos;
            if (field.size() > limits::MaxCellTextChars)
                return endTooLong(fields, field);
        }
        unclosed = quoted;
        fields.push_back(std::move(field));
        return true;
    }
    // The file line the last record began on, from 1.
    int recordLine() const { return m_recordLine; }
    bool tooLong() const { return m_tooLong; }

private:
    bool endTooLong(std::vector<QString> &fields, QString &field) {
        m_tooLong = true;
        m_pos = m_text.size();
        fields.push_back(std::move(field));
        return true;
    }

    QStringView m_text;
    QChar m_sep;
    qsizetype m_pos = 0;
    int m_line = 1;
    int m_recordLine = 1;
    bool m_tooLong = false;
};

// The separator that splits the first records most consistently: the one giving the most
// records of one field count (two fields or more). A decimal comma in every line ties a comma
// with the semicolon; the order below breaks ties, tab first, as it is never inside a value.
QChar findSeparator(QStringView text) {
    const QStringView head = text.left(1 << 20);
    QChar best = u';';
    int bestCount = 0;
    for (const QChar sep : {QChar(u'\t'), QChar(u';'), QChar(u',')}) {
        Records records(head, sep);
        std::vector<QString> fields;
        bool unclosed = false;
        std::map<size_t, int> counts;
        for (int i = 0; i < 50 && records.next(fields, unclosed) && !records.tooLong(); ++i)
            if (fields.size() > 1)
                ++counts[fields.size()];
        int mode = 0;
        for (const auto &[size, count] : counts)
            mode = qMax(mode, count);
        if (mode > bestCount) {
            bestCount = mode;
            best = sep;
        }
    }
    return best;
}

bool asciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The value of a field a person reads as a number: Russian or plain notation, an optional
// minus, a decimal comma or point, blanks (ordinary, no-break, narrow no-break) between groups
// of three digits ("12,50", "1 234,50", "12.5", "-3"). Not one: a code with a leading zero
// ("00123"), more than 15 digits (a barcode; a double keeps no more), a date ("01.02.2027") or
// a month and year as expiry dates are written ("12.2027"). Surrounding blanks are ignored.
std::optional<double> numberValue(QStringView field) {
    const QStringView s = field.trimmed();
    if (s.isEmpty() || s.size() > 40)
        return std::nullopt;
    QString plain;
    qsizetype i = 0;
    if (s[0] == u'-') {
        plain += u'-';
        ++i;
    }
    int digits = 0;
    int group = 0;
    bool grouped = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (asciiDigit(c)) {
            plain += c;
            ++digits;
            ++group;
        } else if ((c == u' ' || c == QChar(0xA0) || c == QChar(0x202F)) && group > 0) {
            if (grouped ? group != 3 : group > 3)
                return std::nullopt;
            grouped = true;
            group = 0;
        } else {
            break;
        }
    }
    if (group == 0 || (grouped && group != 3))
        return std::nullopt;
    const int whole = digits;
    if (whole > 1 && plain[plain.startsWith(u'-') ? 1 : 0] == u'0')
        return std::nullopt;
    if (i < s.size()) {
        const QChar point = s[i++];
        if (point != u',' && point != u'.')
            return std::nullopt;
        plain += u'.';
        int fraction = 0;
        for (; i < s.size() && asciiDigit(s[i]); ++i, ++fraction)
            plain += s[i];
        if (fraction == 0 || i != s.size())
            return std::nullopt;
        digits += fraction;
        if (point == u'.' && !grouped && whole <= 2 && fraction == 4 && !plain.startsWith(u'-')) {
            const int month = int(s.left(whole).toInt());
            const QStringView year = s.mid(whole + 1, 2);
            if (month >= 1 && month <= 12 && (year == u"19" || year == u"20"))
                return std::nullopt;
        }
    }
    if (digits > 15)
        return std::nullopt;
    bool ok = false;
    const double v = plain.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

std::unique_ptr<WorkbookData> readDelimitedText(const QString &path, TextLayout *layout) {
    const QFileInfo fi(path);
    if (!fi.isFile())
        throw SpreadsheetError(QStringLiteral("Файл не найден: %1").arg(path));
    if (fi.size() > limits::MaxTextFileBytes)
        damagedFile(path, QStringLiteral("текстовый файл больше %1 МБ").arg(limits::MaxTextFileBytes >> 20));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("Файл не открывается: %1 (%2)").arg(path, f.errorString()));
    const QByteArray bytes = f.read(limits::MaxTextFileBytes + 1);
    f.close();
    if (bytes.size() > limits::MaxTextFileBytes)
        damagedFile(path, QStringLiteral("текстовый файл больше %1 МБ").arg(limits::MaxTextFileBytes >> 20));

    TextLayout found;
    const QString text = decodeText(bytes, path, found.encoding);
    found.separator = findSeparator(text);

    auto book = std::make_unique<WorkbookData>();
    auto sheet = std::make_shared<SheetData>();
    sheet->name = fi.completeBaseName().left(31);
    Records records(text, found.separator);
    std::vector<QString> fields;
    bool unclosed = false;
    qint64 slots = 0;
    while (records.next(fields, unclosed)) {
        if (records.tooLong())
            damagedFile(path, QStringLiteral("строка %1: текст ячейки длиннее %2 знаков")
                                  .arg(records.recordLine())
                                  .arg(limits::MaxCellTextChars));
        // A quote left open would take the rest of the file into one cell: rows lost silently.
        if (unclosed)
            damagedFile(path, QStringLiteral("кавычка в строке %1 не закрыта").arg(records.recordLine()));
        if (sheet->rows.size() >= size_t(MaxSheetRows))
            damagedFile(path, QStringLiteral("больше %1 строк").arg(MaxSheetRows));
        if (fields.size() > size_t(MaxSheetColumns))
            damagedFile(path, QStringLiteral("в строке %1 больше %2 столбцов")
                                  .arg(records.recordLine())
                                  .arg(MaxSheetColumns));
        slots += qint64(fields.size()) + 1;
        if (slots > limits::MaxCells)
            damagedFile(path, QStringLiteral("больше %1 ячеек").arg(limits::MaxCells));
        std::vector<CellData> row(fields.size());
        for (size_t c = 0; c < fields.size(); ++c) {
            if (fields[c].isEmpty())
                continue;
            if (const auto v = numberValue(fields[c])) {
                row[c].kind = CellKind::Number;
                row[c].number = *v;
            } else {
                row[c].kind = CellKind::Text;
                row[c].text = std::move(fields[c]);
            }
        }
        found.columns = qMax(found.columns, int(fields.size()));
        sheet->rows.push_back(std::move(row));
    }
    sheet->slots = slots;
    sheet->trim();
    book->sheets.push_back(sheet);
    if (layout)
        *layout = found;
    return book;
}

} // namespace kelbra::xl
