#pragma once
// A throw-away store for the benchmarks.
#include "store/DataStore.h"
#include "store/NewStore.h"
#include "util/Interaction.h"
#include "util/Workstation.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace bench {

class Quiet : public kelbra::Interaction {
public:
    void message(const QString &, const QString &text, kelbra::MsgIcon) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    kelbra::MsgButton question(const QString &, const QString &, kelbra::MsgIcon, int, kelbra::MsgButton d) override {
        return d;
    }
    bool inputString(const QString &, const QString &, QString &) override { return false; }
    QStringList chooseFiles(const QString &, const QString &, const QString &, bool) override { return {}; }
    bool chooseFolder(const QString &, QString &) override { return false; }
    int chooseItem(const QString &, const QString &, const QStringList &, int) override { return -1; }
};

inline QString newStore(const QTemporaryDir &dir) {
    qputenv("KELBRA_HOME", dir.path().toLocal8Bit());
    kelbra::Workstation::setLocaleName(QStringLiteral("ru_RU"));
    QDir().mkpath(dir.filePath(QStringLiteral("Databases")));
    const QString path = dir.filePath(QStringLiteral("Databases/Bench.fdb"));
    kelbra::TdtmdlDataStoreProto ds;
    Quiet ui;
    kelbra::CreateStoreDatabase(ds, path, ui);
    return path;
}

} // namespace bench
