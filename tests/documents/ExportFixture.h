#pragma once
// A store with an owner card, a supplier and a customer, documents made the way the editors
// and the imports make them, and the request file the import tests read.
#include "PriceFixture.h"
#include "SheetReadBack.h"

#include "documents/Document.h"

#include <QDate>
#include <QStringList>

namespace kelbra::test {

struct LineSpec {
    const char *name, *producer, *kol, *cena;
    const char *code = "", *unit = "", *expiry = "", *pcena = nullptr;
};

class ExportStore : public PriceStore {
protected:
    void SetUp() override;
    // A saved document of the kind for `partner`, number "7/1", dated 05.03.2026, with the
    // comment "срочно" and the lines.
    int makeDocument(DocKind kind, int partner, const std::vector<LineSpec> &lines,
                     const QString &number = QStringLiteral("7-1"));
    void setOption(const QString &key, const QString &value);
    // All order columns off but those named (option captions).
    void orderColumnsOnly(const QStringList &captions);
    int prn(int key);
    int lineCount(int key);

    int supplier = 0, customer = 0;
    QString ownerLineText; // what the owner card above reads as
};

// The request file the import reads: a title row, six rows of goods and returns, 100 empty rows,
// one more product. Written as .xlsx by the built-in engine.
QString writeRequestFile(const QString &path);

} // namespace kelbra::test
