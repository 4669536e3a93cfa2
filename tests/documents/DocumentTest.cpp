// Supplier orders and customer requests on a real store: saving and its history, states,
// line amounts and totals, the markup rules, sorting and deleting lines, the browser's list,
// and ordering a request line, with failures injected into the multi-statement writes.
#include "PriceFixture.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "documents/Document.h"
#include "documents/DocumentList.h"
#include "documents/DocumentPartners.h"
#include "documents/RequestOrdering.h"
#include "util/Errors.h"

using namespace kelbra;
using namespace kelbra::test;

namespace {

// Fixture on the price store that adds one partner in SetUp and helpers that read and write the
// store directly with exec and scalar, so each test can set up rows behind the editor's back and
// then check what Document, DocumentList and the ordering functions read or write.
class DocumentTest : public PriceStore {
protected:
    void SetUp() override {
        PriceStore::SetUp();
        // The partner is made with addSupplier, so both sides of a document share one partner
        // table. The partner-list test checks that this key is offered for documents.
        customer = addSupplier(QStringLiteral("Покупатель"));
    }
    int count(const QString &sql, const QVariantMap &params = {}) { return scalar(sql, params).toInt(); }
    // Counts HISTORY rows tied to a document. Tests compare counts before and after a step to show
    // which operations record history: saving and opening do, a refused open and a removed
    // document do not.
    int historyRows(int key) {
        return count(QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE LDOC=:K"),
                     {{QStringLiteral("K"), key}});
    }
    // A request saved with lines "name:kol:cena[:pcena]" as the import adds them.
    int savedRequest(const QStringList &lines) {
        // The request is saved while still empty, so its stored SUM1 and SUM2 are 0. The lines are
        // then inserted straight into DETAIL without the editor, which leaves the header sums
        // stale until a later save.
        auto doc = Document::create(*ds, DocKind::CustomerRequest);
        doc->setPartner(customer);
        doc->save();
        for (const QString &l : lines)
            addLine(doc->key(), l);
        return doc->key();
    }
    int addLine(int doc, const QString &line) {
        // Parts are name, quantity, purchase price and an optional sales price. For example
        // "Аспирин:3:0.375:0.5" gives KOL 3, CENA 0.375 and PCENA 0.5. Without a fourth part,
        // PCENA is bound as a null QVariant. PERCENT is never set, so it stays NULL; the sorting
        // test counts on that. At least three parts must be given.
        const QStringList p = line.split(QLatin1Char(':'));
        const int key = ds->generatePRKEY(QStringLiteral("DETAIL"));
        exec(QStringLiteral("INSERT INTO DETAIL (PRKEY, LKOP, LNAM, PRODUCER, KOL, CENA, PCENA) "
                            "VALUES (:K, :D, :N, '', :Q, :C, :P)"),
             {{QStringLiteral("K"), key},
              {QStringLiteral("D"), doc},
              {QStringLiteral("N"), p[0]},
              {QStringLiteral("Q"), QVariant::fromValue(cur(p[1].toLatin1()))},
              {QStringLiteral("C"), QVariant::fromValue(cur(p[2].toLatin1()))},
              {QStringLiteral("P"), p.size() > 3 ? QVariant::fromValue(cur(p[3].toLatin1())) : QVariant()}});
        // The returned key lets tests address the line later, through reloadLine or stored with
        // the DETAIL table.
        return key;
    }
    // Reads one column of one row by PRKEY, from OPER (document headers) unless another table is
    // given. Column and table are spliced in with arg, not bound, so they must be plain names.
    // toText drops trailing zeros, which is why the expectations read "3.13", "4" or "0".
    QString stored(const QString &column, int key, const QString &table = QStringLiteral("OPER")) {
        return db::Query::toText(scalar(QStringLiteral("SELECT %1 FROM %2 WHERE PRKEY=:K").arg(column, table),
                                        {{QStringLiteral("K"), key}}));
    }
    // Creates the E_INJECTED exception and then the given trigger, which raises it. This makes the
    // store refuse a write at a chosen point, so a test can check that a multi-statement write is
    // undone as a whole. The exception is created on each call, so each test here calls it once.
    void injectFailure(const QString &trigger) {
        exec(QStringLiteral("CREATE EXCEPTION E_INJECTED 'сбой для проверки'"));
        exec(trigger);
    }
    int customer = 0;
};

TEST_F(DocumentTest, ANewDocumentIsSavedWithItsStateKindDateAndHistory) {
    // Starts one second before creation, leaving a margin for the stored DAT1 to fall between this
    // value and the time read after saving.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto doc = Document::create(*ds, DocKind::CustomerRequest);
    // A new editor starts in Insert with no DocState, because nothing is stored yet. The caption
    // already shows the next free number, 1 on an empty store.
    EXPECT_EQ(doc->state(), EditorState::Insert);
    EXPECT_FALSE(doc->docState().has_value());
    EXPECT_EQ(doc->caption(), QStringLiteral("Заявка покупателя № 1"));

    try {
        doc->save();
        ADD_FAILURE() << "saved without a partner";
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не указан партнер!"));
    }
    // The refused save must write neither the header nor a history row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM HISTORY")), 0);

    doc->setPartner(customer);
    doc->save();
    const int key = doc->key();
    // PRN 0 is what an open document keeps; the printing test shows that closing sets it to 1. TYP
    // 2 marks a customer request, and the numbering test uses 1 for supplier orders.
    EXPECT_EQ(stored(QStringLiteral("PRN"), key), QStringLiteral("0"));
    EXPECT_EQ(stored(QStringLiteral("TYP"), key), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("NUM"), key), QStringLiteral("1"));
    const QDateTime dat1 =
        scalar(QStringLiteral("SELECT DAT1 FROM OPER WHERE PRKEY=:K"), {{QStringLiteral("K"), key}})
            .toDateTime();
    EXPECT_GE(dat1, before);
    EXPECT_LE(dat1, QDateTime::currentDateTime());
    EXPECT_EQ(historyRows(key), 1);
    // Every save of a document made in this editor is recorded; the initial administrator (key
    // 0) is listed like anyone else.
    doc->setNumber(QStringLiteral("12345678901234567890"));
    // Of the 20 characters typed, only the first 15 are kept. The caption and the stored NUM both
    // show "123456789012345".
    EXPECT_EQ(doc->caption(), QStringLiteral("Заявка покупателя № 123456789012345"));
    doc->save();
    EXPECT_EQ(stored(QStringLiteral("NUM"), key), QStringLiteral("123456789012345"));
    EXPECT_EQ(historyRows(key), 2);
    // History is listed newest first, which is why h[0].when is not earlier than h[1].when.
    const QVector<HistoryRow> h = doc->history();
    ASSERT_EQ(h.size(), 2);
    EXPECT_EQ(h[0].user, QStringLiteral("Admin"));
    EXPECT_GE(h[0].when, h[1].when);
}

