/*
 * Keeps the directory rules that need no widget: the "?" mark that hides a name, the partner
 * card's fields and their width checks, the partner kind stored in the parameter string, and the
 * SQL text of the PARTS and USERS screens. A card field is either a PARTS column or an entry of
 * the ETC parameter string. cardFieldText, setCardFieldText and checkCardFieldWidths tell the two
 * apart by the "ETC:" prefix. The partner kind is tested on the client by partnerKindFromParams
 * and partnerServes, and on the server by partsSelectSql's SQL. Both use the same SUPPLIER and
 * BUYER values.
 */
#include "directories/Directories.h"

#include "db/Dataset.h"
#include "store/StoreSession.h"
#include "store/StoredKeys.h"
#include "util/Errors.h"
#include "util/ParamString.h"

namespace kelbra {

bool isHiddenName(const QString &name) {
    return name.startsWith(QLatin1Char('?'));
}

QString hiddenName(const QString &name) {
    // Idempotent: a name that already starts with "?" comes back unchanged, so hiding twice never
    // adds a second mark.
    return isHiddenName(name) ? name : QLatin1Char('?') + name;
}

QString restoredName(const QString &name) {
    return isHiddenName(name) ? name.mid(1) : name;
}

QString hideOrRestoreName(const QString &name, bool hide, int width) {
    if (!hide)
        return restoredName(name);
    // Worked case: with width 10, a 10-character unmarked name becomes 11 characters and is
    // refused, while a 9-character name becomes 10 and passes.
    const QString hidden = hiddenName(name);
    if (width > 0 && hidden.size() > width)
        throw UserError(
            QStringLiteral("Запись нельзя скрыть: название с пометкой «?» длиннее %1 знаков").arg(width));
    return hidden;
}

namespace {
// Marks a card field that is an entry of the ETC parameter string; the text after the prefix is
// the entry's key.
const QString kParamPrefix = QStringLiteral("ETC:");
}

const QVector<CardField> &partnerCardFields() {
    // Built once on first call. The fourth member, set only for LNAM, is Required. The caption's
    // leading "*" is stripped when checkCardFieldWidths names the field.
    static const QVector<CardField> fields{
        {QStringLiteral("*Форма и название предприятия"), QStringLiteral("LNAM"), 255, true},
        {QStringLiteral("Город"), QStringLiteral("CITY"), 150},
        {QStringLiteral("№ налогового свидетельства"), QStringLiteral("NUMS"), 20},
        {QStringLiteral("Серия налог.свидетельства"), QStringLiteral("SER"), 20},
        {QStringLiteral("Налоговый код"), QStringLiteral("INDN"), 20},
        {QStringLiteral("Адрес"), QStringLiteral("ADDRESS"), 60},
        {QStringLiteral("Телефон"), QStringLiteral("TEL"), 20},
        {QStringLiteral("Расчетный счет"), QStringLiteral("RS"), 20},
        {QStringLiteral("Название банка"), QStringLiteral("INBANK"), 50},
        {QStringLiteral("МФО банка"), QStringLiteral("MFO"), 12},
        {QStringLiteral("ОКПО"), QStringLiteral("OKPO"), 20},
        {QStringLiteral("E-Mail"), QStringLiteral("EMAIL"), 30},
        {QStringLiteral("Директор"), QStringLiteral("FDIR"), 35},
        {QStringLiteral("Глав. бухгалтер"), QStringLiteral("FBUH"), 35},
        {QStringLiteral("Лицензия"), QStringLiteral("LICENSE"), 100},
        {QStringLiteral("ИНН"), kParamPrefix + key::PartnerInn, 12},
        {QStringLiteral("КПП"), kParamPrefix + key::PartnerKpp, 9},
        {QStringLiteral("ОГРН"), kParamPrefix + key::PartnerOgrn, 15},
        {QStringLiteral("БИК"), kParamPrefix + key::PartnerBik, 9},
        {QStringLiteral("Расчётный счёт (20 цифр)"), kParamPrefix + key::PartnerAccount, 20},
        {QStringLiteral("Корреспондентский счёт"), kParamPrefix + key::PartnerCorrAccount, 20},
    };
    return fields;
}

bool isParamCardField(const QString &field) {
    return field.startsWith(kParamPrefix);
}

QString cardFieldText(const db::Dataset &ds, const QString &field) {
    // The entry is looked up in the row's ETC column text, with the prefix cut off.
    if (isParamCardField(field))
        return getParamValue(ds.asString(QStringLiteral("ETC")), field.mid(kParamPrefix.size()));
    return ds.asString(field);
}

void setCardFieldText(db::Dataset &ds, const QString &field, const QString &text) {
    if (isParamCardField(field)) {
        // setParamValue receives the current ETC text, so entries set earlier on the same row are
        // kept.
        ds.setValue(QStringLiteral("ETC"),
                    setParamValue(ds.asString(QStringLiteral("ETC")), field.mid(kParamPrefix.size()), text));
        return;
    }
    // An empty text writes NULL rather than an empty string; the ETC branch above passes the text
    // on as it is.
    ds.setValue(field, text.isEmpty() ? QVariant() : QVariant(text));
}

int textFieldWidth(const db::Dataset &ds, const QString &field) {
    const db::FieldInfo *info = ds.fieldInfo(field);
    // Only String fields report a width; a missing field or any other type gives 0, which callers
    // read as unknown.
    return info && info->type == db::FieldType::String ? info->size : 0;
}

void checkCardFieldWidths(const db::Dataset &ds, const QVector<CardField> &fields) {
    for (const CardField &f : fields) {
        const int described = textFieldWidth(ds, f.FieldName);
        // The described width wins over MaxLength: a column described with 100 characters is
        // checked at 100 even if MaxLength says 150. MaxLength applies only when textFieldWidth
        // gives 0.
        const int width = described > 0 ? described : f.MaxLength;
        // A width of 0 from both sources skips the field. The first field that is too long ends
        // the loop, so only that field is reported.
        if (width > 0 && cardFieldText(ds, f.FieldName).size() > width) {
            QString caption = f.caption;
            if (caption.startsWith(QLatin1Char('*')))
                caption.remove(0, 1);
            throw UserError(QStringLiteral("Поле «%1» длиннее %2 знаков").arg(caption).arg(width));
        }
    }
}

bool partnerNameGiven(const QString &name) {
    return !name.isEmpty();
}

void checkPartnerRow(const db::Dataset &ds) {
    // The name test runs before the width checks, so a row with no name and an over-long field
    // reports the missing name.
    if (!partnerNameGiven(ds.asString(QStringLiteral("LNAM"))))
        throw UserError(QStringLiteral("Должно быть указано название!"));
    checkCardFieldWidths(ds, partnerCardFields());
}

QVariant partnerNameForInsert(const QString &proposed, int width) {
    // Example: width 5 and "Partner Ltd" give "Partn"; a width of 0 or below leaves the text as it
    // is.
    const QString name = width > 0 ? proposed.left(width) : proposed;
    return name.isEmpty() ? QVariant() : QVariant(name);
}

namespace {
// The stored values of the partner-type entry, shared by the client parsing below and the SQL
// filter in partsSelectSql.
const QString kSupplierValue = QStringLiteral("SUPPLIER");
const QString kBuyerValue = QStringLiteral("BUYER");
const QString kBothValue = QStringLiteral("BOTH");
} // namespace

// With a role, rows holding the opposite value are dropped. For Supplier, a row whose ETC has the
// type entry equal to BUYER is excluded, so SUPPLIER, BOTH and rows without the entry stay. For
// values written by setPartnerKindParam, this gives the same outcome as partnerServes.
QString partsSelectSql(bool hidden, std::optional<PartnerRole> byRole) {
    // The caller binds ITYP and MASK. CONTAINING matches :MASK anywhere in LNAM, and the third
    // line keeps either only names starting with "?" or only the others.
    QStringList sql{QStringLiteral("SELECT P.* FROM PARTS P"),
                    QStringLiteral("WHERE P.TYP=:ITYP and P.LNAM CONTAINING :MASK"),
                    hidden ? QStringLiteral("AND (P.LNAM LIKE '?%')")
                           : QStringLiteral("AND (NOT P.LNAM LIKE '?%')")};
    // The entry starts the string or follows another entry's terminator, so the terminator is
    // put in front of the string to match both.
    if (byRole)
        sql << QStringLiteral("AND NOT ((ASCII_CHAR(1) || COALESCE(P.ETC, '')) CONTAINING "
                              "(ASCII_CHAR(1) || '%1' || ASCII_CHAR(1)))")
                   .arg(key::PartnerType + QLatin1Char('=') +
                        (*byRole == PartnerRole::Supplier ? kBuyerValue : kSupplierValue));
    sql << QStringLiteral("ORDER BY P.LNAM");
    return sql.join(QLatin1Char('\n'));
}

namespace {
const QStringList &partsColumns() {
    // One list serves as both the written and the reread columns in setPartsStatements, so a PARTS
    // column left out here is neither saved nor reread.
    static const QStringList cols{QStringLiteral("PRKEY"),   QStringLiteral("LNAM"), QStringLiteral("CITY"),
                                  QStringLiteral("NUMS"),    QStringLiteral("SER"),  QStringLiteral("INDN"),
                                  QStringLiteral("ADDRESS"), QStringLiteral("TEL"),  QStringLiteral("RS"),
                                  QStringLiteral("INBANK"),  QStringLiteral("MFO"),  QStringLiteral("OKPO"),
                                  QStringLiteral("EMAIL"),   QStringLiteral("FDIR"), QStringLiteral("FBUH"),
                                  QStringLiteral("LICENSE"), QStringLiteral("ETC"),  QStringLiteral("TYP")};
    return cols;
}

// Builds the four statements of an editable dataset from column lists. INSERT binds :C for each
// written column C, and UPDATE sets C=:C and finds the row by :OLD_PRKEY. DELETE also finds the
// row by :OLD_PRKEY, and the refresh rereads the `read` columns by :PRKEY. Example: written
// {PRKEY, LNAM} gives INSERT INTO T (PRKEY,LNAM) with VALUES (:PRKEY,:LNAM).
void setStatements(db::Dataset &ds, const QString &table, const QStringList &written,
                   const QStringList &read) {
    QStringList params, sets;
    for (const QString &c : written) {
        params << QLatin1Char(':') + c;
        sets << c + QStringLiteral("=:") + c;
    }
    ds.setInsertSql(QStringLiteral("INSERT INTO %1 (%2)\nVALUES (%3)")
                        .arg(table, written.join(QLatin1Char(',')), params.join(QLatin1Char(','))));
    ds.setModifySql(QStringLiteral("UPDATE %1 SET\n%2\nWHERE PRKEY = :OLD_PRKEY")
                        .arg(table, sets.join(QStringLiteral(",\n"))));
    ds.setDeleteSql(QStringLiteral("DELETE FROM %1\nWHERE PRKEY = :OLD_PRKEY").arg(table));
    ds.setRefreshSql(
        QStringLiteral("SELECT %1 FROM %2\nWHERE PRKEY = :PRKEY").arg(read.join(QLatin1Char(',')), table));
}
} // namespace

void setPartsStatements(db::Dataset &ds) {
    // The written and reread columns are the same list, so a refresh returns exactly the columns
    // that were saved.
    setStatements(ds, QStringLiteral("PARTS"), partsColumns(), partsColumns());
}

QString usersSelectSql(bool hidden) {
    return QStringList{QStringLiteral("SELECT U.*"), QStringLiteral("FROM USERS U"),
                       hidden ? QStringLiteral("WHERE (U.LNAM LIKE '?%')")
                              : QStringLiteral("WHERE (NOT U.LNAM LIKE '?%')"),
                       QStringLiteral("ORDER BY U.LNAM")}
        .join(QLatin1Char('\n'));
}

void setUsersStatements(db::Dataset &ds) {
    const QStringList written{QStringLiteral("PRKEY"), QStringLiteral("LNAM"), QStringLiteral("PASSW"),
                              QStringLiteral("ISADMIN"), QStringLiteral("DATA2")};
    // The refresh reads PRKEY, LNAM, PASSW, ISADMIN, DATA1 and DATA2. DATA1 is reread but never
    // written, so it keeps its stored value.
    setStatements(ds, QStringLiteral("USERS"), written,
                  written.mid(0, 4) + QStringList{QStringLiteral("DATA1"), QStringLiteral("DATA2")});
}

PartnerKind partnerKindFromParams(const QString &params) {
    // The value is trimmed and upper-cased before comparing, so " supplier " reads as Supplier.
    // BOTH, an empty value and any other text all fall to Both.
    const QString v = getParamValue(params, key::PartnerType).trimmed().toUpper();
    if (v == kSupplierValue)
        return PartnerKind::Supplier;
    if (v == kBuyerValue)
        return PartnerKind::Buyer;
    return PartnerKind::Both;
}

QString setPartnerKindParam(const QString &params, PartnerKind kind) {
    // Both is written explicitly as BOTH rather than by removing the entry.
    const QString &v = kind == PartnerKind::Supplier ? kSupplierValue
                       : kind == PartnerKind::Buyer  ? kBuyerValue
                                                     : kBothValue;
    return setParamValue(params, key::PartnerType, v);
}

QString partnerKindText(PartnerKind kind) {
    switch (kind) {
    case PartnerKind::Supplier:
        return QStringLiteral("поставщик");
    case PartnerKind::Buyer:
        return QStringLiteral("покупатель");
    case PartnerKind::Both:
        // Both breaks out to the shared return below, which also answers any value outside the
        // three.
        break;
    }
    return QStringLiteral("оба");
}

std::optional<PartnerKind> partnerKindFromText(const QString &text) {
    // The text is lower-cased and trimmed, so " Поставщик " matches partnerKindText(Supplier); the
    // words are tried in enum order.
    const QString t = text.trimmed().toLower();
    for (PartnerKind k : {PartnerKind::Supplier, PartnerKind::Buyer, PartnerKind::Both})
        if (t == partnerKindText(k))
            return k;
    return std::nullopt;
}

bool partnerServes(PartnerKind kind, PartnerRole role) {
    if (kind == PartnerKind::Both)
        return true;
    // Example: a Buyer serves only the Buyer role, and a Supplier only the Supplier role.
    return role == PartnerRole::Supplier ? kind == PartnerKind::Supplier : kind == PartnerKind::Buyer;
}

QVector<LookupCandidate> loadPartnerCandidates(StoreSession &ds, int typ, PartnerRole role) {
    QVector<LookupCandidate> list;
    // A read transaction of its own: rows are filtered by kind here on the client, because the
    // kind lives in ETC.
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringList{QStringLiteral("SELECT V.PRKEY, V.LNAM, V.ETC FROM PARTS V"),
                         QStringLiteral("WHERE V.TYP=:TYP"), QStringLiteral("AND (NOT V.LNAM LIKE '?%')"),
                         QStringLiteral("ORDER BY V.LNAM")});
    q.setParam(QStringLiteral("TYP"), typ);
    q.open();
    // Every skipped row must still call next(), or the loop would stay on that row.
    while (!q.eof()) {
        if (!partnerServes(partnerKindFromParams(q.asString(QStringLiteral("ETC"))), role)) {
            q.next();
            continue;
        }
        // Names are cut to 255 characters. ETC serves only the kind test and is not kept.
        list.push_back({q.asInteger(QStringLiteral("PRKEY")), q.asString(QStringLiteral("LNAM")).left(255)});
        q.next();
    }
    q.close();
    return list;
}

QVector<int> filterCandidates(const QVector<LookupCandidate> &candidates, const QString &filter) {
    QVector<int> r;
    // Both sides are upper-cased, so the match ignores case. The result holds indexes into
    // `candidates` in their original order.
    const QString f = filter.toUpper();
    for (int i = 0; i < candidates.size(); ++i)
        if (f.isEmpty() || candidates[i].name.toUpper().contains(f))
            r << i;
    return r;
}

} // namespace kelbra
