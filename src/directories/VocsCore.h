#pragma once
// The directory logic that knows no widget: hidden names, the statements of the partners and
// users lists and the partner candidates of the lookup pop-up.
#include <QString>
#include <QVector>

namespace kelbra {

class TdtmdlDataStoreProto;
namespace db {
class Dataset;
}

// A row is hidden by a leading "?" of its name; lists leave hidden rows out unless asked.
bool IsHiddenName(const QString &name);
QString HiddenName(const QString &name);   // "?" in front unless there already
QString RestoredName(const QString &name); // the first character dropped when it is "?"

struct TCardField {
    QString Caption;
    QString FieldName;
    int MaxLength = 0;
    bool Required = false;
};
// The partner card's fields in card order.
const QVector<TCardField> &PartnerCardFields();

// PARTS of one type whose name contains :MASK (the server's case-insensitive test), either the
// ordinary rows or only the hidden ones; parameters ITYP and MASK.
QString PartsSelectSql(bool hidden);
// The insert, modify, delete and refresh statements of every screen that edits PARTS rows.
void SetPartsStatements(db::Dataset &ds);

// USERS, ordinary or only hidden rows; no parameters.
QString UsersSelectSql(bool hidden);
void SetUsersStatements(db::Dataset &ds);

struct TKibitzCandidate {
    int PrKey = 0;
    QString Name;
};
// Visible partners of one type in name order.
QVector<TKibitzCandidate> LoadPartnerCandidates(TdtmdlDataStoreProto &ds, int typ);
// Indexes of the candidates whose upper-cased name contains the upper-cased filter (all of
// them for an empty filter).
QVector<int> FilterCandidates(const QVector<TKibitzCandidate> &candidates, const QString &filter);

} // namespace kelbra
