/*
 * Holds one supplier order or customer request for its editor: an OPER header dataset and a DETAIL
 * lines dataset share the editor's transaction, and edits build up in them until store(),
 * saveLines(), remove() or discard() runs its writes through commitWrites, which commits and then
 * emits documentChanged. Header edits pass through setHeaderValue, which refuses a Viewing editor.
 * Line edits pass through setLineValue, which applies the per-kind field rules, the amount bounds
 * and, on requests, the link between PERCENT and PCENA; recalcTotals then copies the sums into
 * SUM1 and SUM2. Writers that touch a stored document lock its header first with
 * lockDocumentHeader, so saves, deletes and orders from other workstations follow one another.
 * Free functions add a line straight to the store and write history rows in transactions of their
 * own.
 */
#include "documents/Document.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "prices/PriceChanges.h"
#include "store/ChangeNotices.h"
#include "store/StoreSession.h"
#include "util/AmountBounds.h"
#include "util/Errors.h"
#include "util/Workstation.h"

#include <map>

namespace kelbra {

namespace {

// Filters on TYP as well as the key, so opening a key with the wrong kind yields an empty header
// and open() reports the document as missing.
const QString kHeaderSelect = QStringLiteral("SELECT O.*\nFROM OPER O\nWHERE O.PRKEY=:PRKEY\nand O.TYP=:TYP");
// Ends in a newline so that openLines can append an ORDER BY clause (kByName or kByEntry)
// directly.
const QString kLinesSelect = QStringLiteral("SELECT D.*\nFROM DETAIL D\nWHERE D.LKOP=:PRKEY\n");
const QString kByName = QStringLiteral("ORDER BY D.LNAM");
const QString kByEntry = QStringLiteral("ORDER BY D.PRKEY");

// A missing amount becomes a null QVariant, so the column is written as NULL rather than 0.
QVariant amountValue(const std::optional<Currency> &c) {
    return c ? QVariant::fromValue(*c) : QVariant();
}

// For example, 15 becomes 0.15.
Currency percentOf(Currency c) {
    return c / Currency::fromInt(100);
}

// Another workstation held the document past the wait: refused, and the caller's transaction
// rolls back whole.
template <class F> auto busyAsUserError(F &&f) {
    try {
        return f();
    } catch (const db::DbError &e) {
        // Only lock conflicts are turned into a UserError; any other DbError is rethrown
        // unchanged.
        if (e.isLockConflict())
            throw UserError(recordBusyMessage() + QStringLiteral("\r") + e.message());
        throw;
    }
}
} // namespace

QString documentLabel(DocKind kind) {
    return kind == DocKind::SupplierOrder ? QStringLiteral("Заказ поставщику № ")
                                          : QStringLiteral("Заявка покупателя № ");
}

// Either value missing counts as 0. Example: KOL 3 and price 12.345 give 37.035, rounded half up
// to 37.04.
Currency lineAmount(const std::optional<Currency> &kol, const std::optional<Currency> &price) {
    return roundHalfUp2(kol.value_or(Currency()) * price.value_or(Currency()));
}

// Example: cena 100 and percent 15 give 100 * 1.15 = 115.00.
Currency salePriceFromMarkup(Currency cena, Currency percent) {
    return roundHalfUp2(cena * (Currency::fromInt(1) + percentOf(percent)));
}

// The inverse of salePriceFromMarkup. Example: cena 80 and pcena 100 give (1.25 - 1) * 100 =
// 25.00.
std::optional<Currency> markupFromSalePrice(Currency cena, Currency pcena) {
    // A zero purchase price gives no value instead of dividing by zero, and applyMarkup then keeps
    // the old PERCENT.
    if (cena.isZero())
        return std::nullopt;
    return roundHalfUp2((pcena / cena - Currency::fromInt(1)) * Currency::fromInt(100));
}

QString requestOrderNote(Currency quantity, const QString &name, const QString &supplier,
                         const QDate &orderDate) {
    const Workstation &w = Workstation::current();
    // The date is formatted with slashes, and each slash is then replaced by the workstation's own
    // separator.
    const QString date =
        orderDate.toString(QStringLiteral("dd/MM/yyyy")).replace(QLatin1Char('/'), w.dateSeparator());
    return w.formatGeneral(quantity.toDouble()) + QStringLiteral("ед. || ") + name + QStringLiteral(" || ") +
           supplier + QStringLiteral(" || ") + date;
}

namespace {
// Runs in the caller's transaction, so the history row commits or rolls back together with the
// caller's other writes.
void insertHistory(StoreSession &ds, db::Transaction &tr, DocKind kind, int key) {
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral(
        "INSERT INTO HISTORY(PRKEY,TYP,LDOC,LUSER,DAT)\nVALUES(:PRKEY,:TYP,:LDOC,:LUSER,:DAT)"));
    q.setParam(QStringLiteral("PRKEY"), ds.generatePRKEY(QStringLiteral("HISTORY")));
    q.setParam(QStringLiteral("TYP"), int(kind));
    q.setParam(QStringLiteral("LDOC"), key);
    q.setParam(QStringLiteral("LUSER"), ds.UserID);
    q.setParam(QStringLiteral("DAT"), QDateTime::currentDateTime());
    q.execute();
}
} // namespace

