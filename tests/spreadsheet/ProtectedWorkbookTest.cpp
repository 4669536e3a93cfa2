// Protected workbooks: the fixtures in data/encrypted come from LibreOffice or were checked by
// outside readers (see data/encrypted/generate.py); each holds the same three rows.
#include "SheetFixtures.h"
#include "TestSupport.h"

#include "spreadsheet/BuiltInSpreadsheet.h"
#include "spreadsheet/CompoundFile.h"
#include "spreadsheet/OfficeCrypto.h"
#include "spreadsheet/XlReaders.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using namespace kelbra;
using namespace kelbra::xl;
using namespace kelbra::test;

namespace {

const QString UserPassword = QStringLiteral("Пароль1");

QString encrypted(const QString &name) {
    return sheetFixture(QStringLiteral("encrypted/") + name);
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QString cellText(const WorkbookData &book, int row, int col) {
    const SheetData &sheet = *book.sheets.at(size_t(book.activeSheet));
    const CellData *c = sheet.cell(row, col);
    return c ? c->text : QString();
}

void expectPriceRows(const WorkbookData &book, const std::string &what) {
    EXPECT_EQ(cellText(book, 1, 2), QStringLiteral("Наименование")) << what;
    EXPECT_EQ(cellText(book, 2, 1), QStringLiteral("А-001")) << what;
    EXPECT_EQ(cellText(book, 2, 2), QStringLiteral("Болт М8 оцинкованный")) << what;
    EXPECT_EQ(cellText(book, 3, 2), QStringLiteral("Гайка М8")) << what;
}

// The message readWorkbook throws, empty when it reads the file.
QString readFailure(const QString &path, const QString &password = {}, bool *needsPassword = nullptr) {
    try {
        readWorkbook(path, password);
    } catch (const PasswordRequired &e) {
        if (needsPassword)
            *needsPassword = true;
        return e.message();
    } catch (const SpreadsheetError &e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(ProtectedWorkbook, ExcelsBuiltInPasswordOpensWithoutAsking) {
    for (const char *name : {"agile-default.xlsx", "standard-default.xlsx", "rc4-default.xls",
                             "cryptoapi-default.xls", "xor-default.xls"}) {
        const QString path = encrypted(QString::fromLatin1(name));
        EXPECT_EQ(workbookKind(path), QString::fromLatin1(name).endsWith(QLatin1String(".xls"))
                                          ? WorkbookKind::Xls
                                          : WorkbookKind::EncryptedXlsx)
            << name;
        EXPECT_NO_THROW(checkFileForOffice(path)) << name;
        expectPriceRows(*readWorkbook(path), name);
    }
}

TEST(ProtectedWorkbook, AnotherPasswordIsAskedForAndOnlyTheRightOneOpens) {
    for (const char *name : {"agile-password.xlsx", "rc4-password.xls"}) {
        const QString file = encrypted(QString::fromLatin1(name));
        for (const QString &tried : {QString(), QStringLiteral("пароль1"), defaultWorkbookPassword()}) {
            bool needsPassword = false;
            EXPECT_EQ(readFailure(file, tried, &needsPassword),
                      QStringLiteral("Файл защищён паролем: ") + QString::fromLatin1(name))
                << name << " " << tried.toStdString();
            EXPECT_TRUE(needsPassword) << name << " " << tried.toStdString();
        }
        expectPriceRows(*readWorkbook(file, UserPassword), name);
    }
    const QString path = encrypted(QStringLiteral("agile-password.xlsx"));
    const QString asked = QStringLiteral("Файл защищён паролем: agile-password.xlsx");

    // The engine's open says so too, and takes the password given for that file only.
    std::unique_ptr<BuiltInSpreadsheet> excel;
    ASSERT_TRUE(BuiltInSpreadsheet::createAndConnect(nullptr, excel));
    EXPECT_FALSE(excel->openDocument(path));
    EXPECT_TRUE(excel->OpenNeedsPassword);
    EXPECT_EQ(excel->OpenError, asked);
    excel->setFilePassword(encrypted(QStringLiteral("agile-default.xlsx")), UserPassword);
    EXPECT_FALSE(excel->openDocument(path));
    excel->setFilePassword(path, UserPassword);
    ASSERT_TRUE(excel->openDocument(path)) << excel->OpenError.toStdString();
    EXPECT_FALSE(excel->OpenNeedsPassword);
    EXPECT_EQ(excel->Sheet.cells(2, 2).Text(), QStringLiteral("Болт М8 оцинкованный"));
    // An encrypted package is never streamed from the file: it is opened as a document.
    EXPECT_EQ(excel->streamFirstSheet(path, false), nullptr);
}

// A damaged or crafted encryption is a Russian message naming the file, never a crash, a hang
// or an allocation the file asks for.
TEST(ProtectedWorkbook, DamagedEncryptionIsReportedAsDamage) {
    TempHome home;
    const QByteArray agile = fileBytes(encrypted(QStringLiteral("agile-default.xlsx")));
    const QByteArray standard = fileBytes(encrypted(QStringLiteral("standard-default.xlsx")));
    struct Case {
        const char *what;
        QByteArray file;
        QByteArray from, to; // replaced in the file, same length
        const char *message;
    };
    const Case cases[] = {
        {"spin count not a number", agile, "spinCount=\"100000\"", "spinCount=\"1x0000\"",
         "описание шифрования книги повреждено"},
        {"a cipher other than AES", agile, "cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"DES\"",
         "книга зашифрована неизвестным способом (DES, ChainingModeCBC)"},
        {"salt size that does not match the salt", agile, "saltSize=\"16\"", "saltSize=\"17\"",
         "описание шифрования книги повреждено"},
        {"descriptor ends in a wrong tag", agile, "</encryption>", "</encryptiom>",
         "описание шифрования книги повреждено"},
        {"standard header with an unknown algorithm", standard, QByteArray::fromHex("0e660000"),
         QByteArray::fromHex("01680000"), "книга зашифрована неизвестным способом"},
    };
    for (const Case &c : cases) {
        QByteArray bytes = c.file;
        const qsizetype at = bytes.indexOf(c.from);
        ASSERT_GE(at, 0) << c.what;
        ASSERT_EQ(c.from.size(), c.to.size()) << c.what;
        bytes.replace(at, c.from.size(), c.to);
        const QString path = home.file(QStringLiteral("damaged.xlsx"));
        writeFile(path, bytes);
        EXPECT_EQ(readFailure(path),
                  QStringLiteral("Файл повреждён: damaged.xlsx: ") + QString::fromUtf8(c.message))
            << c.what;
    }

    // The package itself: a declared size beyond what is stored, or beyond the engine's limits.
    const QByteArray info = compoundFileStream(agile, QStringLiteral("EncryptionInfo"));
    QByteArray package = compoundFileStream(agile, QStringLiteral("EncryptedPackage"));
    ASSERT_FALSE(package.isEmpty());
    EXPECT_FALSE(decryptOoxmlPackage(info, package, {}).isEmpty());
    for (const auto &[size, message] : {std::pair{quint64(package.size()), "зашифрованная книга обрезана"},
                                        std::pair{quint64(1) << 40, "зашифрованная книга больше 256 МБ"}}) {
        QByteArray cut = package;
        qToLittleEndian(size, cut.data());
        try {
            decryptOoxmlPackage(info, cut, {});
            ADD_FAILURE() << message;
        } catch (const SpreadsheetError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(message));
        }
    }
    // Descriptors that are refused before their spin count is run or their XML expanded.
    auto changed = [&](const char *from, const char *to) {
        QByteArray b = info;
        return b.replace(from, to);
    };
    for (const QByteArray &bad :
         {changed("spinCount=\"100000\"", "spinCount=\"10000001\""),
          changed("<encryption ", "<!DOCTYPE e [<!ENTITY a \"aaaa\">]><encryption "), info.left(6)}) {
        try {
            decryptOoxmlPackage(bad, package, {});
            ADD_FAILURE() << bad.toStdString();
        } catch (const SpreadsheetError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("описание шифрования книги повреждено"));
        }
    }
}

// --- .xls: the records of the workbook stream after FILEPASS ---

namespace {

struct BiffRecord {
    quint16 type;
    qsizetype offset; // of the body in the stream
    quint16 size;
};

std::vector<BiffRecord> biffRecords(const QByteArray &stream) {
    std::vector<BiffRecord> out;
    for (qsizetype pos = 0; pos + 4 <= stream.size();) {
        const quint16 type = qFromLittleEndian<quint16>(stream.constData() + pos);
        const quint16 size = qFromLittleEndian<quint16>(stream.constData() + pos + 2);
        out.push_back({type, pos + 4, size});
        pos += 4 + size;
    }
    return out;
}

QByteArray workbookStream(const QString &name) {
    return compoundFileStream(fileBytes(encrypted(name)), QStringLiteral("Workbook"));
}

QByteArray filepassBody(const QByteArray &stream) {
    for (const BiffRecord &r : biffRecords(stream))
        if (r.type == 0x002F)
            return stream.mid(r.offset, r.size);
    return {};
}

// The stream with every record Excel encrypts decrypted, in the order given (the records are
// independent of each other: a reader may skip any of them).
QByteArray decryptedStream(QByteArray stream, BiffDecryptor &d, bool backwards = false) {
    static const std::set<quint16> clear = {0x0809, 0x002F, 0x0194, 0x0195, 0x00E1, 0x0196, 0x0138};
    std::vector<BiffRecord> records = biffRecords(stream);
    if (backwards)
        std::reverse(records.begin(), records.end());
    for (const BiffRecord &r : records) {
        if (clear.count(r.type))
            continue;
        const QByteArray plyPos = stream.mid(r.offset, 4);
        d.decrypt(r.type, r.offset, stream.data() + r.offset, r.size);
        if (r.type == 0x0085) // BOUNDSHEET keeps its stream position in the clear
            stream.replace(r.offset, 4, plyPos);
    }
    return stream;
}

QByteArray utf16(const QString &s) {
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

} // namespace

TEST(ProtectedWorkbook, BiffRecordsDecryptByTheirStreamPosition) {
    const QByteArray text = utf16(QStringLiteral("Болт М8 оцинкованный"));
    struct Case {
        const char *file;
        QString password;
    };
    const Case cases[] = {
        {"rc4-default.xls", {}},            // RC4 with MD5, written by LibreOffice
        {"rc4-password.xls", UserPassword}, // the same with the user's password
        {"cryptoapi-default.xls", {}},      // RC4 through CryptoAPI
        {"xor-default.xls", {}},            // XOR obfuscation
    };
    for (const Case &c : cases) {
        const QByteArray stream = workbookStream(QString::fromLatin1(c.file));
        const QByteArray filepass = filepassBody(stream);
        ASSERT_FALSE(filepass.isEmpty()) << c.file;
        ASSERT_FALSE(stream.contains(text)) << c.file;
        auto d = biffDecryptor(filepass, 8, c.password);
        ASSERT_TRUE(d) << c.file;
        const QByteArray plain = decryptedStream(stream, *d);
        EXPECT_TRUE(plain.contains(text)) << c.file;
        // The last record is EOF, and every record's text is found however the records come.
        EXPECT_EQ(biffRecords(plain).back().type, 0x000A) << c.file;
        auto fresh = biffDecryptor(filepass, 8, c.password);
        EXPECT_EQ(decryptedStream(stream, *fresh, true), plain) << c.file;
    }
}

TEST(ProtectedWorkbook, BiffPasswordsAreVerified) {
    const QByteArray rc4 = filepassBody(workbookStream(QStringLiteral("rc4-password.xls")));
    EXPECT_EQ(biffDecryptor(rc4, 8, {}), nullptr);
    EXPECT_EQ(biffDecryptor(rc4, 8, QStringLiteral("Пароль2")), nullptr);
    EXPECT_NE(biffDecryptor(rc4, 8, UserPassword), nullptr);
    for (const char *file : {"cryptoapi-default.xls", "xor-default.xls"})
        EXPECT_EQ(biffDecryptor(filepassBody(workbookStream(QString::fromLatin1(file))), 8, UserPassword),
                  nullptr)
            << file;

    // BIFF5 stores only XOR's key and verifier: the same decryptor as BIFF8's XOR record.
    const QByteArray stream = workbookStream(QStringLiteral("xor-default.xls"));
    const QByteArray xorBody = filepassBody(stream);
    auto biff5 = biffDecryptor(xorBody.mid(2), 5, {});
    auto biff8 = biffDecryptor(xorBody, 8, {});
    ASSERT_TRUE(biff5 && biff8);
    EXPECT_EQ(decryptedStream(stream, *biff5), decryptedStream(stream, *biff8));

    // FILEPASS records that cannot be read: cut, or of a method unknown here.
    for (const QByteArray &body :
         {rc4.left(20), QByteArray::fromHex("0200"), QByteArray::fromHex("01000300"), QByteArray()})
        EXPECT_THROW(biffDecryptor(body, 8, {}), SpreadsheetError) << body.toHex().constData();
}
