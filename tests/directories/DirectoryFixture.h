#pragma once
// A fresh store per test, a recording Interaction and the helpers the directory screens'
// widget tests share: rows put in and read back with SQL, toolbar commands clicked.
#include "TestSupport.h"
#include "db/Query.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "util/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

#include "WidgetTests.h"

namespace kelbra::test {

class StoreFixture : public ::testing::Test {
public:
    // The application exists before any widget a derived fixture holds as a member.
    StoreFixture() { widgetApp("directories_tests"); }
    void SetUp() override {
        path = home.file(QStringLiteral("Kelbra1.fdb"));
        createStoreDatabase(ds, path, ui);
        ds.connect(path);
        ds.UserID = 0;
    }
    void TearDown() override { ds.dbMain().disconnect(); }

    void exec(const QString &sql, const QVariantMap &params = {}) {
        test::executeCommitted(ds.dbMain(), sql, params);
    }
    QVariant scalar(const QString &sql, const QVariantMap &params = {}) {
        db::Transaction nqTr(ds.dbMain());
        db::Query nq(ds.dbMain(), nqTr);
        nq.setSql(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            nq.setParam(it.key(), it.value());
        nq.open();
        return nq.eof() ? QVariant() : nq.value(0);
    }
    int addPartner(const QString &name, const QString &city = QString(), int typ = 1) {
        const int key = ds.generatePRKEY(QStringLiteral("PARTS"));
        exec(QStringLiteral("INSERT INTO PARTS (PRKEY, LNAM, CITY, TYP) VALUES (:K, :N, :C, :T)"),
             {{QStringLiteral("K"), key},
              {QStringLiteral("N"), name},
              {QStringLiteral("C"), city},
              {QStringLiteral("T"), typ}});
        return key;
    }
    QString partnerName(int key) {
        return scalar(QStringLiteral("SELECT LNAM FROM PARTS WHERE PRKEY=:K"), {{QStringLiteral("K"), key}})
            .toString();
    }
    int count(const QString &table) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
    }

    // Texts of one grid column, top to bottom.
    static QStringList column(DataGrid &grid, int col = 0) {
        QStringList r;
        for (int i = 0; i < grid.model()->rowCount(); ++i)
            r << grid.model()->index(i, col).data().toString();
        return r;
    }
    // Runs `drive` on the next modal window once it is up.
    static void onModal(std::function<void(QWidget *)> drive) {
        auto *t = new QTimer;
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [t, drive] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                t->stop();
                t->deleteLater();
                drive(w);
            }
        });
        t->start();
    }
    static void showActive(QWidget *w) {
        w->resize(w->size().expandedTo(QSize(1000, 700)));
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }

    TempHome home;
    QString path;
    StoreSession ds;
    ScriptedInteraction ui;
};

} // namespace kelbra::test
