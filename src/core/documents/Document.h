#pragma once
// A supplier order or a customer request as its editor holds it: the OPER header and the DETAIL
// lines in two datasets whose changes stay in memory until the document is saved, both on ONE
// transaction, so a save writes the header, its lines and (for a new document) its history row
// together or not at all. The editors, the command-line tool and the tests drive it the same way.
// Threading: UI thread (one store connection).
#include "db/Dataset.h"
#include "util/Currency.h"
#include "util/Errors.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace kelbra {

class StoreSession;

enum class DocKind { SupplierOrder = 1, CustomerRequest = 2 };

// OPER.PRN.
enum class DocState { Open = 0, Closed = 1 };

// Insert: a new document not yet in the store (header and, for requests, lines editable).
// Viewing: an existing document opened read-only. Editing: after "Коррекция".
enum class EditorState { Insert, Viewing, Editing };

// "Заказ поставщику № " / "Заявка покупателя № ".
QString documentLabel(DocKind kind);

// Line amount: roundHalfUp2(KOL * CENA) (or KOL * PCENA), a missing value counting as 0.
Currency lineAmount(const std::optional<Currency> &kol, const std::optional<Currency> &price);

// The two markup rules of a request line. The percent from a sales price has no value when the
// purchase price is 0: the markup is then left as it is.
Currency salePriceFromMarkup(Currency cena, Currency percent);
std::optional<Currency> markupFromSalePrice(Currency cena, Currency pcena);

// The order note of a request line: "5ед. || name || supplier || dd.mm.yyyy" (the quantity in
// the general number format, the date with the workstation's date separator).
QString requestOrderNote(Currency quantity, const QString &name, const QString &supplier,
                         const QDate &orderDate);

// "Не указан партнер!": a save without a partner, shown as a warning titled "Сохранение".
class MissingPartner : public UserError {
public:
    MissingPartner() : UserError(QStringLiteral("Не указан партнер!")) {}
};

struct DocumentTotals {
    int count = 0;
    Currency purchase; // sum of the line amounts KOL * CENA
    Currency sales;    // sum of KOL * PCENA (requests)
};

struct HistoryRow {
    QDateTime when;
    QString user;
};

class Document {
public:
    // A new document in memory: key from the OPER generator, DAT1 now, TYP the kind; nothing
    // reaches the store before save().
    static std::unique_ptr<Document> create(StoreSession &ds, DocKind kind);
    // An existing document, read-only (Viewing). Writes the history row of the opening.
    // "Документ не существует!" (UserError) when the key is of no document of this kind.
    static std::unique_ptr<Document> open(StoreSession &ds, DocKind kind, int key);
    // The kind of the document with this key; no value when there is none.
    static std::optional<DocKind> kindOf(StoreSession &ds, int key);

    ~Document(); // drops whatever was not saved
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    DocKind kind() const { return m_kind; }
    EditorState state() const { return m_state; }
    int key() const { return m_key; }
    StoreSession &session() { return m_ds; }

    // The datasets the editor's fields and grid bind to. Header fields: OPER.*; line fields:
    // DETAIL.* and the calculated "Sum" and "Sum2".
    db::Dataset &header() { return m_header; }
    db::Dataset &lines() { return m_lines; }

    // --- header ---
    QString number() const;
    void setNumber(const QString &num); // at most 15 characters, longer text is cut
    QDateTime date() const;
    void setDate(const QDateTime &d);
    int partner() const; // 0 when none
    void setPartner(int key);
    QString partnerName() const; // the partner's LNAM, empty when none or gone
    QString comment() const;
    void setComment(const QString &text);
    std::optional<DocState> docState() const; // none until a new document's first save
    // "Заказ поставщику № 12" as the editor's caption.
    QString caption() const;

    // --- state ---
    // "Коррекция": Viewing becomes Editing.
    void beginCorrection();
    // The header may be changed (Insert, Editing).
    bool headerEditable() const { return m_state != EditorState::Viewing; }
    // The lines may be changed: Editing, and the Insert state of a request.
    bool linesEditable() const;
    // Which line fields may be changed now: KOL and CENA (orders after "Коррекция", requests
    // in the Insert state), PERCENT and PCENA (requests).
    bool lineFieldEditable(const QString &field) const;
    // Something was changed and not saved.
    bool modified() const;