// Lines an import committed under a new request's key go when the request is given up unsaved;
// a stored request keeps them.
TEST_F(DocumentTest, ThePartnerListLeavesOutTheOwnFirmAndHiddenPartners) {
    // Key 0 is the own firm. Giving it a name proves that it is left out by its key, not because
    // it has no name. The second partner's name starts with '?', which is the form this test
    // expects to be hidden.
    exec(QStringLiteral("UPDATE PARTS SET LNAM='ООО Своя фирма' WHERE PRKEY=0"));
    const int hidden = addSupplier(QStringLiteral("?Скрытый"));
    QStringList names;
    QVector<int> keys;
    for (const LookupCandidate &c : loadDocumentPartners(*ds)) {
        names << c.name;
        keys << c.PrKey;
    }
    EXPECT_TRUE(keys.contains(customer));
    // On failure, the names that were loaded are printed to show what the list held.
    EXPECT_FALSE(keys.contains(0)) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(keys.contains(hidden));
}

// An editor that was created but never saved already has a key, and lines can be committed under
// it. discard removes only the DETAIL rows under that unsaved key. The request saved in between
// shows that other documents' lines are untouched, and a stored request that is opened and
// discarded keeps its line.
TEST_F(DocumentTest, AGivenUpNewRequestTakesItsImportedLinesAlong) {
    auto doc = Document::create(*ds, DocKind::CustomerRequest);
    addLine(doc->key(), QStringLiteral("Бинт:2:3"));
    const int kept = savedRequest({QStringLiteral("Вата:1:1")});
    doc->discard();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=:K"),
                    {{QStringLiteral("K"), doc->key()}}),
              0);

    auto stored = Document::open(*ds, DocKind::CustomerRequest, kept);
    stored->discard();
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=:K"), {{QStringLiteral("K"), kept}}), 1);
}

// Opening a stored document records one history row even when it is closed unchanged. A stored
// document opens in Viewing, where header edits throw UserError.
TEST_F(DocumentTest, OpeningRecordsHistoryAndAWrongKeyOrKindIsRefused) {
    const int key = savedRequest({});
    const int before = historyRows(key);
    {
        auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
        EXPECT_EQ(doc->state(), EditorState::Viewing);
        EXPECT_FALSE(doc->headerEditable());
        EXPECT_THROW(doc->setNumber(QStringLiteral("1")), UserError);
    } // closed without changes: the opening stays recorded
    EXPECT_EQ(historyRows(key), before + 1);
    for (const auto &[kind, k] :
         {std::pair{DocKind::SupplierOrder, key}, std::pair{DocKind::CustomerRequest, 999}}) {
        try {
            Document::open(*ds, kind, k);
            ADD_FAILURE() << "opened " << k;
        } catch (const UserError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Документ не существует!"));
        }
    }
    EXPECT_EQ(historyRows(key), before + 1);
    EXPECT_EQ(historyRows(999), 0);
}

TEST_F(DocumentTest, PrintingClosesAndSavingReopens) {
    // A new document printed is saved first, then closed.
    auto fresh = Document::create(*ds, DocKind::CustomerRequest);
    fresh->setPartner(customer);
    // markClosed on an unsaved editor saves it first, so a key exists and PRN is written as 1 in
    // the same call.
    fresh->markClosed();
    EXPECT_EQ(stored(QStringLiteral("PRN"), fresh->key()), QStringLiteral("1"));

    const int key = fresh->key();
    // The first editor is destroyed before the document is reopened, so the reopened one reads the
    // stored state.
    fresh.reset();
    auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
    // PRN 1 reads back as DocState::Closed. beginCorrection followed by save stores PRN 0 again,
    // and a second markClosed sets 1 again.
    EXPECT_EQ(doc->docState(), DocState::Closed);
    doc->beginCorrection();
    doc->save();
    EXPECT_EQ(stored(QStringLiteral("PRN"), key), QStringLiteral("0"));
    doc->markClosed();
    EXPECT_EQ(stored(QStringLiteral("PRN"), key), QStringLiteral("1"));
}

