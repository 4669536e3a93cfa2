#pragma once
// Protected Office files. Excel stores a workbook that is only "read-only recommended" or
// write-protected encrypted with its built-in password, and opens it without asking; any other
// password is the user's, asked for each time and never kept.
#include "spreadsheet/SpreadsheetError.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace kelbra::xl {

// The file is encrypted with a password other than the one tried. The message is
// "Файл защищён паролем: <файл>"; screens catch this kind to offer a password field.
class PasswordRequired : public SpreadsheetError {
public:
    explicit PasswordRequired(const QString &path);
};

// Excel's built-in password, tried when the user gave none.
QString defaultWorkbookPassword();

// Decrypts the record bodies of a BIFF stream after its FILEPASS record.
class BiffDecryptor {
public:
    virtual ~BiffDecryptor() = default;
    // `data` is the body of one physical record (CONTINUE parts separately) of type
    // `recordType`, whose first byte is at `streamOffset` in the workbook stream (after the
    // four header bytes). The caller leaves out the records Excel never encrypts and restores
    // the parts of a record Excel leaves in the clear (BOUNDSHEET's stream position).
    virtual void decrypt(quint16 recordType, qint64 streamOffset, char *data, qsizetype len) = 0;
};

// The decryptor for a FILEPASS record body of BIFF version `biffVersion` (5 for BIFF5/7, 8);
// nullptr when `password` (the built-in one when empty) does not fit. Throws SpreadsheetError
// for a FILEPASS that cannot be read or uses a method unknown here.
std::unique_ptr<BiffDecryptor> biffDecryptor(const QByteArray &filepassBody, int biffVersion,
                                             const QString &password);

// An encrypted .xlsx is an OLE compound file with the streams "EncryptionInfo" and
// "EncryptedPackage". Gives the zip package; empty when `password` (the built-in one when
// empty) does not fit. Throws SpreadsheetError for an encryption it cannot read.
QByteArray decryptOoxmlPackage(const QByteArray &encryptionInfo, const QByteArray &encryptedPackage,
                               const QString &password);

} // namespace kelbra::xl