void writeDocumentHistory(StoreSession &ds, DocKind kind, int key) {
    // Key 0 writes nothing.
    if (key == 0)
        return;
    db::Transaction tr(ds.dbMain());
    db::TransactionGuard g(tr);
    insertHistory(ds, tr, kind, key);
    // Reached only when the insert returned, so a failed insert commits nothing.
    g.commit();
}

// Each present value is checked on its own, and the quantity bound depends on the kind. The line
// sum is checked only when both values are present.
void checkLineAmounts(DocKind kind, const std::optional<Currency> &kol, const std::optional<Currency> &cena) {
    if (kol) {
        if (kind == DocKind::CustomerRequest)
            checkRequestQuantity(*kol);
        else
            checkOrderQuantityBounds(*kol);
    }
    if (cena)
        checkPrice(*cena);
    if (kol && cena)
        checkLineSum(*kol, *cena);
}

int addDocumentLine(StoreSession &ds, int documentKey, const QString &name, const QString &producer,
                    Currency kol, const std::optional<Currency> &cena, bool stored) {
    // The kind is read from the store, and an unknown key falls back to the supplier-order bounds.
    // The checks run before any lock is taken or anything is written.
    checkLineAmounts(Document::kindOf(ds, documentKey).value_or(DocKind::SupplierOrder), kol, cena);
    const int key = ds.generatePRKEY(QStringLiteral("DETAIL"));
    db::Transaction tr(ds.dbMain());
    db::TransactionGuard g(tr);
    // Under the header's lock, as every writer of lines: never a line of a deleted document.
    if (!busyAsUserError([&] { return lockDocumentHeader(ds.dbMain(), tr, documentKey); }) && stored)
        throw UserError(QStringLiteral("Документ не существует!"));
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("insert into DETAIL (PRKEY, LKOP, LNAM, PRODUCER, KOL, CENA)\n"
                            "values (:PRKEY, :LKOP, :LNAM, :PRODUCER, :KOL, :CENA)"));
    q.setParam(QStringLiteral("PRKEY"), key);
    q.setParam(QStringLiteral("LKOP"), documentKey);
    // Names are cut to 255 characters and producers to 150.
    q.setParam(QStringLiteral("LNAM"), name.left(255));
    q.setParam(QStringLiteral("PRODUCER"), producer.left(150));
    q.setParam(QStringLiteral("KOL"), QVariant::fromValue(kol));
    q.setParam(QStringLiteral("CENA"), amountValue(cena));
    q.execute();
    g.commit();
    // Emitted only after the commit, so listeners that reread the lines see the new one.
    Q_EMIT ds.changes().documentChanged(documentKey);
    return key;
}

