// The partners directory's rules without its screens: hiding and restoring names within the
// column, the name a new partner's card starts with, and a PARTS row checked before it is
// posted to a real store.
#include "TestSupport.h"
#include "db/Dataset.h"
#include "directories/Directories.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

using namespace kelbra;

namespace {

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
    for (const auto &c : cases) {
        QString result;
        try {
            result = hideOrRestoreName(c.name, c.hide, c.width);
        } catch (const UserError &e) {
            result = e.message();
        }
        EXPECT_EQ(result, c.result) << c.name.left(20).toStdString() << (c.hide ? " hidden" : " restored");
    }
}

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
        EXPECT_EQ(name.isValid(), c.name.isValid()) << c.proposed.toStdString();
        EXPECT_EQ(name.toString(), c.name.toString());
    }
}

TEST(DirectoryRules, APartnerRowIsCheckedBeforeItIsPosted) {
    test::TempHome home;
    test::ScriptedInteraction ui;
    StoreSession ds;
    const QString file = home.file(QStringLiteral("d.fdb"));
    createStoreDatabase(ds, file, ui);
    ds.connect(file);
    {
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
                parts.cancel();
            }
            EXPECT_EQ(refused, c.refused);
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

} // namespace
