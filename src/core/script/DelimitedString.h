#pragma once
// A list kept as one text: every item is followed by `delimiter`. Text after the last
// delimiter is not an item, so code that splits user text appends one delimiter first.
#include <QString>
#include <QVariant>

namespace kelbra {

class DelimitedString {
public:
    // CreateD: an empty list with the given delimiter (of any length).
    explicit DelimitedString(const QString &D);

    QString value;
    QString delimiter;
    // Set by find to the number of the item found.
    int SrcNumberNode = 0;

    // Occurrences of the delimiter, counted left to right without overlap; 0 for an empty delimiter.
    int count() const { return getCount(); }
    int getCount() const;
    // Item `iNode` (from 1); empty when there is no such item.
    QString getNode(int iNode) const;
    QVariant getNodeVar(int iNode) const { return getNode(iNode); }
    bool isNode(int iNode) const { return getCount() >= iNode; }
    // True when some item equals `Val` exactly; SrcNumberNode is then its number.
    bool find(const QString &Val);
    void add(const QString &Val);
    void replaceAllSubsrt(const QString &Substr, const QString &NewSubstr);
    // The list without its last character, each delimiter turned into ",".
    QString convertToSQLStatement() const;
    // The items, each in single quotes, joined by ",".
    QString convertToSQLStatement_String() const;
};

} // namespace kelbra