// Both datasets are bound to m_tr. The header select is fixed here, but the lines select is set in
// openLines because its ORDER BY varies.
Document::Document(StoreSession &ds, DocKind kind)
    : m_ds(ds), m_kind(kind), m_tr(ds.dbMain()), m_header(ds.dbMain(), m_tr), m_lines(ds.dbMain(), m_tr),
      m_linesOrder(kByName) {
    m_header.setSelectSql(kHeaderSelect);
    m_header.setInsertSql(QStringLiteral(
        "insert into OPER (PRKEY, NUM, DAT1, LPART, COMMENT, TYP, PRN, SUM1, SUM2) values (:PRKEY, :NUM, "
        ":DAT1, :LPART, :COMMENT, :TYP, :PRN, :SUM1, :SUM2)"));
    // Matches the row by OLD_PRKEY, so PRKEY itself is written back along with the other columns.
    m_header.setModifySql(QStringLiteral(
        "update OPER set PRKEY = :PRKEY, NUM = :NUM, DAT1 = :DAT1, LPART = :LPART, COMMENT = :COMMENT, "
        "TYP = :TYP, PRN = :PRN, SUM1 = :SUM1, SUM2 = :SUM2 where PRKEY = :OLD_PRKEY"));
    m_header.setDeleteSql(QStringLiteral("delete from OPER where PRKEY = :OLD_PRKEY"));
    m_header.setRefreshSql(QStringLiteral(
        "Select PRKEY, NUM, DAT1, LPART, COMMENT, TYP, PRN, SUM1, SUM2 from OPER where PRKEY = :PRKEY"));

    m_lines.setInsertSql(QStringLiteral(
        "insert into DETAIL (PRKEY, LKOP, LNAM, EI, PRODUCER, KOL, CENA, SKOD, PERCENT, PCENA, EXPDAT) "
        "values (:PRKEY, :LKOP, :LNAM, :EI, :PRODUCER, :KOL, :CENA, :SKOD, :PERCENT, :PCENA, :EXPDAT)"));
    m_lines.setModifySql(QStringLiteral(
        "update DETAIL set PRKEY = :PRKEY, LKOP = :LKOP, LNAM = :LNAM, EI = :EI, PRODUCER = :PRODUCER, KOL = "
        ":KOL, CENA = :CENA, SKOD = :SKOD, PERCENT = :PERCENT, PCENA = :PCENA, EXPDAT = :EXPDAT where PRKEY "
        "= "
        ":OLD_PRKEY"));
    m_lines.setDeleteSql(QStringLiteral("delete from DETAIL where PRKEY = :OLD_PRKEY"));
    m_lines.setRefreshSql(QStringLiteral("Select PRKEY, LKOP, LNAM, EI, PRODUCER, KOL, CENA, SKOD, PERCENT, "
                                         "PCENA, EXPDAT from DETAIL where PRKEY = :PRKEY"));
    m_lines.addCalculatedField(QStringLiteral("Sum"));
    m_lines.addCalculatedField(QStringLiteral("Sum2"));
    // Sum is KOL * CENA and Sum2 is KOL * PCENA, each rounded by lineAmount. totals() adds these
    // values up rather than recomputing them.
    m_lines.onCalcFields = [](db::Dataset &d) {
        const auto kol = currencyOf(d.value(QStringLiteral("KOL")));
        d.setValue(QStringLiteral("Sum"),
                   QVariant::fromValue(lineAmount(kol, currencyOf(d.value(QStringLiteral("CENA"))))));
        d.setValue(QStringLiteral("Sum2"),
                   QVariant::fromValue(lineAmount(kol, currencyOf(d.value(QStringLiteral("PCENA"))))));
    };
    // Lines come from the price view and the imports, never from the grid; and a line goes only
    // through "Удалить наименование".
    m_lines.beforeInsert = [](db::Dataset &) { throw db::AbortOperation(); };
    // Lets a delete through only while deleteLine or resort has set m_deleting.
    m_lines.beforeDelete = [this](db::Dataset &) {
        if (!m_deleting)
            throw db::AbortOperation();
    };
}

Document::~Document() {
    // An active transaction is rolled back, and changes still held in the datasets are lost with
    // the object.
    if (m_tr.active()) {
        try {
            m_tr.rollback();
        } catch (...) {
            // The connection is gone: nothing of this document was committed anyway.
        }
    }
}

// The key is generated up front, so lines added with addDocumentLine(stored = false) can go under
// it before the header exists.
std::unique_ptr<Document> Document::create(StoreSession &ds, DocKind kind) {
    std::unique_ptr<Document> doc(new Document(ds, kind));
    doc->m_state = EditorState::Insert;
    doc->m_key = ds.generatePRKEY(QStringLiteral("OPER"));
    doc->openHeader();
    // The header row is appended and posted in memory only; it reaches the store when applyUpdates
    // runs in store().
    doc->m_header.append();
    doc->m_header.setValue(QStringLiteral("PRKEY"), doc->m_key);
    doc->m_header.setValue(QStringLiteral("DAT1"), QDateTime::currentDateTime());
    doc->m_header.setValue(QStringLiteral("TYP"), int(kind));
    // Only a proposal at this point; store() takes a number for real through takeProposedNumber,
    // but only if NUM still equals this proposal.
    doc->m_proposedNumber = nextDocumentNumber(ds.dbMain(), int(kind));
    doc->m_header.setValue(QStringLiteral("NUM"), doc->m_proposedNumber);
    doc->m_header.post();
    doc->openLines(doc->m_linesOrder);
    return doc;
}

