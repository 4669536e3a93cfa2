/*
 * Keeps a list as one text in which every item is followed by the delimiter. Counting, reading and
 * searching all walk that text left to right with indexOf, so item n lies between delimiters n-1
 * and n. add appends items, and the two SQL forms turn the list into comma-separated text.
 */
#include "script/DelimitedString.h"

#include <QStringList>

namespace kelbra {

DelimitedString::DelimitedString(const QString &D) : delimiter(D) {}

int DelimitedString::getCount() const {
    // An empty delimiter would never advance the search, so the count would never end.
    if (delimiter.isEmpty())
        return 0;
    int n = 0;
    for (qsizetype at = value.indexOf(delimiter); at >= 0;
         at = value.indexOf(delimiter, at + delimiter.size()))
        ++n;
    return n;
}

// Example with value "a,,b,": node 2 is "", node 3 is "b", node 4 is "" because no fourth
// delimiter follows.
QString DelimitedString::getNode(int iNode) const {
    if (iNode < 1 || delimiter.isEmpty())
        return QString();
    qsizetype start = 0;
    for (int node = 1;; ++node) {
        const qsizetype end = value.indexOf(delimiter, start);
        if (end < 0)
            return QString();
        if (node == iNode)
            return value.mid(start, end - start);
        start = end + delimiter.size();
    }
}

// Returns at the first match, so duplicates give the lowest number; with no match SrcNumberNode
// keeps its old value.
bool DelimitedString::find(const QString &Val) {
    if (delimiter.isEmpty())
        return false;
    qsizetype start = 0;
    for (int node = 1;; ++node) {
        const qsizetype end = value.indexOf(delimiter, start);
        if (end < 0)
            return false;
        if (QStringView(value).mid(start, end - start) == Val) {
            SrcNumberNode = node;
            return true;
        }
        start = end + delimiter.size();
    }
}

void DelimitedString::add(const QString &Val) {
    // Val is not checked, so an item that holds the delimiter later reads as two items.
    value += Val + delimiter;
}

void DelimitedString::replaceAllSubsrt(const QString &Substr, const QString &NewSubstr) {
    if (!Substr.isEmpty())
        value.replace(Substr, NewSubstr);
}

QString DelimitedString::convertToSQLStatement() const {
    // Only one character is dropped even for a longer delimiter: the list is meant for
    // single-character delimiters such as ",".
    QString s = value.left(value.size() - 1);
    // Example: "1,2,3," becomes "1,2,3".
    if (!delimiter.isEmpty())
        s.replace(delimiter, QStringLiteral(","));
    return s;
}

// Example: "x,y," becomes "'x','y'"; an empty list gives empty text.
QString DelimitedString::convertToSQLStatement_String() const {
    QStringList quoted;
    const int n = getCount();
    for (int i = 1; i <= n; ++i)
        quoted << QLatin1Char('\'') + getNode(i) + QLatin1Char('\'');
    return quoted.join(QLatin1Char(','));
}

} // namespace kelbra