// Each save is committed on its own and an open editor holds no transaction between saves (a
// retained one would live as long as the editor stays open, holding back garbage collection).
TEST_F(DocumentTest, AnOpenEditorHoldsNoTransactionBetweenSaves) {
    // This connection's transactions, the counting one among them.
    const auto transactions = [this] {
        // MON$TRANSACTIONS is Firebird's monitoring table. Filtered by CURRENT_CONNECTION, it
        // counts this connection's transactions, including the one running the count. That is why
        // the baseline is measured first and not assumed to be zero.
        return count(QStringLiteral(
            "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"));
    };
    const int idle = transactions();
    auto doc = Document::create(*ds, DocKind::CustomerRequest);
    doc->setPartner(customer);
    // Each check equals the baseline, so creating, setting the partner, saving, reopening and
    // reloading a line each leave no transaction running afterwards.
    EXPECT_EQ(transactions(), idle);
    for (const QString &comment : {QStringLiteral("первое"), QStringLiteral("второе")}) {
        doc->setComment(comment);
        doc->save();
        EXPECT_EQ(stored(QStringLiteral("COMMENT"), doc->key()), comment);
        EXPECT_EQ(transactions(), idle);
    }
    const int key = doc->key();
    doc.reset();
    doc = Document::open(*ds, DocKind::CustomerRequest, key);
    EXPECT_EQ(transactions(), idle);
    doc->beginCorrection();
    doc->setComment(QStringLiteral("третье"));
    doc->save(); // locks the stored header first
    EXPECT_EQ(stored(QStringLiteral("COMMENT"), key), QStringLiteral("третье"));
    EXPECT_EQ(transactions(), idle);
    // A line another workstation ordered in, read into the editor after that save: the read ends.
    const int line = addLine(key, QStringLiteral("Болт:2:10"));
    // A non-negative result is the row the line took in the editor's dataset. The ordering test
    // gets 0 and 1 for its lines.
    EXPECT_GE(doc->reloadLine(line), 0);
    EXPECT_EQ(transactions(), idle);
}

// A document printed or exported from lines read before another workstation changed them is not
// closed: the line it added would be in the closed document but not on the paper.
TEST_F(DocumentTest, ClosingRefusesLinesChangedSinceTheyWereRead) {
    const int key = savedRequest({QStringLiteral("Аспирин:1:10")});
    auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
    // A second attachment stands in for another workstation. Its commit adds a line after the
    // editor read the lines, so what the editor holds is older than the store.
    db::Attachment other;
    other.connect(storePath, db::ConnectParams());
    {
        db::Transaction tr(other);
        db::Query q(other, tr);
        q.setSql(QStringLiteral(
            "INSERT INTO DETAIL (PRKEY, LKOP, LNAM, KOL, CENA) VALUES (:P, :K, 'Бинт', 2, 5)"));
        // The key comes from this test's generator but is written through the other connection.
        // Only the committed row matters to the check.
        q.setParam(QStringLiteral("P"), ds->generatePRKEY(QStringLiteral("DETAIL")));
        q.setParam(QStringLiteral("K"), key);
        q.execute();
        tr.commit();
    }
    other.disconnect();
    try {
        doc->markClosed();
        ADD_FAILURE() << "closed with a line the paper does not show";
    } catch (const UserError &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Пока документ выводился, другое рабочее место изменило его строки.")))
            << e.message().toStdString();
    }
    // The refused close must leave PRN at 0 in the store and the editor's state at Open.
    EXPECT_EQ(stored(QStringLiteral("PRN"), key), QStringLiteral("0"));
    EXPECT_EQ(doc->docState(), DocState::Open);
    // Opened again, it shows both lines and closes.
    doc.reset();
    auto again = Document::open(*ds, DocKind::CustomerRequest, key);
    // A fresh open reads both the original line and the added one, so nothing differs any more and
    // closing goes through.
    EXPECT_EQ(again->totals().count, 2);
    again->markClosed();
    EXPECT_EQ(stored(QStringLiteral("PRN"), key), QStringLiteral("1"));
}