std::unique_ptr<Document> Document::open(StoreSession &ds, DocKind kind, int key) {
    std::unique_ptr<Document> doc(new Document(ds, kind));
    doc->m_state = EditorState::Viewing;
    doc->m_key = key;
    doc->openHeader();
    if (doc->m_header.isEmpty())
        throw UserError(QStringLiteral("Документ не существует!"));
    // Every open writes a history row in its own committed transaction, before the lines are read.
    writeDocumentHistory(ds, kind, key);
    doc->openLines(doc->m_linesOrder);
    return doc;
}

std::optional<DocKind> Document::kindOf(StoreSession &ds, int key) {
    db::ReadTransaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(QStringLiteral("SELECT TYP FROM OPER WHERE PRKEY=:K"));
    q.setParam(QStringLiteral("K"), key);
    q.open();
    std::optional<DocKind> kind;
    if (!q.eof()) {
        const int typ = q.asInteger(QStringLiteral("TYP"));
        // A TYP other than the two kinds gives no value, just as a missing row does.
        if (typ == int(DocKind::SupplierOrder) || typ == int(DocKind::CustomerRequest))
            kind = DocKind(typ);
    }
    q.close();
    return kind;
}

void Document::openHeader() {
    m_header.setParam(QStringLiteral("PRKEY"), m_key);
    m_header.setParam(QStringLiteral("TYP"), int(m_kind));
    m_header.open();
}

void Document::openLines(const QString &orderClause) {
    // Remembered so that reloadLines reads again in the same order.
    m_linesOrder = orderClause;
    m_lines.setSelectSql(kLinesSelect + orderClause);
    m_lines.setParam(QStringLiteral("PRKEY"), m_key);
    m_lines.open();
}

QString Document::number() const {
    return m_header.asString(QStringLiteral("NUM"));
}

namespace {
void requireEditable(bool editable) {
    if (!editable)
        throw UserError(QStringLiteral("Документ открыт для просмотра: нажмите \"Коррекция\"."));
}
} // namespace

void Document::setHeaderValue(const QString &field, const QVariant &v) {
    // Refused in the Viewing state. Each change is posted at once, so it waits among the dataset's
    // pending updates until store() applies them.
    requireEditable(headerEditable());
    db::editIfBrowsing(m_header);
    m_header.setValue(field, v);
    m_header.post();
}

void Document::setNumber(const QString &num) {
    // A 20-character number keeps its first 15 characters.
    setHeaderValue(QStringLiteral("NUM"), num.left(15));
}

QDateTime Document::date() const {
    return m_header.value(QStringLiteral("DAT1")).toDateTime();
}

void Document::setDate(const QDateTime &d) {
    setHeaderValue(QStringLiteral("DAT1"), d);
}

int Document::partner() const {
    return m_header.asInteger(QStringLiteral("LPART"));
}

void Document::setPartner(int key) {
    // Partner 0 is stored as NULL; store() refuses to save while partner() is 0.
    setHeaderValue(QStringLiteral("LPART"), key == 0 ? QVariant() : QVariant(key));
}

QString Document::partnerName() const {
    const int p = partner();
    return p == 0 ? QString()
                  : m_ds.getTableFieldValueAsString(QStringLiteral("PARTS"), QStringLiteral("LNAM"), p);
}

QString Document::comment() const {
    return m_header.asString(QStringLiteral("COMMENT"));
}

void Document::setComment(const QString &text) {
    setHeaderValue(QStringLiteral("COMMENT"), text);
}

std::optional<DocState> Document::docState() const {
    const QVariant v = m_header.value(QStringLiteral("PRN"));
    // A null PRN, as on a new document before its first save, gives no value; any nonzero PRN
    // reads as Closed.
    if (!v.isValid())
        return std::nullopt;
    return m_header.asInteger(QStringLiteral("PRN")) == 0 ? DocState::Open : DocState::Closed;
}

QString Document::caption() const {
    return documentLabel(m_kind) + number();
}

void Document::beginCorrection() {
    // Only Viewing changes; in Insert or Editing the call does nothing.
    if (m_state == EditorState::Viewing)
        m_state = EditorState::Editing;
}