    // --- lines ---
    DocumentTotals totals() const;
    // The totals; while the lines are editable and the header exists they become SUM1 (and SUM2
    // of requests) of the header held for the save.
    DocumentTotals recalcTotals();
    // A line field through the rules of the editor: only editable fields; on a request line a
    // new PERCENT recomputes PCENA and a new PCENA recomputes PERCENT (not when CENA is 0).
    // Amounts outside the bounds of AmountBounds.h (checkLineAmounts, a sales price a markup
    // gives, the line's sums) are refused as UserError and the line keeps its values.
    // The line stays in memory until save(); totals are recomputed.
    void setLineValue(int row, const QString &field, const std::optional<Currency> &value);
    // "Удалить наименование": only in the Editing state (after "Коррекция"); false otherwise.
    bool deleteLine(int row);
    // The lines read again in this order; line changes not yet saved are kept (applied again
    // over what the store holds) and nothing is written.
    void sortByName();
    void sortByEntry();
    // The lines read again in their present order, the same way (after lines were added to the
    // store by an import).
    void reloadLines();
    // The line with this key read again from the store (the price view wrote it), added when it
    // is new; the document's other changes stay. Returns its row, -1 when the store has none.
    int reloadLine(int lineKey);
    int findLine(int lineKey) const;

    // --- commands ---
    // "Сохранить": state Open, totals, then header, lines and (Insert state) the history row in
    // one transaction. "Не указан партнер!" (UserError) without a partner, nothing written. A
    // store error rolls everything back and is raised; the values stay for another try. After
    // a save the document is in the store (a new one leaves the Insert state for Editing).
    void save();
    // The held line changes alone, written and committed (before "Заказать и добавить новый
    // товар" hands the lines to the price view).
    void saveLines();
    // Printing or a finished export: state Closed and saved (a new document is stored closed).
    // A failed store leaves the state as it was and is raised.
    void markClosed();
    // "Удалить": under the header's lock (waiting for an order another workstation writes into
    // it), the lines, the history and the header; committed. A document already gone is no
    // error; one held past the wait is refused (UserError) and stays.
    void remove();
    // A new document given up ("Отменить изменения?" answered yes): the lines an import or an
    // order already committed under its key go, as the header they belong to was never stored
    // and no list would show them. Committed; does nothing to a stored document.
    void discard();
    // The history list, newest first.
    QVector<HistoryRow> history();

private:
    Document(StoreSession &ds, DocKind kind);
    void openHeader();
    void openLines(const QString &orderClause);
    void setHeaderValue(const QString &field, const QVariant &v);
    void setState(DocState state);
    // Header, lines and (Insert state) history in one transaction; see save().
    void store();
    // store() with the state set, the state put back when it fails.
    void storeAs(DocState state);
    // The writes in the editor's transaction, committed keeping it open; a failure rolls back.
    void commitWrites(const std::function<void()> &writes);
    // The stored header locked in the editor's transaction (lockDocumentHeader); UserError
    // with `goneMessage` when another workstation deleted it, or with the busy message.
    void lockStored(const QString &goneMessage);
    void checkLinesAsShown();
    void takeProposedNumber();
    void resort(const QString &orderClause);
    void applyMarkup(const QString &changed);

    StoreSession &m_ds;
    DocKind m_kind;
    EditorState m_state = EditorState::Insert;
    int m_key = 0;
    db::Transaction m_tr;
    db::Dataset m_header;
    db::Dataset m_lines;
    QString m_linesOrder;
    bool m_deleting = false;         // a confirmed line deletion runs
    QVector<QVariant> m_deletedKeys; // lines deleted and not yet saved, laid over a re-sort
    QString m_proposedNumber;        // the next free number a new document was given
};

// The bounds of AmountBounds.h for a line's quantity (a request's above 0) and price and
// their sum; UserError with the refusal. A missing value passes.
void checkLineAmounts(DocKind kind, const std::optional<Currency> &kol, const std::optional<Currency> &cena);

// A line added to a document straight into the store, committed, as the request import and the
// command-line tool add them, to a stored document (locked first: "Документ не существует!"
// when it is gone). Returns its key. With `stored` false the document is a new one whose header
// is not written yet: the line goes under its key all the same (Document::discard takes it away
// when the document is given up).
// Amounts outside checkLineAmounts are refused (UserError) and nothing is written.
int addDocumentLine(StoreSession &ds, int documentKey, const QString &name, const QString &producer,
                    Currency kol, const std::optional<Currency> &cena, bool stored = true);

// Writes the history row "this user opened or saved document `key`" in a transaction of its own.
void writeDocumentHistory(StoreSession &ds, DocKind kind, int key);

} // namespace kelbra