// Amounts are rounded to two places with halves away from zero: 3 × 0.375 = 1.125 gives 1.13,
// 0.125 gives 0.13 and −0.125 gives −0.13. A missing quantity gives an empty Currency, not 0.
TEST_F(DocumentTest, LineAmountsRoundHalvesAwayFromZero) {
    const struct {
        const char *kol, *price, *amount;
    } cases[] = {{"3", "0.375", "1.13"}, {"1", "0.125", "0.13"}, {"-1", "0.125", "-0.13"}, {"2", "0", "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(lineAmount(cur(c.kol), cur(c.price)), cur(c.amount)) << c.kol << " x " << c.price;
    EXPECT_EQ(lineAmount(std::nullopt, cur("5")), Currency());
}

TEST_F(DocumentTest, TotalsAreStoredOnlyWhileTheLinesAreEditable) {
    // Purchase total is 3 × 0.375 = 1.125, rounded to 1.13, plus 1 × 2 = 3.13. Sales total is 3 ×
    // 0.5 + 1 × 2.5 = 4. format(2) writes a decimal comma.
    const int key = savedRequest({QStringLiteral("Аспирин:3:0.375:0.5"), QStringLiteral("Бинт:1:2:2.5")});
    {
        auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
        const DocumentTotals t = doc->recalcTotals();
        EXPECT_EQ(t.count, 2);
        EXPECT_EQ(t.purchase, cur("3.13"));
        EXPECT_EQ(t.sales, cur("4")); // 1.50 + 2.50
        EXPECT_EQ(t.purchase.format(2), QStringLiteral("3,13"));
        // recalcTotals in Viewing returns the sums without marking the document modified. Only
        // beginCorrection followed by save writes the new SUM1 and SUM2.
        EXPECT_FALSE(doc->modified()); // viewing: the header keeps its sums
    }
    // Saved empty when it was made; the lines came later (as an import adds them).
    EXPECT_EQ(stored(QStringLiteral("SUM1"), key), QStringLiteral("0"));
    auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
    doc->beginCorrection();
    doc->save();
    EXPECT_EQ(stored(QStringLiteral("SUM1"), key), QStringLiteral("3.13"));
    EXPECT_EQ(stored(QStringLiteral("SUM2"), key), QStringLiteral("4"));
}

TEST_F(DocumentTest, MarkupRules) {
    const int key = savedRequest(
        {QStringLiteral("Аспирин:1:10"), QStringLiteral("Бинт:1:3"), QStringLiteral("Вата:1:0")});
    auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
    // In Viewing, a markup edit is refused with UserError before any change is made.
    EXPECT_THROW(doc->setLineValue(0, QStringLiteral("PERCENT"), cur("25")), UserError); // viewing
    doc->beginCorrection();
    // After beginCorrection on this stored request, quantity and price are reported as not
    // editable, so only PERCENT and PCENA are changed below.
    EXPECT_FALSE(doc->lineFieldEditable(QStringLiteral("KOL")));
    EXPECT_FALSE(doc->lineFieldEditable(QStringLiteral("CENA")));
    db::Dataset &l = doc->lines();
    const auto value = [&](int row, const char *f) {
        return l.value(row, l.fieldIndex(QString::fromLatin1(f))).value<Currency>();
    };
    // The sales price follows from the markup: 10 × (1 + 25/100) = 12.5. Setting PCENA works the
    // other way: 13 / 10 − 1 gives 30 %, and 4 / 3 − 1 gives 33.33 % at two places.
    doc->setLineValue(0, QStringLiteral("PERCENT"), cur("25"));
    EXPECT_EQ(value(0, "PCENA"), cur("12.5"));
    doc->setLineValue(0, QStringLiteral("PCENA"), cur("13"));
    EXPECT_EQ(value(0, "PERCENT"), cur("30"));
    doc->setLineValue(1, QStringLiteral("PCENA"), cur("4"));
    EXPECT_EQ(value(1, "PERCENT"), cur("33.33"));
    // A purchase price of 0 has no markup: the percent is left as it was, nothing invalid.
    doc->setLineValue(2, QStringLiteral("PERCENT"), cur("10"));
    doc->setLineValue(2, QStringLiteral("PCENA"), cur("7"));
    EXPECT_EQ(value(2, "PERCENT"), cur("10"));
    EXPECT_EQ(value(2, "PCENA"), cur("7"));
    doc->save();
    // SUM2 = 13 + 4 + 7 = 24. The 7 on a zero purchase price still counts toward the sales total.
    EXPECT_EQ(stored(QStringLiteral("SUM2"), key), QStringLiteral("24"));
}

// The request editor keeps the bounds the price view's quantity dialog keeps; a refused value
// leaves the line as it was.
TEST_F(DocumentTest, TheRequestEditorRefusesAmountsOutsideTheBounds) {
    // A new editor in Insert. The line is committed straight to the store, and reloadLines brings
    // it into the dataset so setLineValue can act on row 0.
    auto doc = Document::create(*ds, DocKind::CustomerRequest);
    doc->setPartner(customer);
    addLine(doc->key(), QStringLiteral("Бинт:2:3"));
    doc->reloadLines();
    ASSERT_EQ(doc->lines().recordCount(), 1);
    db::Dataset &l = doc->lines();
    const auto line = [&] {
        QStringList v;
        for (const char *f : {"KOL", "CENA", "PERCENT", "PCENA"})
            v << db::Query::toText(l.value(0, l.fieldIndex(QString::fromLatin1(f))));
        return v.join(QLatin1Char('|'));
    };
    const QString quantity = QStringLiteral("Количество должно быть больше 0 и не больше 999 999 999");
    const QString price = QStringLiteral("Цена должна быть от 0 до 999 999 999");
    const QString sum =
        QStringLiteral("Сумма строки (количество на цену) не может быть больше 9 999 999 999 999,99");
    const struct {
        const char *field, *value;
        // Cases run in order on the same line, so an accepted value carries into the next case.
        QString error; // empty: accepted
    } cases[] = {
        {"KOL", "-1", quantity},         {"KOL", "0", quantity},
        {"KOL", "1000000000", quantity}, {"CENA", "-1", price},
        {"PCENA", "1000000000", price},  {"PERCENT", "100000000000", price}, // the sales price it gives
        {"KOL", "999999999", {}},        {"CENA", "999999999", sum},
        {"CENA", "10000", {}},
    };
    for (const auto &c : cases) {
        // Each refusal is checked against a snapshot of all four fields, so a refused value must
        // change none of them.
        const QString before = line();
        try {
            doc->setLineValue(0, QString::fromLatin1(c.field), cur(c.value));
            EXPECT_TRUE(c.error.isEmpty()) << c.field << " " << c.value << " was accepted";
        } catch (const UserError &e) {
            EXPECT_EQ(e.message(), c.error) << c.field << " " << c.value;
            EXPECT_EQ(line(), before) << c.field << " " << c.value;
        }
    }
    // The markup fields stay empty because no markup was ever accepted. Changing KOL and CENA does
    // not fill them.
    EXPECT_EQ(line(), QStringLiteral("999999999|10000||"));
}

TEST_F(DocumentTest, SortingAndDeletingLines) {
    const int key =
        savedRequest({QStringLiteral("Вата:1:1"), QStringLiteral("Аспирин:2:1"), QStringLiteral("Бинт:3:1")});
    auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
    db::Dataset &l = doc->lines();
    const auto names = [&] {
        QStringList n;
        for (int r = 0; r < l.recordCount(); ++r)
            n << l.value(r, l.fieldIndex(QStringLiteral("LNAM"))).toString();
        return n.join(QLatin1Char(','));
    };
    // Lines open sorted by name. In Viewing, deleteLine returns false, and the dataset's own
    // remove and append throw AbortOperation.
    EXPECT_EQ(names(), QStringLiteral("Аспирин,Бинт,Вата"));
    EXPECT_FALSE(doc->deleteLine(0)); // viewing
    EXPECT_THROW(l.remove(), db::AbortOperation);
    EXPECT_THROW(l.append(), db::AbortOperation);
    // sortByEntry restores the order in which the lines were added: Вата, Аспирин, Бинт.
    doc->sortByEntry();
    EXPECT_EQ(names(), QStringLiteral("Вата,Аспирин,Бинт"));

    // A change not yet saved survives a re-sort, and the re-sort writes nothing.
    doc->beginCorrection();
    // In entry order, row 1 is Аспирин and row 2 is Бинт. So Аспирин gets the 50 % markup and Бинт
    // is deleted, both unsaved.
    doc->setLineValue(1, QStringLiteral("PERCENT"), cur("50"));
    ASSERT_TRUE(doc->deleteLine(2));
    doc->sortByName();
    EXPECT_EQ(names(), QStringLiteral("Аспирин,Вата"));
    addLine(key, QStringLiteral("Ампулы:1:1")); // as an import adds a line
    // The reload brings in the line committed under the document while keeping the unsaved delete
    // and markup, so Бинт stays out.
    doc->reloadLines();
    EXPECT_EQ(names(), QStringLiteral("Ампулы,Аспирин,Вата"));
    doc->deleteLine(0); // not saved: the store keeps it
    // Row 0 is now Аспирин at price 1, so its 50 % markup gives 1 × 1.5 = 1.5.
    EXPECT_EQ(l.value(0, l.fieldIndex(QStringLiteral("PCENA"))).value<Currency>(), cur("1.5"));
    // The four stored lines still have no markup, which shows that the deletes, the markup and the
    // re-sorts wrote nothing yet.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=:K AND PERCENT IS NULL"),
                    {{QStringLiteral("K"), key}}),
              4);
    // The save deletes Бинт and Ампулы and writes the markup, leaving two lines, one of them at 50
    // %.
    doc->save();
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=:K"), {{QStringLiteral("K"), key}}), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=:K AND PERCENT=50"),
                    {{QStringLiteral("K"), key}}),
              1);

    doc.reset();
    auto again = Document::open(*ds, DocKind::CustomerRequest, key);
    again->beginCorrection();
    // remove deletes the header, its lines and its history rows together.
    again->remove();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE PRKEY=:K"), {{QStringLiteral("K"), key}}),
              0);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE LKOP=:K"), {{QStringLiteral("K"), key}}), 0);
    EXPECT_EQ(historyRows(key), 0);
}

