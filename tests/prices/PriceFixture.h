#pragma once
// A fresh embedded store with suppliers, and spreadsheet files written by the built-in engine.
#include "TestSupport.h"
#include "store/StoreSession.h"
#include "util/Currency.h"

#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace kelbra::test {

class PriceStore : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs a statement in a transaction of its own.
    void exec(const QString &sql, const QVariantMap &params = {});
    QVariant scalar(const QString &sql, const QVariantMap &params = {});
    int addSupplier(const QString &name);

    TempHome home;
    QString storePath;
    std::unique_ptr<StoreSession> ds;
    ScriptedInteraction ui;
};

Currency cur(const char *text); // "112.95" -> Currency

} // namespace kelbra::test
