// The partners lookup pop-up: narrowing, choice, cancel, and its place over the caller's field.
#include "DirectoryFixture.h"
#include "directories/LookupPopup.h"

#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTreeWidget>

using namespace kelbra;
using kelbra::test::click;
using kelbra::test::StoreFixture;
using kelbra::test::typeText;

namespace {

// Two plain partners, one hidden by '?' and one of type 2, so the list must drop the last two. The
// host holds two fields so focus can move away from the pop-up.
class LookupTest : public StoreFixture {
public:
    void SetUp() override {
        StoreFixture::SetUp();
        alpha = addPartner(QStringLiteral("Альфа"));
        beta = addPartner(QStringLiteral("Бета"));
        addPartner(QStringLiteral("?Тайная"));
        addPartner(QStringLiteral("Покупатель"), QString(), 2);
        host.resize(400, 300);
        field = new QLineEdit(&host);
        field->setGeometry(20, 20, 200, 24);
        other = new QLineEdit(&host);
        other->setGeometry(20, 80, 200, 24);
        // The host must be the active window before the pop-up opens and for focus to return to it
        // later.
        showActive(&host);
    }
    // Opens the pop-up over `field` at `top` (screen coordinates) and records the outcome.
    PartnerLookupPopup *open(const QString &filter, int top = 100) {
        // popup is a QPointer, so it turns null once the pop-up deletes itself, which the tests
        // wait for.
        auto *k = new PartnerLookupPopup(&host, ds);
        k->Typ = 1;
        k->onSelect = [this](LookupPopup &p) {
            auto &lp = static_cast<PartnerLookupPopup &>(p);
            outcome = QStringLiteral("select");
            // The key and name are taken from the current item when the choice is made.
            chosen = lp.getPrkey(lp.candidateList->currentItem());
            chosenName = lp.getName(lp.candidateList->currentItem());
        };
        k->onCalcel = [this](LookupPopup &) { outcome = QStringLiteral("cancel"); };
        // 200 and 24 are the caller's field's width and height: the last test finds the pop-up 200
        // wide and, opening upward, ending at top + 24.
        k->run(200, 24, 50, top, filter);
        popup = k;
        return k;
    }
    QStringList items() const {
        QStringList r;
        for (int i = 0; i < popup->candidateList->topLevelItemCount(); ++i)
            r << popup->candidateList->topLevelItem(i)->text(0);
        return r;
    }
    QString current() const { return popup->candidateList->currentItem()->text(0); }

    int alpha = 0, beta = 0;
    QWidget host;
    QLineEdit *field = nullptr, *other = nullptr;
    QPointer<PartnerLookupPopup> popup;
    QString outcome, chosenName;
    // -100 tells "never chosen" apart from the -1 that "Все фирмы" reports.
    int chosen = -100;
};

TEST_F(LookupTest, TypingNarrowsTheListAndEnterChooses) {
    open(QString());
    // Hidden partners and other types are never offered; the first partner is current.
    EXPECT_EQ(items(), (QStringList{"Все фирмы", "Альфа", "Бета"}));
    EXPECT_EQ(current(), QStringLiteral("Альфа"));
    // "ет" matches only "Бета"; "Все фирмы" stays in the list.
    typeText(popup->edtFilter, QStringLiteral("ет"));
    EXPECT_EQ(popup->CurrFilter, QStringLiteral("ет"));
    EXPECT_EQ(items(), (QStringList{"Все фирмы", "Бета"}));
    QTest::keyClick(popup->edtFilter, Qt::Key_Return);
    // The pop-up deletes itself some time after closing, so the test waits up to 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 10000)); // destroyed after closing
    EXPECT_EQ(outcome, QStringLiteral("select"));
    EXPECT_EQ(chosen, beta);
    EXPECT_EQ(chosenName, QStringLiteral("Бета"));
}

TEST_F(LookupTest, NoMatchLeavesAllFirmsWhichReportsMinusOne) {
    open(QStringLiteral("БЕ"));
    EXPECT_EQ(items(), (QStringList{"Все фирмы", "Бета"})); // upper-cased comparison
    typeText(popup->edtFilter, QStringLiteral("zzz"));
    EXPECT_EQ(items(), QStringList{"Все фирмы"});
    EXPECT_EQ(current(), QStringLiteral("Все фирмы"));
    QTest::keyClick(popup->edtFilter, Qt::Key_Return);
    EXPECT_EQ(outcome, QStringLiteral("select"));
    EXPECT_EQ(chosen, -1);
    EXPECT_EQ(chosenName, QStringLiteral("Все фирмы"));
}

TEST_F(LookupTest, ArrowsMoveTheListWhileTypingAndLeavingCancels) {
    open(QString());
    // The keys go to the filter field, yet they move the list's current item.
    QTest::keyClick(popup->edtFilter, Qt::Key_Down);
    EXPECT_EQ(current(), QStringLiteral("Бета"));
    QTest::keyClick(popup->edtFilter, Qt::Key_Up);
    // Two Ups from "Бета" pass "Альфа" and stop on "Все фирмы".
    QTest::keyClick(popup->edtFilter, Qt::Key_Up);
    EXPECT_EQ(current(), QStringLiteral("Все фирмы"));
    // Clicking elsewhere without Enter is a cancel.
    host.activateWindow();
    other->setFocus();
    // The window system reports the change of the active window in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !outcome.isEmpty(); }, 10000));
    EXPECT_EQ(outcome, QStringLiteral("cancel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 10000));

    open(QString());
    QTest::keyClick(popup->edtFilter, Qt::Key_Escape);
    EXPECT_EQ(outcome, QStringLiteral("cancel"));
}

TEST_F(LookupTest, AClickOnAnItemChooses) {
    open(QString());
    QTreeWidget *list = popup->candidateList;
    // Item 2 is "Бета": 0 is "Все фирмы" and 1 is "Альфа".
    const QRect r = list->visualItemRect(list->topLevelItem(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(outcome, QStringLiteral("select"));
    EXPECT_EQ(chosen, beta);
}

TEST_F(LookupTest, NearTheBottomTheListOpensUpwardOverTheField) {
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    open(QString(), 100);
    EXPECT_FALSE(popup->opensUpward());
    EXPECT_EQ(popup->geometry().top(), 100);
    EXPECT_LT(popup->pnlTop->y(), popup->pnlClient->y());
    QTest::keyClick(popup->edtFilter, Qt::Key_Escape);

    // Thirty pixels above the screen's bottom leave no room for the list below the field.
    const int top = screenHeight - 30;
    open(QString(), top);
    EXPECT_TRUE(popup->opensUpward());
    // The filter field ends where the caller's field ends; the list is above it.
    EXPECT_EQ(popup->geometry().top(), top + 24 - popup->height());
    EXPECT_GT(popup->pnlTop->y(), popup->pnlClient->y());
    EXPECT_EQ(popup->edtFilter->mapToGlobal(QPoint(0, 0)).y(), top);
    EXPECT_EQ(popup->width(), 200);
    QTest::keyClick(popup->edtFilter, Qt::Key_Escape);
}

} // namespace
