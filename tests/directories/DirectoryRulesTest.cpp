// The partners directory's rules without its screens: hiding and restoring names within the
// column, the name a new partner's card starts with, and a PARTS row checked before it is
// posted to a real store.
#include "TestSupport.h"
#include "db/Dataset.h"
#include "directories/Directories.h"
#include "directories/DirectoryTable.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "util/ErrorText.h"
#include "util/Errors.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kelbra;

namespace {

// hideOrRestoreName is expected to add or strip one leading '?' and to leave a name already in the
// wanted state alone. A marked name longer than the width throws UserError, and width 0 means no
// limit. Example: 254 letters hide to 255 and fit, while 255 letters would become 256 and are
// refused.
TEST(DirectoryRules, HidingAndRestoringANameWithinItsColumn) {
    const QString full(255, QChar(u'я'));
    const QString tooLong =
        QStringLiteral("Запись нельзя скрыть: название с пометкой «?» длиннее 255 знаков");
    const struct {
        QString name;
        bool hide;
        int width;
        QString result; // the changed name, or the refusal
    } cases[] = {
        {QStringLiteral("Альфа"), true, 255, QStringLiteral("?Альфа")},
        {QStringLiteral("?Альфа"), true, 255, QStringLiteral("?Альфа")}, // already marked
        {QStringLiteral("?Альфа"), false, 255, QStringLiteral("Альфа")},
        {QStringLiteral("Альфа"), false, 255, QStringLiteral("Альфа")},
        {QStringLiteral("??Альфа"), false, 255, QStringLiteral("?Альфа")}, // one mark at a time
        {QString(), true, 255, QStringLiteral("?")},
        {full.left(254), true, 255, QLatin1Char('?') + full.left(254)}, // exactly the width
        {full, true, 255, tooLong},
        {QLatin1Char('?') + full.left(254), true, 255, QLatin1Char('?') + full.left(254)},
        {full, false, 255, full},
        {full + full, true, 0, QLatin1Char('?') + full + full}, // no known width
    };
    // The returned name or the UserError's message lands in result, so one table holds both
    // outcomes.
    for (const auto &c : cases) {
        QString result;
        try {
            result = hideOrRestoreName(c.name, c.hide, c.width);
        } catch (const UserError &e) {
            result = e.message();
        }
        // Only the first 20 characters are printed, which keeps failures of the 255- and
        // 510-character cases readable.
        EXPECT_EQ(result, c.result) << c.name.left(20).toStdString() << (c.hide ? " hidden" : " restored");
    }
}

// partnerNameForInsert is expected to cut the proposed name to the width (300 'ф' give 255, "Бета"
// at width 2 gives "Бе") and keep it whole at width 0. An empty proposal becomes an invalid
// QVariant, while a single blank stays text.
TEST(DirectoryRules, TheNameANewPartnerCardStartsWith) {
    const struct {
        QString proposed;
        int width;
        QVariant name;
    } cases[] = {
        {QStringLiteral("Новая фирма"), 255, QStringLiteral("Новая фирма")},
        {QString(300, QChar(u'ф')), 255, QString(255, QChar(u'ф'))},
        {QStringLiteral("Бета"), 2, QStringLiteral("Бе")},
        {QStringLiteral("Бета"), 0, QStringLiteral("Бета")},
        {QString(), 255, QVariant()}, // no name: NULL, not an empty text
        {QStringLiteral(" "), 255, QStringLiteral(" ")},
    };
    for (const auto &c : cases) {
        const QVariant name = partnerNameForInsert(c.proposed, c.width);
        // Validity is checked on its own because NULL and an empty string both give an empty
        // toString, so the next check alone could not tell them apart.
        EXPECT_EQ(name.isValid(), c.name.isValid()) << c.proposed.toStdString();
        EXPECT_EQ(name.toString(), c.name.toString());
    }
}

// The dataset is set up as the directory does it, with checkPartnerRow as beforePost. The table
// expects a missing name, LNAM over 255 and CITY over 150 to be refused with their messages. A
// blank name and both fields exactly at their limits are stored.
TEST(DirectoryRules, APartnerRowIsCheckedBeforeItIsPosted) {
    test::TempHome home;
    test::ScriptedInteraction ui;
    StoreSession ds;
    const QString file = home.file(QStringLiteral("d.fdb"));
    createStoreDatabase(ds, file, ui);
    ds.connect(file);
    {
        // The block ends the dataset and its transaction before the disconnect below.
        db::Transaction tr(ds.dbMain());
        db::Dataset parts(ds.dbMain(), tr);
        parts.setSelectSql(partsSelectSql(false));
        parts.setParam(QStringLiteral("ITYP"), 1);
        parts.setParam(QStringLiteral("MASK"), QString());
        setPartsStatements(parts);
        parts.beforePost = [](db::Dataset &d) { checkPartnerRow(d); };
        parts.open();
        const struct {
            QString name, city;
            QString refused; // empty: stored
        } cases[] = {
            {QString(), QString(), QStringLiteral("Должно быть указано название!")},
            {QString(256, QChar(u'я')), QString(),
             QStringLiteral("Поле «Форма и название предприятия» длиннее 255 знаков")},
            {QStringLiteral("Альфа"), QString(151, QLatin1Char('c')),
             QStringLiteral("Поле «Город» длиннее 150 знаков")},
            {QStringLiteral(" "), QString(), {}}, // blanks count as a name
            {QString(255, QChar(u'я')), QString(150, QLatin1Char('c')), {}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name.left(20).toStdString());
            // Each case takes its own key so the count below looks only at this case's row.
            const int key = ds.generatePRKEY(QStringLiteral("PARTS"));
            parts.insert();
            parts.setValue(QStringLiteral("PRKEY"), key);
            parts.setValue(QStringLiteral("TYP"), 1);
            parts.setValue(QStringLiteral("LNAM"), c.name);
            parts.setValue(QStringLiteral("CITY"), c.city);
            QString refused;
            try {
                db::applyAndCommit(parts);
            } catch (const UserError &e) {
                refused = e.message();
                // Cancel discards the refused row so the next case starts a fresh insert.
                parts.cancel();
            }
            EXPECT_EQ(refused, c.refused);
            // A separate transaction sees only committed data, so the count is 1 only if
            // applyAndCommit really committed the row.
            db::Transaction nqTr(ds.dbMain());
            db::Query nq(ds.dbMain(), nqTr);
            nq.setSql(QStringLiteral("SELECT COUNT(*) FROM PARTS WHERE PRKEY=:K"));
            nq.setParam(QStringLiteral("K"), key);
            nq.open();
            EXPECT_EQ(nq.value(0).toInt(), c.refused.isEmpty() ? 1 : 0);
        }
    }
    ds.dbMain().disconnect();
}

// One value read afresh, outside the directory's transaction: what another workstation sees.
QVariant storedValue(StoreSession &ds, const QString &sql, const QVariantMap &params = {}) {
    db::Transaction tr(ds.dbMain());
    db::Query q(ds.dbMain(), tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    // value(0) is read without an eof check; each call here selects an aggregate or an existing
    // key, so a row is there.
    return q.value(0);
}

// The text a refused command of the directory shows.
QString refusal(const std::function<void()> &command) {
    // Any std::exception becomes its errorText; an empty result means the command went through,
    // which is what the tests compare against.
    try {
        command();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return QString();
}

// One directory goes through add, a refused add, a refused hide, hide and restore, a refused and a
// granted removal. After every refusal the committed list of type-1 names is compared with what it
// was.
TEST(PartnerDirectory, EachCommandCommitsOnceAndARefusalLeavesTheStoreAsItWas) {
    test::TempHome home;
    test::ScriptedInteraction ui;
    StoreSession ds;
    const QString file = home.file(QStringLiteral("d.fdb"));
    createStoreDatabase(ds, file, ui);
    ds.connect(file);
    {
        // It lists every type-1 name, hidden ones included, in LNAM order joined by '|'. before
        // keeps whatever the new store already holds.
        const auto partners = [&] {
            return storedValue(ds, QStringLiteral("SELECT LIST(LNAM, '|') FROM (SELECT LNAM FROM PARTS "
                                                  "WHERE TYP=1 ORDER BY LNAM)"))
                .toString();
        };
        const QString before = partners();
        PartnerDirectory dir(ds);
        dir.select(false, QString());

        dir.startAdd();
        dir.setValue(QStringLiteral("LNAM"), QStringLiteral("Альфа"));
        dir.save();
        // After save the new row is current, so its key is read from rows().
        const int alpha = dir.rows().asInteger(QStringLiteral("PRKEY"));
        EXPECT_EQ(storedValue(ds, QStringLiteral("SELECT LNAM || TYP FROM PARTS WHERE PRKEY=:K"),
                              {{QStringLiteral("K"), alpha}})
                      .toString(),
                  QStringLiteral("Альфа1"));

        // No name: refused before the store, the row still pending for the card.
        dir.startAdd();
        EXPECT_EQ(refusal([&] { dir.save(); }), QStringLiteral("Должно быть указано название!"));
        // The refused save leaves the row editing so the card could still be corrected; cancel
        // ends that.
        EXPECT_TRUE(dir.editing());
        dir.cancel();
        EXPECT_FALSE(dir.editing());

        const QString full(255, QChar(u'я'));
        dir.startAdd();
        dir.setValue(QStringLiteral("LNAM"), full);
        dir.save();
        const int wide = dir.rows().asInteger(QStringLiteral("PRKEY"));
        dir.select(false, QString());
        ASSERT_TRUE(dir.rows().locate(QStringLiteral("PRKEY"), wide));
        dir.startEdit();
        // 255 letters plus the '?' mark make 256, over the column's width.
        EXPECT_EQ(refusal([&] { dir.hideOrRestore(true); }),
                  QStringLiteral("Запись нельзя скрыть: название с пометкой «?» длиннее 255 знаков"));
        dir.cancel();
        const QString shown = QStringLiteral("Альфа|") + full;
        // The refused hide left both added names stored unmarked.
        EXPECT_EQ(partners(), before.isEmpty() ? shown : before + QLatin1Char('|') + shown);

        // Hidden rows leave the list and come back under "Скрытые".
        dir.select(false, QStringLiteral("альф"));
        ASSERT_EQ(dir.rows().recordCount(), 1);
        dir.startEdit();
        dir.hideOrRestore(true);
        EXPECT_EQ(storedValue(ds, QStringLiteral("SELECT LNAM FROM PARTS WHERE PRKEY=:K"),
                              {{QStringLiteral("K"), alpha}})
                      .toString(),
                  QStringLiteral("?Альфа"));
        // The mask still matches, but the '?' mark keeps the row out of the list of shown
        // partners.
        dir.select(false, QStringLiteral("альф"));
        EXPECT_EQ(dir.rows().recordCount(), 0);
        dir.select(true, QString());
        ASSERT_TRUE(dir.rows().locate(QStringLiteral("PRKEY"), alpha));
        EXPECT_TRUE(dir.currentHidden());
        dir.startEdit();
        dir.hideOrRestore(false);
        // After the restore the list is selected again so alpha can be located among shown rows.
        dir.select(false, QString());

        // A partner in use: the store's refusal, the row back and current, nothing deleted.
        test::executeCommitted(
            ds.dbMain(), QStringLiteral("INSERT INTO PRICES (PRKEY, LSUPP, LNAM) VALUES (1, :K, 'Товар')"),
            {{QStringLiteral("K"), alpha}});
        // The PRICES row refers to alpha through LSUPP, which makes the store refuse the removal.
        ASSERT_TRUE(dir.rows().locate(QStringLiteral("PRKEY"), alpha));
        dir.startEdit();
        const QString inUse = refusal([&] { dir.removeCurrent(); });
        // Only part of the text is required, since the message passes through errorText.
        EXPECT_TRUE(inUse.contains(QStringLiteral("На фирму созданы прайс-листы или документы!")))
            << inUse.toStdString();
        // After the refusal alpha is still the current row.
        EXPECT_EQ(dir.rows().asInteger(QStringLiteral("PRKEY")), alpha);
        EXPECT_EQ(partners(), before.isEmpty() ? shown : before + QLatin1Char('|') + shown);
        dir.cancel();

        ASSERT_TRUE(dir.rows().locate(QStringLiteral("PRKEY"), wide));
        dir.startEdit();
        // wide has no PRICES row, so this removal goes through and is checked from outside.
        dir.removeCurrent();
        EXPECT_EQ(storedValue(ds, QStringLiteral("SELECT COUNT(*) FROM PARTS WHERE PRKEY=:K"),
                              {{QStringLiteral("K"), wide}})
                      .toInt(),
                  0);
    }
    // The disconnect comes after the block so the directory is gone first.
    ds.dbMain().disconnect();
}

} // namespace