// A new document shows the next free number of its kind; numbers a person typed in another form
// are passed over, and orders and requests count apart.
TEST_F(DocumentTest, ANewDocumentTakesTheNextFreeNumberOfItsKind) {
    struct Case {
        const char *what;
        QStringList orders, requests;
        QString nextOrder, nextRequest;
    };
    // The next number is one above the highest fully numeric NUM of that kind. In the third case,
    // "А-5", "40б" and a NULL are skipped, so only 3 counts and the next is 4. Orders (TYP 1) and
    // requests (TYP 2) are numbered apart.
    const Case cases[] = {
        {"no documents", {}, {}, QStringLiteral("1"), QStringLiteral("1")},
        {"the highest, not the last",
         {QStringLiteral("12"), QStringLiteral("7")},
         {},
         QStringLiteral("13"),
         QStringLiteral("1")},
        {"typed numbers passed over",
         {QStringLiteral("А-5"), QStringLiteral("3"), QStringLiteral("40б"), QString()},
         {QStringLiteral("З-99")},
         QStringLiteral("4"),
         QStringLiteral("1")},
        {"kinds apart",
         {QStringLiteral("5")},
         {QStringLiteral("99"), QStringLiteral("100")},
         QStringLiteral("6"),
         QStringLiteral("101")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Headers are cleared before each case so that earlier cases' numbers do not leak in.
        exec(QStringLiteral("DELETE FROM OPER"));
        for (const auto &[typ, nums] : {std::pair{1, c.orders}, std::pair{2, c.requests}})
            for (const QString &num : nums)
                exec(QStringLiteral("INSERT INTO OPER (PRKEY, TYP, NUM, DAT1, LPART, PRN) "
                                    "VALUES (:K, :T, :N, CURRENT_TIMESTAMP, :L, 0)"),
                     {{QStringLiteral("K"), ds->generatePRKEY(QStringLiteral("OPER"))},
                      {QStringLiteral("T"), typ},
                      {QStringLiteral("N"), num.isNull() ? QVariant() : QVariant(num)},
                      {QStringLiteral("L"), customer}});
        EXPECT_EQ(Document::create(*ds, DocKind::SupplierOrder)->number(), c.nextOrder);
        EXPECT_EQ(Document::create(*ds, DocKind::CustomerRequest)->number(), c.nextRequest);
    }
}

// Two editors made at once show the same number: the one saved second takes the next one free
// then, while a number the person typed is saved as typed.
TEST_F(DocumentTest, TheNumberShownIsTakenAgainWhenAnotherSaveTookIt) {
    auto first = Document::create(*ds, DocKind::CustomerRequest);
    auto second = Document::create(*ds, DocKind::CustomerRequest);
    // Both editors were made on an empty store, so both show 1 until one of them is saved.
    EXPECT_EQ(second->number(), QStringLiteral("1"));
    first->setPartner(customer);
    second->setPartner(customer);
    first->save();
    auto typed = Document::create(*ds, DocKind::CustomerRequest);
    // After the first save, a new editor shows 2. The typed 1 replaces it, so this editor does not
    // compete for 2.
    EXPECT_EQ(typed->number(), QStringLiteral("2"));
    typed->setPartner(customer);
    typed->setNumber(QStringLiteral("1"));
    // Saving second finds 1 taken and stores 2, and its number() changes to match. The typed
    // editor's 1 is then stored as typed, even though another request already has number 1.
    second->save();
    typed->save();
    EXPECT_EQ(stored(QStringLiteral("NUM"), first->key()), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("NUM"), second->key()), QStringLiteral("2"));
    EXPECT_EQ(second->number(), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("NUM"), typed->key()), QStringLiteral("1"));
}

