#include "script/DelimitedString.h"

#include <QStringList>

namespace kelbra {

DelimitedString::DelimitedString(const QString &D) : Delimiter(D) {}

int DelimitedString::GetCount() const {
    if (Delimiter.isEmpty())
        return 0;
    int n = 0;
    for (qsizetype at = Value.indexOf(Delimiter); at >= 0;
         at = Value.indexOf(Delimiter, at + Delimiter.size()))
        ++n;
    return n;
}

QString DelimitedString::getNode(int iNode) const {
    if (iNode < 1 || Delimiter.isEmpty())
        return QString();
    qsizetype start = 0;
    for (int node = 1;; ++node) {
        const qsizetype end = Value.indexOf(Delimiter, start);
        if (end < 0)
            return QString();
        if (node == iNode)
            return Value.mid(start, end - start);
        start = end + Delimiter.size();
    }
}

bool DelimitedString::Find(const QString &Val) {
    if (Delimiter.isEmpty())
        return false;
    qsizetype start = 0;
    for (int node = 1;; ++node) {
        const qsizetype end = Value.indexOf(Delimiter, start);
        if (end < 0)
            return false;
        if (QStringView(Value).mid(start, end - start) == Val) {
            SrcNumberNode = node;
            return true;
        }
        start = end + Delimiter.size();
    }
}

void DelimitedString::Add(const QString &Val) {
    Value += Val + Delimiter;
}

void DelimitedString::replaceAllSubsrt(const QString &Substr, const QString &NewSubstr) {
    if (!Substr.isEmpty())
        Value.replace(Substr, NewSubstr);
}

QString DelimitedString::convertToSQLStatement() const {
    // Only one character is dropped even for a longer delimiter: the list is meant for
    // single-character delimiters such as ",".
    QString s = Value.left(Value.size() - 1);
    if (!Delimiter.isEmpty())
        s.replace(Delimiter, QStringLiteral(","));
    return s;
}

QString DelimitedString::convertToSQLStatement_String() const {
    QStringList quoted;
    const int n = GetCount();
    for (int i = 1; i <= n; ++i)
        quoted << QLatin1Char('\'') + getNode(i) + QLatin1Char('\'');
    return quoted.join(QLatin1Char(','));
}

} // namespace kelbra
