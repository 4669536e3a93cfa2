#pragma once
// A throw-away store for the benchmarks.
#include "db/Query.h"
#include "documents/Document.h"
#include "prices/PriceList.h"
#include "store/NewStore.h"
#include "store/StoreSession.h"
#include "util/Interaction.h"
#include "util/Workstation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>

namespace bench {

class Quiet : public kelbra::Interaction {
public:
    void message(const QString &, const QString &text, kelbra::MsgIcon) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    kelbra::MsgButton question(const QString &, const QString &, kelbra::MsgIcon, int,
                               kelbra::MsgButton d) override {
        return d;
    }
    bool inputString(const QString &, const QString &, QString &) override { return false; }
    QStringList chooseFiles(const QString &, const QString &, const QString &, bool) override { return {}; }
    bool chooseFolder(const QString &, QString &) override { return false; }
    int chooseItem(const QString &, const QString &, const QStringList &, int) override { return -1; }
};

// Resident memory in MB: "VmRSS" now or "VmHWM", the peak since the last resetPeak().
inline double memoryMb(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(key))
            return l.mid(int(std::strlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

inline double g_baseMb = 0;

inline void resetPeak() {
    malloc_trim(0); // freed heap goes back first, or a stage could reuse it unseen
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5"); // resets the peak resident size
    f.close();
    g_baseMb = memoryMb("VmRSS:");
}

// Inserts `rows` price rows with one prepared statement in one transaction, as the import
// does; `bind` sets parameters 0..10 (PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT,
// ZAKAZ, SKOD, KOL) for row r (from 1).
template <class Bind> void insertPrices(kelbra::db::Attachment &att, int rows, Bind bind) {
    kelbra::db::Transaction tr(att);
    kelbra::db::TransactionGuard g(tr);
    kelbra::db::Query ins(att, tr);
    ins.setParamCheck(false);
    ins.setSql(QStringLiteral(
        "INSERT INTO PRICES (PRKEY, PDAT, LSUPP, LNAM, EI, PRODUCER, CENA1, EXPDAT, ZAKAZ, SKOD, "
        "KOL) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int r = 1; r <= rows; ++r) {
        bind(ins, r);
        ins.execute();
    }
    g.commit();
}

inline QString newStore(const QTemporaryDir &dir, const QString &name = QStringLiteral("Bench")) {
    qputenv("KELBRA_HOME", dir.path().toLocal8Bit());
    kelbra::Workstation::setLocaleName(QStringLiteral("ru_RU"));
    QDir().mkpath(dir.filePath(QStringLiteral("Databases")));
    const QString path = dir.filePath(QStringLiteral("Databases/%1.fdb").arg(name));
    kelbra::StoreSession ds;
    Quiet ui;
    kelbra::createStoreDatabase(ds, path, ui);
    return path;
}

// A saved supplier order "1" to `partner` of `lines` lines named by `name(i)`, i from 1, with the
// benches' usual quantities and prices; returns its key.
inline int orderWithLines(kelbra::StoreSession &ds, int partner, int lines,
                          const std::function<QString(int)> &name) {
    using namespace kelbra;
    auto doc = Document::create(ds, DocKind::SupplierOrder);
    doc->setPartner(partner);
    doc->setNumber(QStringLiteral("1"));
    doc->save();
    const int order = doc->key();
    for (int i = 1; i <= lines; ++i)
        addDocumentLine(ds, order, name(i), QStringLiteral("Фармак"), Currency::fromInt(i % 50 + 1),
                        Currency::fromDouble(i * 0.37));
    return order;
}

} // namespace bench