// Header and lines are one write: a line the store refuses leaves the header as it was, and the
// editor keeps the user's values for another try.
TEST_F(DocumentTest, AFailedLineWriteLeavesTheHeaderUnwritten) {
    const int key = savedRequest({QStringLiteral("Аспирин:1:10")});
    // The trigger refuses every DETAIL update, so the header change and the line change go into
    // one write, and that write fails at the line.
    injectFailure(QStringLiteral(
        "CREATE TRIGGER T_INJECTED FOR DETAIL BEFORE UPDATE AS BEGIN EXCEPTION E_INJECTED; END"));
    auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
    doc->beginCorrection();
    doc->setNumber(QStringLiteral("77"));
    doc->setLineValue(0, QStringLiteral("PERCENT"), cur("20"));
    EXPECT_THROW(doc->save(), std::exception);
    // NUM stays 1 and SUM1 stays 0, so the header update was undone along with the refused line.
    EXPECT_EQ(stored(QStringLiteral("NUM"), key), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("SUM1"), key), QStringLiteral("0"));
    // The editor still holds the number and the markup and stays modified, so the same save can be
    // repeated unchanged.
    EXPECT_EQ(doc->number(), QStringLiteral("77"));
    EXPECT_TRUE(doc->modified());

    exec(QStringLiteral("DROP TRIGGER T_INJECTED"));
    doc->save();
    EXPECT_EQ(stored(QStringLiteral("NUM"), key), QStringLiteral("77"));
    // With the trigger dropped, the repeated save writes the line at 10 × 1.2 = 12 and SUM2 = 12.
    EXPECT_EQ(stored(QStringLiteral("SUM2"), key), QStringLiteral("12"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE PCENA=12")), 1);
}

// Another workstation holding the document past the wait: the save fails with the store's
// message, nothing of it is written, and the same save goes through once the row is free.
TEST_F(DocumentTest, ASaveBlockedByAnotherWorkstationCanBeRepeated) {
    const int key = savedRequest({QStringLiteral("Аспирин:1:10")});
    db::Attachment other;
    other.connect(storePath, db::ConnectParams());
    // The other connection updates the header and keeps its transaction open, so the row stays
    // locked until the rollback at 505.
    db::Transaction holder(other);
    db::Query hold(other, holder);
    hold.setSql(QStringLiteral("UPDATE OPER SET NUM='чужой' WHERE PRKEY=:K"));
    hold.setParam(QStringLiteral("K"), key);
    hold.execute();

    // A short lock wait makes the save give up on the held row instead of waiting for it.
    ds->dbMain().setLockTimeout(1);
    auto doc = Document::open(*ds, DocKind::CustomerRequest, key);
    doc->beginCorrection();
    doc->setNumber(QStringLiteral("77"));
    doc->setLineValue(0, QStringLiteral("PERCENT"), cur("20"));
    try {
        doc->save();
        ADD_FAILURE() << "saved over a held row";
    } catch (const UserError &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Запись занята другим рабочим местом: ничего не сохранено. Повторите позже.")))
            << e.message().toStdString();
    }
    holder.rollback();
    // NUM is back at 1: the holder's change was rolled back, and nothing from the failed save was
    // written. No line has a PCENA either.
    EXPECT_EQ(stored(QStringLiteral("NUM"), key), QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE PCENA IS NOT NULL")), 0);
    EXPECT_EQ(doc->number(), QStringLiteral("77"));
    doc->save();
    EXPECT_EQ(stored(QStringLiteral("NUM"), key), QStringLiteral("77"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL WHERE PCENA=12")), 1);
}

TEST_F(DocumentTest, TheBrowserListsByPeriodAndPartnerWithTotals) {
    const int other = addSupplier(QStringLiteral("Другой"));
    const QDate today = QDate::currentDate();
    // Inserts a supplier order header straight into OPER with the given partner, time and SUM1. A
    // null sum1 stores NULL.
    const auto doc = [&](int partner, const QDateTime &when, const char *sum1) {
        const int key = ds->generatePRKEY(QStringLiteral("OPER"));
        exec(QStringLiteral(
                 "INSERT INTO OPER (PRKEY, DAT1, LPART, TYP, PRN, SUM1) VALUES (:K, :D, :P, 1, 0, :S)"),
             {{QStringLiteral("K"), key},
              {QStringLiteral("D"), when},
              {QStringLiteral("P"), partner},
              {QStringLiteral("S"), sum1 ? QVariant::fromValue(cur(sum1)) : QVariant()}});
        return key;
    };
    const int a = doc(customer, QDateTime(today, QTime(10, 0)), "1.5");
    const int b = doc(other, QDateTime(today.addDays(-1), QTime(9, 0)), nullptr);
    doc(customer, QDateTime(today.addDays(11), QTime(0, 0, 1)), "100"); // past the margin
    // Partner 999 does not exist, so this document does not join to a partner and is left out of
    // the list.
    doc(999, QDateTime(today, QTime(11, 0)), "100");                    // its partner is gone

    DocumentList list(*ds, DocKind::SupplierOrder);
    list.setPeriod(defaultBrowsePeriod(today));
    list.refresh();
    db::Dataset &rows = list.dataset();
    ASSERT_EQ(rows.recordCount(), 2);
    // The list is ordered newest first, so today's document a comes before yesterday's b. LNAM
    // comes from the partner.
    EXPECT_EQ(rows.asInteger(QStringLiteral("PRKEY")), a); // newest first
    EXPECT_EQ(rows.asString(QStringLiteral("LNAM")), QStringLiteral("Покупатель"));
    // Only a's 1.5 and b's NULL are listed, so the total is 1.5, with NULL counted as 0.
    EXPECT_EQ(list.totals().purchase, cur("1.5")); // the empty sum counts as 0

    // refresh with a key puts the current row back on that document after reloading.
    list.refresh(b);
    EXPECT_EQ(rows.asInteger(QStringLiteral("PRKEY")), b); // stays on the document
    list.setPartnerFilter(other);
    list.refresh();
    ASSERT_EQ(rows.recordCount(), 1);
    // The filtered list holds only b, whose NULL sum gives an empty Currency total.
    EXPECT_EQ(list.totals().purchase, Currency());

    // What another connection commits meanwhile is seen at the next refresh.
    list.setPartnerFilter(-1);
    doc(other, QDateTime(today, QTime(12, 0)), "2");
    list.refresh();
    EXPECT_EQ(rows.recordCount(), 3);
    // 1.5 + 0 + 2 = 3.5 over the three listed orders.
    EXPECT_EQ(list.totals().purchase, cur("3.5"));
    // A list for requests that was never refreshed reports no documents.
    EXPECT_TRUE(DocumentList(*ds, DocKind::CustomerRequest).totals().count == 0);
}

class RequestOrderingTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        supplier = addSupplier(QStringLiteral("Альфа"));
        price.PRKEY = 1;
        price.LSUPP = supplier;
        price.LNAM = QStringLiteral("Бинт стерильный");
        price.EI = QStringLiteral("шт");
        price.PRODUCER = QStringLiteral("Байер");
        price.CENA1 = cur("3");
        price.EXPDAT = QStringLiteral("12.2026");
        price.SUPPNAM = QStringLiteral("Альфа");
    }
    int supplier = 0;
    PriceRow price;
};

TEST_F(RequestOrderingTest, AnOrderedLineRecordsWhatWhereAndWhen) {
    // The request line asks for 5.5 at price 0. Ordering fills in the price from the offer.
    const int request = savedRequest({QStringLiteral("Бинт:5.5:0")});
    auto doc = Document::open(*ds, DocKind::CustomerRequest, request);
    doc->beginCorrection();
    const int line = doc->lines().asInteger(QStringLiteral("PRKEY"));
    checkRequestLineOrderable(*doc, 0);
    // 5.5 is offered as 6. The Refusals cases show that halves go to the even neighbour: 2.5 gives
    // 2, 3.5 gives 4, 0.5 gives 0.
    EXPECT_EQ(defaultRequestQuantity(doc->lines().asCurrency(QStringLiteral("KOL"))), 6);

    // 3.00 at a retail markup of 33.33 % sells at 4.00: the markup kept to four places gives
    // the same 4.00 back.
    auto r = orderForRequest(*ds, ui, price, QStringLiteral("5"), request, line, cur("33.33"));
    // The result carries the supplier order, the note written on the request line and the key of
    // that line.
    ASSERT_TRUE(r.has_value());
    const QString date = r->order.orderDate.date().toString(QStringLiteral("dd.MM.yyyy"));
    // The note is quantity with "ед.", the goods name, the supplier name and the order date,
    // joined with " || ". It is stored in the line's EI column.
    EXPECT_EQ(r->note, QStringLiteral("5ед. || Бинт стерильный || Альфа || ") + date);
    EXPECT_EQ(stored(QStringLiteral("EI"), line, QStringLiteral("DETAIL")), r->note);
    EXPECT_EQ(stored(QStringLiteral("CENA"), line, QStringLiteral("DETAIL")), QStringLiteral("3"));
    EXPECT_EQ(stored(QStringLiteral("PCENA"), line, QStringLiteral("DETAIL")), QStringLiteral("4"));
    EXPECT_EQ(stored(QStringLiteral("PERCENT"), line, QStringLiteral("DETAIL")), QStringLiteral("33.33"));
    // A supplier order (TYP 1) for this supplier now holds a line of 5 of the offered goods.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM DETAIL D JOIN OPER O ON O.PRKEY=D.LKOP WHERE O.TYP=1 "
                             "AND O.LPART=:S AND D.KOL=5 AND D.LNAM='Бинт стерильный'"),
              {{QStringLiteral("S"), supplier}}),
        1);

    // The editor takes the line in; the request's state is not changed by ordering.
    ASSERT_EQ(doc->reloadLine(line), 0);
    EXPECT_EQ(doc->lines().asString(QStringLiteral("EI")), r->note);
    // The request line keeps its quantity 5.5 but now has price 3, so the purchase total is 5.5 ×
    // 3 = 16.5.
    EXPECT_EQ(doc->recalcTotals().purchase, cur("16.5"));
    try {
        // The line already has its order note, so a second order of it is refused.
        checkRequestLineOrderable(*doc, 0);
        ADD_FAILURE() << "ordered twice";
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Товар уже заказан!"));
    }
    // PRN stays 0, so ordering a line does not close the request.
    EXPECT_EQ(stored(QStringLiteral("PRN"), request), QStringLiteral("0"));

    // New goods from the price view become a new line of the request, ordered.
    auto added = orderForRequest(*ds, ui, price, QStringLiteral("2"), request, -1, cur("0"));
    // A line key of -1 asks for a new request line. It gets quantity 2 and a stored markup of 0.
    ASSERT_TRUE(added.has_value());
    EXPECT_NE(added->lineKey, line);
    EXPECT_EQ(stored(QStringLiteral("KOL"), added->lineKey, QStringLiteral("DETAIL")), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("PERCENT"), added->lineKey, QStringLiteral("DETAIL")),
              QStringLiteral("0"));
    // The new line is read into the editor's dataset as row 1, after the ordered line.
    EXPECT_EQ(doc->reloadLine(added->lineKey), 1);
    EXPECT_EQ(orderedQuantity(*ds, price), cur("7")); // the same product: one line of 5 + 2
}