bool Document::linesEditable() const {
    // An order in the Insert state has no editable lines, while a request in the Insert state
    // does.
    return m_state == EditorState::Editing ||
           (m_state == EditorState::Insert && m_kind == DocKind::CustomerRequest);
}

// The field name is compared case-insensitively. An order allows KOL and CENA only in Editing. A
// request allows all four fields in Insert and only PERCENT and PCENA in Editing. Viewing allows
// nothing.
bool Document::lineFieldEditable(const QString &field) const {
    const QString f = field.toUpper();
    const bool quantityOrPrice = f == QLatin1String("KOL") || f == QLatin1String("CENA");
    const bool markup = f == QLatin1String("PERCENT") || f == QLatin1String("PCENA");
    if (m_kind == DocKind::SupplierOrder)
        return m_state == EditorState::Editing && quantityOrPrice;
    if (m_state == EditorState::Insert)
        return quantityOrPrice || markup;
    return m_state == EditorState::Editing && markup;
}

bool Document::modified() const {
    const auto editing = [](const db::Dataset &d) {
        return d.state() == db::DatasetState::Edit || d.state() == db::DatasetState::Insert;
    };
    // True when updates are waiting to be applied, or when either dataset has a row open for edit
    // or insert.
    return m_header.updatesPending() || m_lines.updatesPending() || editing(m_header) || editing(m_lines);
}

DocumentTotals Document::totals() const {
    DocumentTotals t;
    const int sum = m_lines.fieldIndex(QStringLiteral("Sum"));
    const int sum2 = m_lines.fieldIndex(QStringLiteral("Sum2"));
    // Every row adds to count; a null Sum or Sum2 adds 0.
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        ++t.count;
        t.purchase += currencyOf(m_lines.value(r, sum)).value_or(Currency());
        t.sales += currencyOf(m_lines.value(r, sum2)).value_or(Currency());
    }
    return t;
}

DocumentTotals Document::recalcTotals() {
    const DocumentTotals t = totals();
    // In Viewing, and for an order in the Insert state, the header is left untouched. SUM2 is
    // written only for requests.
    if (linesEditable() && !m_header.isEmpty()) {
        db::editIfBrowsing(m_header);
        m_header.setValue(QStringLiteral("SUM1"), QVariant::fromValue(t.purchase));
        if (m_kind == DocKind::CustomerRequest)
            m_header.setValue(QStringLiteral("SUM2"), QVariant::fromValue(t.sales));
        m_header.post();
    }
    return t;
}

// Step order: editable check, row range, move to the row, edit, bounds of the new value, set,
// markup, a re-check of the resulting sums, then post. Any throw cancels the row's edit and is
// rethrown, so totals are recomputed only on success.
void Document::setLineValue(int row, const QString &field, const std::optional<Currency> &value) {
    if (!lineFieldEditable(field))
        throw UserError(QStringLiteral("Это поле сейчас не редактируется."));
    if (row < 0 || row >= m_lines.recordCount())
        throw UserError(QStringLiteral("Нет такой строки документа."));
    m_lines.moveTo(row);
    db::editIfBrowsing(m_lines);
    try {
        const QString f = field.toUpper();
        if (f == QLatin1String("KOL"))
            checkLineAmounts(m_kind, value, std::nullopt);
        else if (value && (f == QLatin1String("CENA") || f == QLatin1String("PCENA")))
            checkPrice(*value);
        m_lines.setValue(field, amountValue(value));
        // The markup is applied before the checks below, so a sales price derived from a new
        // PERCENT is bounded as well.
        if (m_kind == DocKind::CustomerRequest)
            applyMarkup(f);
        // The sums the line comes to, with the sales price a new markup gave it.
        const Currency kol = m_lines.asCurrency(QStringLiteral("KOL"));
        // Example: on a request line with KOL 4 and CENA 10, setting PERCENT to 50 gives PCENA
        // 15.00, and both 40 and 60 are checked as line sums.
        checkLineSum(kol, m_lines.asCurrency(QStringLiteral("CENA")));
        if (m_kind == DocKind::CustomerRequest) {
            const Currency pcena = m_lines.asCurrency(QStringLiteral("PCENA"));
            checkPrice(pcena);
            checkLineSum(kol, pcena);
        }
        m_lines.post();
    } catch (...) {
        m_lines.cancel();
        throw;
    }
    recalcTotals();
}

