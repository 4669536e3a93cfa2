#pragma once
// Private to the Calc driver's sources: the UNO headers (generated into the build tree by
// cppumaker) and the conversions between UNO and Qt types. Nothing outside src/spreadsheet
// includes this, so the rest of the program never sees UNO.
#include "spreadsheet/SpreadsheetError.h"

#include <QString>
#include <QVariant>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

#include <memory>

namespace kelbra::calc {

namespace css = ::com::sun::star;

inline QString toQ(const rtl::OUString &s) {
    return QString(reinterpret_cast<const QChar *>(s.getStr()), qsizetype(s.getLength()));
}
inline rtl::OUString toU(const QString &s) {
    return rtl::OUString(reinterpret_cast<const sal_Unicode *>(s.utf16()), sal_Int32(s.size()));
}

css::uno::Any toAny(const QVariant &v);

// Turns a UNO exception into the program's error, keeping the office's own message.
[[noreturn]] void raise(const css::uno::Exception &e, const QString &context);
[[noreturn]] void raise(const QString &message);

// The live link to an office: the remote component context and its service manager.
struct Connection {
    css::uno::Reference<css::uno::XComponentContext> context;
    css::uno::Reference<css::lang::XMultiComponentFactory> serviceManager;
};

// The shared connection of this process (CalcOffice.cpp); throws SpreadsheetError when no
// office can be reached or started.
std::shared_ptr<Connection> officeConnection();

} // namespace kelbra::calc