TEST_F(RequestOrderingTest, Refusals) {
    auto empty = Document::create(*ds, DocKind::CustomerRequest);
    try {
        // A new editor with no lines is refused before anything else is checked.
        checkRequestLineOrderable(*empty, 0);
        ADD_FAILURE();
    } catch (const UserError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Заказ невозможен!\rСписок товара в заявке пуст."));
    }
    const int request = savedRequest({QStringLiteral("Бинт:1:0")});
    // Only one DETAIL row exists, so this count query returns that line's key.
    const int line = count(QStringLiteral("SELECT PRKEY FROM DETAIL"));
    // Quantity answers of zero or below cancel the order with UserError.
    for (const char *answer : {"0", "-1"}) {
        try {
            orderForRequest(*ds, ui, price, QString::fromLatin1(answer), request, line, Currency());
            ADD_FAILURE() << answer;
        } catch (const UserError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Заказ отменен!\rВы не указали количество товара для заказа!"));
        }
    }
    // An answer that is not a number returns no result and shows a message asking for a valid
    // quantity, instead of throwing.
    EXPECT_FALSE(
        orderForRequest(*ds, ui, price, QStringLiteral("пять"), request, line, Currency()).has_value());
    EXPECT_EQ(ui.texts().last(), QStringLiteral("Введите правильное количество!"));
    const struct {
        const char *kol;
        int offered;
    } rounding[] = {{"2.5", 2}, {"3.5", 4}, {"2.4999", 2}, {"0.5", 0}, {"7", 7}};
    for (const auto &c : rounding)
        EXPECT_EQ(defaultRequestQuantity(cur(c.kol)), c.offered) << c.kol;
    // None of the refused attempts left a supplier order behind.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1")), 0);
}