// changed arrives upper-cased. A cleared PERCENT clears PCENA; a change of CENA or KOL recomputes
// neither markup field.
void Document::applyMarkup(const QString &changed) {
    const Currency cena = m_lines.asCurrency(QStringLiteral("CENA"));
    if (changed == QLatin1String("PERCENT")) {
        const QVariant p = m_lines.value(QStringLiteral("PERCENT"));
        m_lines.setValue(QStringLiteral("PCENA"),
                         p.isValid() ? QVariant::fromValue(salePriceFromMarkup(cena, *currencyOf(p)))
                                     : QVariant());
    } else if (changed == QLatin1String("PCENA")) {
        // A purchase price of 0 gives no markup: the old one stays rather than a division by zero.
        if (const auto p = markupFromSalePrice(cena, m_lines.asCurrency(QStringLiteral("PCENA"))))
            m_lines.setValue(QStringLiteral("PERCENT"), QVariant::fromValue(*p));
    }
}

// Allowed only in Editing and for an existing row; otherwise false is returned and nothing
// changes.
bool Document::deleteLine(int row) {
    if (m_state != EditorState::Editing || row < 0 || row >= m_lines.recordCount())
        return false;
    m_lines.moveTo(row);
    const QVariant key = m_lines.value(QStringLiteral("PRKEY"));
    // Opens the beforeDelete gate, and it is closed again on failure as well.
    m_deleting = true;
    try {
        m_lines.remove();
    } catch (...) {
        m_deleting = false;
        throw;
    }
    m_deleting = false;
    // The key is remembered so that resort can delete the line again after reading the lines anew.
    m_deletedKeys << key;
    recalcTotals();
    return true;
}

void Document::resort(const QString &orderClause) {
    // What the user changed and deleted, by line key, to lay over the lines as read again.
    struct Held {
        QVariant key;
        QVector<std::pair<QString, QVariant>> values;
    };
    // Posted first so that the row being edited counts as Modified and its values are held.
    if (m_lines.state() == db::DatasetState::Edit)
        m_lines.post();
    QVector<Held> held;
    const int keyField = m_lines.fieldIndex(QStringLiteral("PRKEY"));
    for (int r = 0; r < m_lines.recordCount(); ++r) {
        // Only modified rows are held; calculated fields are skipped because onCalcFields derives
        // them again.
        if (m_lines.rowStatus(r) != db::Dataset::RowStatus::Modified)
            continue;
        m_lines.moveTo(r);
        Held h{m_lines.value(r, keyField), {}};
        for (const QString &f : m_lines.fieldNames())
            if (!m_lines.isCalculated(m_lines.fieldIndex(f)) && m_lines.value(f) != m_lines.oldValue(f))
                h.values.push_back({f, m_lines.value(f)});
        held.push_back(h);
    }
    QVector<QVariant> deleted = m_deletedKeys;
    // The key of the current row, or 0 when there is none, in which case no row is located
    // afterwards.
    const int current = m_lines.recNo() >= 0 ? m_lines.value(m_lines.recNo(), keyField).toInt() : 0;
    // Reopening drops the pending updates. The held values are then set again as edits, so they
    // become pending again against the fresh rows.
    openLines(orderClause);
    for (const Held &h : held) {
        if (!m_lines.locate(QStringLiteral("PRKEY"), h.key))
            continue; // gone from the store meanwhile
        m_lines.edit();
        for (const auto &[f, v] : h.values)
            m_lines.setValue(f, v);
        m_lines.post();
    }
    // Rebuilt only from the keys still present after the re-read.
    m_deletedKeys.clear();
    for (const QVariant &k : deleted)
        if (m_lines.locate(QStringLiteral("PRKEY"), k)) {
            m_deleting = true;
            m_lines.remove();
            m_deleting = false;
            m_deletedKeys << k;
        }
    if (current)
        m_lines.locate(QStringLiteral("PRKEY"), current);
    recalcTotals();
}

void Document::sortByName() {
    resort(kByName);
}

void Document::sortByEntry() {
    resort(kByEntry);
}

void Document::reloadLines() {
    resort(m_linesOrder);
}

// A linear scan over the rows; -1 when no row has the key.
int Document::findLine(int lineKey) const {
    const int f = m_lines.fieldIndex(QStringLiteral("PRKEY"));
    for (int r = 0; r < m_lines.recordCount(); ++r)
        if (m_lines.value(r, f).toInt() == lineKey)
            return r;
    return -1;
}

