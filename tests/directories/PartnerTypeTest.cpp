// The partner type (поставщик / покупатель / оба): which pick lists offer whom, and the cards
// that set and show it, against a real store.
#include "DirectoryFixture.h"
#include "directories/CardDialog.h"
#include "directories/DirectoryTable.h"
#include "directories/PartnersPane.h"
#include "documents/DocumentPartners.h"
#include "store/StoredKeys.h"
#include "util/ParamString.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace kelbra;
using kelbra::test::click;
using kelbra::test::StoreFixture;

namespace {

const QChar kEnd(1); // the parameter string's entry terminator

class PartnerTypeTest : public StoreFixture {
public:
    int addWithParams(const QString &name, const QString &etc) {
        const int key = addPartner(name);
        if (!etc.isNull())
            exec(QStringLiteral("UPDATE PARTS SET ETC=:E WHERE PRKEY=:K"),
                 {{QStringLiteral("E"), etc}, {QStringLiteral("K"), key}});
        return key;
    }
    QString etc(int key) {
        return scalar(QStringLiteral("SELECT ETC FROM PARTS WHERE PRKEY=:K"), {{QStringLiteral("K"), key}})
            .toString();
    }
    static QStringList namesOf(const QVector<LookupCandidate> &list) {
        QStringList r;
        for (const LookupCandidate &c : list)
            r << c.name;
        return r;
    }
    QStringList directoryNames(PartnerRole role) {
        PartnerDirectory dir(ds);
        dir.setRole(role);
        dir.select(false, QString());
        QStringList r;
        db::Dataset &rows = dir.rows();
        for (rows.first(); !rows.eof(); rows.next())
            r << rows.asString(QStringLiteral("LNAM"));
        return r;
    }
};

// Every list against every type. The type may stand anywhere in the string, and an entry whose
// name merely ends in the key ("NOTEPTYPE") or holds an unknown word is no type: such partners,
// like old ones without a type, count as "оба" and stay in every list.
TEST_F(PartnerTypeTest, PickListsOfferThePartnersOfTheirRole) {
    addWithParams(QStringLiteral("А старый"), QString());
    addWithParams(QStringLiteral("Б поставщик"), QStringLiteral("PTYPE=SUPPLIER") + kEnd);
    addWithParams(QStringLiteral("В покупатель"),
                  QStringLiteral("INN=7701234567") + kEnd + QStringLiteral("PTYPE=BUYER") + kEnd);
    addWithParams(QStringLiteral("Г оба"), QStringLiteral("PTYPE=BOTH") + kEnd);
    addWithParams(QStringLiteral("Д ловушка"),
                  QStringLiteral("NOTEPTYPE=BUYER") + kEnd + QStringLiteral("X=PTYPE=SUPPLIER") + kEnd);
    addWithParams(QStringLiteral("Е неизвестный"), QStringLiteral("PTYPE=VENDOR") + kEnd);
    addWithParams(QStringLiteral("?Ж скрытый"), QStringLiteral("PTYPE=BUYER") + kEnd);

    const QStringList forSuppliers{"А старый", "Б поставщик", "Г оба", "Д ловушка", "Е неизвестный"};
    const QStringList forBuyers{"А старый", "В покупатель", "Г оба", "Д ловушка", "Е неизвестный"};
    const struct {
        const char *list;
        QStringList got, expected;
    } cases[] = {
        {"supplier filter", namesOf(loadPartnerCandidates(ds, 1, PartnerRole::Supplier)), forSuppliers},
        {"customer filter", namesOf(loadPartnerCandidates(ds, 1, PartnerRole::Buyer)), forBuyers},
        {"request's customers (no owner)", namesOf(loadDocumentPartners(ds)), forBuyers},
        {"price import's supplier", directoryNames(PartnerRole::Supplier), forSuppliers},
        {"request import's customer", directoryNames(PartnerRole::Buyer), forBuyers},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got.join(u'|').toStdString(), c.expected.join(u'|').toStdString()) << c.list;
}

// The partners screen's card shows the stored type (none: "оба"), and a choice made while
// correcting is stored with the other entries kept; the owner's card has no type.
TEST_F(PartnerTypeTest, PartnersCardShowsAndSetsTheType) {
    const int old = addWithParams(QStringLiteral("Старый"), QStringLiteral("INN=7701234567") + kEnd);
    addWithParams(QStringLiteral("Покупатель"), QStringLiteral("PTYPE=BUYER") + kEnd);
    PartnersPane pane(nullptr, ds, ui);
    pane.run(std::make_unique<PaneInfo>());
    showActive(&pane);
    auto open = [&](int row) {
        pane.dbgrdBrowse->setFocus();
        pane.dbgrdBrowse->setCurrentIndex(pane.model->index(row, 0));
        click(pane.btnOpen);
        EXPECT_TRUE(pane.cardShown());
    };
    ASSERT_EQ(column(*pane.dbgrdBrowse), (QStringList{"Покупатель", "Старый"}));
    open(0);
    EXPECT_EQ(pane.cmbType->currentText(), QStringLiteral("покупатель"));
    click(pane.btnEditCancel);
    open(1);
    EXPECT_EQ(pane.cmbType->currentText(), QStringLiteral("оба"));
    EXPECT_FALSE(pane.cmbType->isEnabled()); // viewing, not correcting

    click(pane.btnEdit);
    pane.cmbType->setFocus();
    QTest::keyClick(pane.cmbType, Qt::Key_Up); // оба -> покупатель
    QTest::keyClick(pane.cmbType, Qt::Key_Up); // -> поставщик
    EXPECT_EQ(pane.cmbType->currentText(), QStringLiteral("поставщик"));
    click(pane.btnEditOK);
    EXPECT_EQ(getParamValue(etc(old), key::PartnerType), QStringLiteral("SUPPLIER"));
    EXPECT_EQ(getParamValue(etc(old), key::PartnerInn), QStringLiteral("7701234567"));
    EXPECT_EQ(namesOf(loadDocumentPartners(ds)), QStringList{"Покупатель"});

    // Cancelling a correction stores nothing.
    open(1);
    click(pane.btnEdit);
    pane.cmbType->setFocus();
    QTest::keyClick(pane.cmbType, Qt::Key_Down);
    click(pane.btnEditCancel);
    EXPECT_EQ(getParamValue(etc(old), key::PartnerType), QStringLiteral("SUPPLIER"));
}

// The card a new partner gets where it was looked up starts on "оба" and stores the choice.
TEST_F(PartnerTypeTest, NewPartnerCardStoresTheChosenType) {
    int key = -1;
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<PartnerCardDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->cmbType->currentText(), QStringLiteral("оба"));
        dlg->cmbType->setFocus();
        QTest::keyClick(dlg->cmbType, Qt::Key_Up);
        QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(insertPartner(nullptr, ds, ui, QStringLiteral("Новый"), key));
    EXPECT_EQ(getParamValue(etc(key), key::PartnerType), QStringLiteral("BUYER"));
    EXPECT_EQ(namesOf(loadPartnerCandidates(ds, 1, PartnerRole::Supplier)), QStringList{});

    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<OwnerCardDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->cmbType->isVisibleTo(dlg));
        QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(openOwnerCard(nullptr, ds, ui, 0));
    EXPECT_EQ(getParamValue(etc(0), key::PartnerType), QString());
}

// The card's words and the stored values, and the words the command line accepts.
TEST(PartnerKindTest, WordsAndStoredValues) {
    for (PartnerKind k : {PartnerKind::Supplier, PartnerKind::Buyer, PartnerKind::Both}) {
        EXPECT_EQ(partnerKindFromParams(setPartnerKindParam(QStringLiteral("A=1") + kEnd, k)), k);
        EXPECT_EQ(partnerKindFromText(QStringLiteral(" ") + partnerKindText(k).toUpper()), k);
    }
    EXPECT_EQ(partnerKindFromText(QStringLiteral("клиент")), std::nullopt);
    EXPECT_EQ(partnerKindFromText(QString()), std::nullopt);
}

} // namespace
