// The column mapping as a supplier's parameter string stores it: designators, name mappings,
// the discount, and the number cleaning of price cells.
#include "FuzzSupport.h"
#include "prices/PriceImport.h"
#include "util/Errors.h"
#include "util/Workstation.h"

namespace {
class EchoSheet : public kelbra::PriceSheet {
public:
    QString cellText(int row, int col) override { return QString::number(row * 100 + col); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool locale = (kelbra::Workstation::setLocaleName(QStringLiteral("ru_RU")), true);
    (void)locale;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Fields separated by line feeds fill the grid of one page, then the discount.
    const QStringList fields = text.split(QLatin1Char('\n'));
    kelbra::ImportMapping m;
    for (int r = 1; r <= kelbra::MappingRowCount; ++r)
        m.setCell(1, r, fields.value(r - 1));
    m.DiscountPercent = fields.value(kelbra::MappingRowCount);
    m.setPageCount(kelbra::pageCountFromText(fields.value(kelbra::MappingRowCount + 1)));
    try {
        kelbra::checkMapping(m);
        EchoSheet sheet;
        (void)kelbra::composeName(m.Cell(1, kelbra::mrName), sheet, 1);
    } catch (const kelbra::KelbraError &) {
    }
    for (const QString &f : fields) {
        (void)kelbra::columnNumber(f);
        (void)kelbra::cleanNumberValue(f);
        (void)kelbra::isNegativeNumberText(f);
    }
    return 0;
}