int Document::reloadLine(int lineKey) {
    // Posted first so that a half-edited row is not lost when the stored row is merged in.
    if (m_lines.state() == db::DatasetState::Edit)
        m_lines.post();
    const int row = m_lines.mergeStoredRow(QStringLiteral("PRKEY"), lineKey);
    if (row >= 0) {
        m_lines.moveTo(row);
        // Totals are recomputed only when the store had the line; the row is returned either way.
        recalcTotals();
    }
    return row;
}

// Has no editable check, so markClosed also works on a document opened for viewing.
void Document::setState(DocState state) {
    db::editIfBrowsing(m_header);
    m_header.setValue(QStringLiteral("PRN"), int(state));
    m_header.post();
}

// Each save is its own transaction, committed in full: the edits live in the datasets between
// saves, so an editor left open all day holds no transaction (a retained one would hold back
// garbage collection for every workstation). The next save starts a fresh one.
void Document::commitWrites(const std::function<void()> &writes) {
    try {
        m_tr.ensureStarted();
        writes();
        m_tr.commit();
    } catch (...) {
        // The commit may already have ended the transaction, so rollback runs only while it is
        // still active.
        if (m_tr.active())
            m_tr.rollback();
        throw;
    }
    // Emitted only after a successful commit; a failure rethrows before reaching this.
    Q_EMIT m_ds.changes().documentChanged(m_key);
}

void Document::store() {
    // Checked before anything is written.
    if (partner() == 0)
        throw MissingPartner();
    // Puts SUM1 and SUM2 into the header before it is applied.
    recalcTotals();
    commitWrites([this] {
        // The header first, as every writer of the document's lines takes it: an order of another
        // workstation then goes into this document before the save or after it (or, once it is
        // closed, into a new order), and a document deleted meanwhile is not written again.
        if (m_state != EditorState::Insert)
            lockStored(QStringLiteral("Документ удалён на другом рабочем месте. Изменения не сохранены."));
        else if (!m_proposedNumber.isEmpty() && number() == m_proposedNumber)
            takeProposedNumber();
        // Header before lines, so a new document's header row is applied before the lines that
        // refer to it.
        m_header.applyUpdates();
        m_lines.applyUpdates();
        if (m_state == EditorState::Insert)
            insertHistory(m_ds, m_tr, m_kind, m_key);
        else if (docState() == DocState::Closed)
            checkLinesAsShown();
    });
    // Reached only after the commit succeeded, so a failed save keeps every pending change for
    // another try.
    m_header.commitUpdates();
    m_lines.commitUpdates();
    m_deletedKeys.clear();
}

// The number shown since the document was made may have been saved by another workstation
// meanwhile: the one free now is taken, under the lock that makes two saves take two numbers.
// A number the person typed is theirs and stays as typed.
void Document::takeProposedNumber() {
    const QString num =
        busyAsUserError([&] { return takeNextDocumentNumber(m_ds.dbMain(), m_tr, int(m_kind)); });
    // The same number means nothing in the header changes.
    if (num == number())
        return;
    db::editIfBrowsing(m_header);
    m_header.setValue(QStringLiteral("NUM"), num);
    m_header.post();
    // Remembered so that a later check compares against the number actually taken.
    m_proposedNumber = num;
}

void Document::storeAs(DocState state) {
    // The previous PRN, which is null on a new document, is restored if the store fails.
    const QVariant prn = m_header.value(QStringLiteral("PRN"));
    setState(state);
    try {
        store();
    } catch (...) {
        // The state goes back with the rest of the failed store.
        db::editIfBrowsing(m_header);
        m_header.setValue(QStringLiteral("PRN"), prn);
        m_header.post();
        throw;
    }
}

void Document::save() {
    storeAs(DocState::Open);
}

void Document::saveLines() {
    // Only the lines: no partner check, no header lock and no header write.
    commitWrites([this] { m_lines.applyUpdates(); });
    m_lines.commitUpdates();
    m_deletedKeys.clear();
}

void Document::markClosed() {
    // One store: a new document goes in closed at once, with its one history row (storing it
    // open first wrote the history row twice).
    storeAs(DocState::Closed);
}

