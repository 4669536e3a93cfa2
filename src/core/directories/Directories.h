#pragma once
// The directory logic that knows no widget: hidden names, the statements of the partners and
// users lists and the partner candidates of the lookup pop-up.
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

namespace kelbra {

class StoreSession;
namespace db {
class Dataset;
}

// A row is hidden by a leading "?" of its name; lists leave hidden rows out unless asked.
bool isHiddenName(const QString &name);
QString hiddenName(const QString &name);   // "?" in front unless there already
QString restoredName(const QString &name); // the first character dropped when it is "?"
// The name after "Скрыть" (hide) or "Восстановить": the mark takes a character of the name's
// column, so a name of the full `width` cannot be hidden (UserError); 0 is no known width.
QString hideOrRestoreName(const QString &name, bool hide, int width);

struct CardField {
    QString caption;
    QString FieldName;
    int MaxLength = 0;
    bool Required = false;
};
// The partner card's fields in card order; MaxLength is the column's width in the store's
// creation script. The requisites (ИНН, КПП, ОГРН, БИК and the two accounts) are entries of the
// partner's parameter string: their FieldName is "ETC:" and the entry's key.
const QVector<CardField> &partnerCardFields();

// A card field's text in the current row: a column's, or a parameter-string entry's ("ETC:KEY").
QString cardFieldText(const db::Dataset &ds, const QString &field);
// Writes a card field of the row being edited: a column (an empty text stores NULL), or the
// entry of the parameter string, its other entries kept.
void setCardFieldText(db::Dataset &ds, const QString &field, const QString &text);
bool isParamCardField(const QString &field);

// The width of a text column of the dataset as the server describes it; 0 when the dataset
// holds no such text field (not open yet, or another type).
int textFieldWidth(const db::Dataset &ds, const QString &field);
// Raises UserError naming the field by its caption when a text of the current row is longer
// than its column (the described width, else MaxLength), before any statement is sent.
void checkCardFieldWidths(const db::Dataset &ds, const QVector<CardField> &fields);

// A partner needs a name; blanks count as one.
bool partnerNameGiven(const QString &name);
// Before a PARTS row of the partners directory is posted: refused without a name, or with a
// card text longer than its column.
void checkPartnerRow(const db::Dataset &ds);
// The name a new partner's card starts with: the proposed one cut to the column's `width`
// (0: not cut), as the card's field would show it; an empty one stays NULL.
QVariant partnerNameForInsert(const QString &proposed, int width);

// What a partner is to the owner, as the card shows it ("поставщик", "покупатель", "оба"). It is
// an entry of the parameter string, not PARTS.TYP: TYP 1 is every ordinary partner and the
// partners screen, the imports and the server's rights rely on that.
enum class PartnerKind { Supplier, Buyer, Both };
// The stored type of a parameter string; none or an unknown value is Both, so that no old partner
// leaves any pick list.
PartnerKind partnerKindFromParams(const QString &params);
QString setPartnerKindParam(const QString &params, PartnerKind kind);
QString partnerKindText(PartnerKind kind);
// The card's word (case and blanks ignored); nullopt for any other text.
std::optional<PartnerKind> partnerKindFromText(const QString &text);

// The role a pick list chooses a partner for: a supplier (an order's partner, a price list's
// supplier, the supplier filter) or a buyer (a request's customer). "Оба" serves both.
enum class PartnerRole { Supplier, Buyer };
bool partnerServes(PartnerKind kind, PartnerRole role);

// PARTS of one type whose name contains :MASK (the server's case-insensitive test), either the
// ordinary rows or only the hidden ones; parameters ITYP and MASK. With `byRole` only the
// partners that serve it (the server's search of the other kind's entry in ETC).
QString partsSelectSql(bool hidden, std::optional<PartnerRole> byRole = std::nullopt);
// The insert, modify, delete and refresh statements of every screen that edits PARTS rows.
void setPartsStatements(db::Dataset &ds);

// USERS, ordinary or only hidden rows; no parameters.
QString usersSelectSql(bool hidden);
void setUsersStatements(db::Dataset &ds);

struct LookupCandidate {
    int PrKey = 0;
    QString name;
};
// Visible partners of one type in name order that serve `role`.
QVector<LookupCandidate> loadPartnerCandidates(StoreSession &ds, int typ, PartnerRole role);
// Indexes of the candidates whose upper-cased name contains the upper-cased filter (all of
// them for an empty filter).
QVector<int> filterCandidates(const QVector<LookupCandidate> &candidates, const QString &filter);

} // namespace kelbra