// The order and the request line are one write: when the line cannot be written (the store
// refuses, or another workstation deleted it) the goods are not ordered either.
TEST_F(RequestOrderingTest, TheOrderAndTheRequestLineAreWrittenTogether) {
    const int request = savedRequest({QStringLiteral("Бинт:1:0")});
    const int line = count(QStringLiteral("SELECT PRKEY FROM DETAIL"));
    // The trigger refuses updates only to this request's lines, so the order is written first and
    // then fails at the request line.
    injectFailure(
        QStringLiteral("CREATE TRIGGER T_INJECTED FOR DETAIL BEFORE UPDATE AS BEGIN IF (NEW.LKOP = ") +
        QString::number(request) + QStringLiteral(") THEN EXCEPTION E_INJECTED; END"));
    EXPECT_THROW(orderForRequest(*ds, ui, price, QStringLiteral("5"), request, line, Currency()),
                 std::exception);
    // No supplier order remains and the line's EI is still empty, so both writes were undone.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1")), 0);
    EXPECT_EQ(stored(QStringLiteral("EI"), line, QStringLiteral("DETAIL")), QString());
    exec(QStringLiteral("DROP TRIGGER T_INJECTED"));

    // The line is deleted directly, as another workstation might. Ordering it now throws
    // UserError, and DETAIL stays empty, so neither an order line nor a new request line is
    // created.
    exec(QStringLiteral("DELETE FROM DETAIL WHERE PRKEY=:K"), {{QStringLiteral("K"), line}});
    EXPECT_THROW(orderForRequest(*ds, ui, price, QStringLiteral("5"), request, line, Currency()), UserError);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM OPER WHERE TYP=1")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM DETAIL")), 0);
}

} // namespace
