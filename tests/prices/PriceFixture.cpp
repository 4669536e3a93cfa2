/*
 * Gives the price tests a fresh store for each test. SetUp creates the database file through a
 * short-lived session, then opens the session the tests use; TearDown drops that session. exec and
 * scalar each run one statement with named parameters in a transaction of their own.
 */
#include "PriceFixture.h"

#include "db/Query.h"
#include "prices/PriceList.h"
#include "store/NewStore.h"
#include "util/Workstation.h"

#include <QDir>

namespace kelbra::test {

void PriceStore::SetUp() {
    Workstation::setLocaleName(QStringLiteral("ru_RU"));
    QDir().mkpath(home.file(QStringLiteral("Databases")));
    storePath = home.file(QStringLiteral("Databases/Kelbra1.fdb"));
    {
        // The creating session lives only in this block, so it is destroyed before the test's own
        // session connects to the same file.
        StoreSession creator;
        createStoreDatabase(creator, storePath, ui);
    }
    ds = std::make_unique<StoreSession>();
    ds->connect(storePath);
}

void PriceStore::TearDown() {
    ds.reset();
}

void PriceStore::exec(const QString &sql, const QVariantMap &params) {
    db::Transaction tr(ds->dbMain());
    db::TransactionGuard g(tr);
    db::Query q(ds->dbMain(), tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.execute();
    g.commit();
}

QVariant PriceStore::scalar(const QString &sql, const QVariantMap &params) {
    db::Transaction tr(ds->dbMain());
    db::Query q(ds->dbMain(), tr);
    q.setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    // A query with no rows gives a null QVariant rather than reading past the end, so count-style
    // callers get 0 from toInt().
    const QVariant v = q.eof() ? QVariant() : q.value(0);
    q.close();
    return v;
}

int PriceStore::addSupplier(const QString &name) {
    return addPartner(*ds, name);
}

Currency cur(const char *text) {
    QString t = QString::fromLatin1(text);
    // Swaps '.' for the workstation's decimal separator so the literal "112.95" parses under the
    // locale SetUp sets.
    t.replace(QLatin1Char('.'), Workstation::current().decimalSeparator());
    return *parseCurrency(t);
}

} // namespace kelbra::test