void Document::remove() {
    if (m_state == EditorState::Insert)
        return; // never stored: nothing to delete
    commitWrites([this] {
        // The header first: an order another workstation is writing into the document ends
        // before the delete and its lines go with it, and one that comes later finds the
        // document gone. Then the lines, the history and the header.
        if (!busyAsUserError([&] { return lockDocumentHeader(m_ds.dbMain(), m_tr, m_key); }))
            return; // deleted on another workstation already
        db::Query q(m_ds.dbMain(), m_tr);
        // Lines first, then history, then the header, so no lines or history rows are left for a
        // removed header.
        for (const QString &sql : {QStringLiteral("delete from DETAIL where LKOP = :PRKEY"),
                                   QStringLiteral("delete from HISTORY where LDOC = :PRKEY"),
                                   QStringLiteral("delete from OPER where PRKEY = :PRKEY")}) {
            q.setSql(sql);
            q.setParam(QStringLiteral("PRKEY"), m_key);
            busyAsUserError([&] {
                q.execute();
                return 0;
            });
        }
    });
    // Closed only after a successful commit; if commitWrites throws, both datasets stay open.
    m_header.close();
    m_lines.close();
}

// A document is closed after it was exported or printed from the lines held here. An order of
// another workstation committed into it after they were read would be in the closed document but
// not on the paper or in the file the supplier gets: the stored lines (the header is locked, so
// no order can join meanwhile) must be the ones held, or the document stays open.
void Document::checkLinesAsShown() {
    // Compares line key to quantity. An extra line, a missing one or a different KOL fails: held
    // {7: 2, 9: 1} against stored {7: 2, 9: 1, 12: 5} is refused.
    std::map<qint64, Currency> held;
    const int key = m_lines.fieldIndex(QStringLiteral("PRKEY")),
              kol = m_lines.fieldIndex(QStringLiteral("KOL"));
    for (int r = 0; r < m_lines.recordCount(); ++r)
        held[m_lines.value(r, key).toLongLong()] = currencyOf(m_lines.value(r, kol)).value_or(Currency());
    std::map<qint64, Currency> stored;
    // Runs inside the save's transaction after the lines were applied, so the stored side includes
    // this save's own changes.
    db::Query q(m_ds.dbMain(), m_tr);
    q.setSql(QStringLiteral("select PRKEY, KOL from DETAIL where LKOP = :K"));
    q.setParam(QStringLiteral("K"), m_key);
    q.open();
    for (; !q.eof(); q.next())
        stored[q.value(0).toLongLong()] = currencyOf(q.value(1)).value_or(Currency());
    q.close();
    if (stored != held)
        throw UserError(QStringLiteral("Пока документ выводился, другое рабочее место изменило его строки. "
                                       "Документ не закрыт: откройте его заново и выведите ещё раз."));
}

void Document::lockStored(const QString &goneMessage) {
    // False from the lock means the header is no longer stored.
    if (!busyAsUserError([&] { return lockDocumentHeader(m_ds.dbMain(), m_tr, m_key); }))
        throw UserError(goneMessage);
}

void Document::discard() {
    // Only a document still in the Insert state is cleared; otherwise nothing is written.
    if (m_state != EditorState::Insert)
        return;
    commitWrites([this] {
        db::Query q(m_ds.dbMain(), m_tr);
        // Another workstation cannot have stored the header: its key is this editor's own.
        q.setSql(QStringLiteral(
            "delete from DETAIL where LKOP = :K and not exists (select 1 from OPER where PRKEY = :K)"));
        // The not-exists clause makes the delete touch nothing once a header with this key is
        // stored.
        q.setParam(QStringLiteral("K"), m_key);
        q.execute();
    });
}

QVector<HistoryRow> Document::history() {
    QVector<HistoryRow> rows;
    db::ReadTransaction tr(m_ds.dbMain());
    db::Query q(m_ds.dbMain(), tr);
    // An inner join with USERS, so history rows whose user is missing from USERS are not listed.
    q.setSql(QStringList{QStringLiteral("SELECT H.*, U.LNAM"), QStringLiteral("FROM HISTORY H, USERS U"),
                         QStringLiteral("WHERE U.PRKEY=H.LUSER"), QStringLiteral("and H.LDOC=:LDOC"),
                         QStringLiteral("ORDER BY H.DAT DESCENDING")});
    q.setParam(QStringLiteral("LDOC"), m_key);
    for (q.open(); !q.eof(); q.next())
        rows.push_back({q.value(QStringLiteral("DAT")).toDateTime(), q.asString(QStringLiteral("LNAM"))});
    q.close();
    return rows;
}

} // namespace kelbra
