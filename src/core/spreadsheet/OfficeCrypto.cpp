// The encryption of Office files, read per the published file formats: BIFF's FILEPASS methods
// (XOR obfuscation, RC4 with MD5, RC4 through CryptoAPI) and the two password encryptions of an
// OOXML package (standard: AES-ECB with a SHA-1 key; agile: an XML descriptor, AES-CBC in
// segments). The ciphers and hashes are OpenSSL's; everything read from the file is bounded
// before it decides a size, a loop or an allocation.
#include "spreadsheet/OfficeCrypto.h"

#include "spreadsheet/InputLimits.h"

#include <QFileInfo>
#include <QXmlStreamReader>
#include <QtEndian>
#include <array>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <optional>

namespace kelbra::xl {

// Only the file name goes into the message, so the directory part of `path` never shows up in the
// error text.
PasswordRequired::PasswordRequired(const QString &path)
    : SpreadsheetError(QStringLiteral("Файл защищён паролем: %1").arg(QFileInfo(path).fileName())) {}

// Both public entry points use this workbook password whenever the caller passes an empty one,
// through effectivePassword.
QString defaultWorkbookPassword() {
    return QStringLiteral("VelvetSweatshop");
}

namespace {

// Every failure in this file ends up here as a SpreadsheetError that carries `what` as its
// message.
[[noreturn]] void unreadable(const QString &what) {
    throw SpreadsheetError(what);
}

[[noreturn]] void damagedDescription() {
    unreadable(QStringLiteral("описание шифрования книги повреждено"));
}

// Reads a little-endian 16-bit value. The bounds check comes before any indexing, so a short or
// negative offset throws instead of reading past the buffer.
quint16 u16(const QByteArray &b, qsizetype at) {
    if (at < 0 || at + 2 > b.size())
        damagedDescription();
    return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

// Built from two checked u16 reads. The check here already rejects a value that is only partly
// inside the buffer, for example at = size - 3.
quint32 u32(const QByteArray &b, qsizetype at) {
    if (at < 0 || at + 4 > b.size())
        damagedDescription();
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}

// This is the only way the parsers copy a run of bytes out of a descriptor. A negative length or
// an end past the buffer throws.
QByteArray bytesAt(const QByteArray &b, qsizetype at, qsizetype n) {
    if (at < 0 || n < 0 || at + n > b.size())
        damagedDescription();
    return b.mid(at, n);
}

// Block numbers and round counters are hashed in this 4-byte little-endian form.
QByteArray le32(quint32 v) {
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

// Writes each UTF-16 code unit low byte first. A surrogate pair becomes its two units as they are,
// with no normalisation, so "ab" becomes 61 00 62 00.
QByteArray utf16le(const QString &s) {
    QByteArray b;
    b.reserve(s.size() * 2);
    for (const QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

QString effectivePassword(const QString &password) {
    return password.isEmpty() ? defaultWorkbookPassword() : password;
}

// --- hashes ---

struct MdCtx {
    // Allocation failure is reported as std::bad_alloc. Copying is deleted so that each context is
    // freed exactly once.
    MdCtx() : p(EVP_MD_CTX_new()) {
        if (!p)
            throw std::bad_alloc();
    }
    ~MdCtx() { EVP_MD_CTX_free(p); }
    MdCtx(const MdCtx &) = delete;
    MdCtx &operator=(const MdCtx &) = delete;
    EVP_MD_CTX *p;
};

// Hashes the parts one after another as if they were concatenated. The output is as long as the
// digest: 16 bytes for MD5, 20 for SHA-1, 64 for SHA-512.
QByteArray hash(const EVP_MD *md, std::initializer_list<QByteArrayView> parts) {
    MdCtx ctx;
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned n = 0;
    bool ok = EVP_DigestInit_ex2(ctx.p, md, nullptr) == 1;
    for (QByteArrayView part : parts)
        ok = ok && EVP_DigestUpdate(ctx.p, part.data(), size_t(part.size())) == 1;
    // `ok` short-circuits, so after the first failing step no later OpenSSL call runs, and the
    // error is thrown once at the end.
    ok = ok && EVP_DigestFinal_ex(ctx.p, reinterpret_cast<unsigned char *>(out.data()), &n) == 1;
    if (!ok)
        unreadable(QStringLiteral("хеш-функция OpenSSL не сработала"));
    return out;
}

// H(salt + password), then `spins` rounds of H(round + previous), as both OOXML encryptions
// stretch a password.
QByteArray stretchedHash(const EVP_MD *md, const QByteArray &salt, const QString &password, quint32 spins) {
    QByteArray h = hash(md, {salt, utf16le(password)});
    // One context is reused for all rounds. EVP_DigestInit_ex2 resets it on each pass, so no state
    // carries over between rounds.
    MdCtx ctx;
    unsigned n = 0;
    for (quint32 i = 0; i < spins; ++i) {
        unsigned char round[4];
        qToLittleEndian(i, round);
        // Each round hashes the 4-byte round number and then the previous digest, writing the
        // result back into `h`. This is possible because the old value is consumed by the update
        // before the final writes the new one. With spins = 0, the result is just H(salt +
        // password).
        if (EVP_DigestInit_ex2(ctx.p, md, nullptr) != 1 || EVP_DigestUpdate(ctx.p, round, 4) != 1 ||
            EVP_DigestUpdate(ctx.p, h.constData(), size_t(h.size())) != 1 ||
            EVP_DigestFinal_ex(ctx.p, reinterpret_cast<unsigned char *>(h.data()), &n) != 1)
            unreadable(QStringLiteral("хеш-функция OpenSSL не сработала"));
    }
    return h;
}

// --- ciphers ---

struct CipherCtx {
    // Same ownership rules as MdCtx: a failed allocation is std::bad_alloc and the context is
    // freed once.
    CipherCtx() : p(EVP_CIPHER_CTX_new()) {
        if (!p)
            throw std::bad_alloc();
    }
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
    CipherCtx(const CipherCtx &) = delete;
    CipherCtx &operator=(const CipherCtx &) = delete;
    EVP_CIPHER_CTX *p;
};

// The key length picks AES-128, -192 or -256, and `cbc` picks the chaining mode. Any other length,
// which only a damaged descriptor could produce, throws.
const EVP_CIPHER *aes(int keyBytes, bool cbc) {
    switch (keyBytes) {
    case 16:
        return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
        return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
        return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
        damagedDescription();
    }
}

// AES without padding; `data` is a whole number of blocks (checked by the callers).
QByteArray aesDecrypt(const QByteArray &key, const QByteArray &iv, QByteArrayView data) {
    CipherCtx ctx;
    // The spare 16 bytes are the extra room EVP_DecryptUpdate may need beyond the input size. The
    // buffer is trimmed to what was actually written.
    QByteArray out(data.size() + 16, Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    // An empty iv selects ECB, and a non-empty one selects CBC with that iv.
    const auto *v = iv.isEmpty() ? nullptr : reinterpret_cast<const unsigned char *>(iv.constData());
    // With padding off, EVP_DecryptFinal_ex writes nothing for whole blocks. It fails if data is
    // not a multiple of 16, so such input throws instead of being cut short.
    if (EVP_DecryptInit_ex2(ctx.p, aes(int(key.size()), !iv.isEmpty()), k, v, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.p, 0) != 1 ||
        EVP_DecryptUpdate(ctx.p, reinterpret_cast<unsigned char *>(out.data()), &n,
                          reinterpret_cast<const unsigned char *>(data.data()), int(data.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.p, reinterpret_cast<unsigned char *>(out.data()) + n, &tail) != 1)
        unreadable(QStringLiteral("шифр AES библиотеки OpenSSL не сработал"));
    out.truncate(n + tail);
    return out;
}

// RC4 is in OpenSSL 3's legacy provider. It is loaded into a library context of our own, so
// that the legacy algorithms stay out of what the rest of the program (TLS of the mail and
// HTTP downloads) may negotiate; the provider module ships with libssl3 itself.
const EVP_CIPHER *rc4Cipher() {
    // The lambda runs once, as a function-local static, and its result is cached for the life of
    // the program. If loading fails, the null is cached too, so every later call throws the same
    // error.
    static EVP_CIPHER *const cipher = [] {
        OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
        if (!ctx || !OSSL_PROVIDER_load(ctx, "legacy"))
            return static_cast<EVP_CIPHER *>(nullptr);
        return EVP_CIPHER_fetch(ctx, "RC4", nullptr);
    }();
    if (!cipher)
        unreadable(QStringLiteral("шифр RC4 недоступен: не загружается модуль legacy библиотеки OpenSSL"));
    return cipher;
}

// One RC4 keystream, keyed anew for each block.
class Rc4Stream {
public:
    // The cipher is set up before the key length, and the key is given last. RC4's key length has
    // to be set on the context before the key is supplied, otherwise the default length would be
    // used.
    void start(const QByteArray &key) {
        const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
        if (EVP_DecryptInit_ex2(m_ctx.p, rc4Cipher(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_key_length(m_ctx.p, int(key.size())) != 1 ||
            EVP_DecryptInit_ex2(m_ctx.p, nullptr, k, nullptr, nullptr) != 1)
            unreadable(QStringLiteral("шифр RC4 библиотеки OpenSSL не сработал"));
    }
    // Decrypts in place and moves the keystream forward by `len` bytes. A zero length does not
    // touch OpenSSL at all.
    void apply(char *data, qsizetype len) {
        int n = 0;
        auto *p = reinterpret_cast<unsigned char *>(data);
        if (len > 0 && EVP_DecryptUpdate(m_ctx.p, p, &n, p, int(len)) != 1)
            unreadable(QStringLiteral("шифр RC4 библиотеки OpenSSL не сработал"));
    }
    // Keystream is discarded 1024 bytes at a time through a scratch buffer, because RC4 can only
    // move forward. Skipping 2500 bytes takes three passes: 1024, 1024 and 452.
    void skip(qsizetype len) {
        char scratch[1024];
        while (len > 0) {
            const qsizetype n = qMin<qsizetype>(len, sizeof scratch);
            apply(scratch, n);
            len -= n;
        }
    }

private:
    CipherCtx m_ctx;
};

// --- BIFF: XOR obfuscation (method 1) ---

constexpr std::array<quint16, 15> XorInitialCode = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C,
                                                    0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139,
                                                    0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
// xorKey reads this table from its last entry, index 0x68, downward: one entry per password bit.
// Fifteen characters of seven bits each use all 105 entries.
constexpr std::array<quint16, 105> XorMatrix = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7,
    0x9DCF, 0x2BBF, 0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4,
    0x1BA8, 0x3750, 0x6EA0, 0xDD40, 0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45,
    0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A, 0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC,
    0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0, 0xB861, 0x60E3, 0xC1C6, 0x93AD,
    0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10, 0xAA51, 0x4483,
    0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373,
    0x06E6, 0x0DCC, 0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
// XorDecryptor uses these bytes to fill the positions of its 16-byte array that the password bytes
// do not reach.
constexpr std::array<uchar, 15> XorPad = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                          0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

// The method takes one byte per character (its low byte, or its high one when that is zero)
// and at most 15 of them.
QByteArray xorPasswordBytes(const QString &password) {
    // Taking left(15) caps the result at 15 bytes, which keeps xorKey's indexes inside
    // XorInitialCode and XorMatrix.
    QByteArray b;
    for (const QChar c : password.left(15)) {
        const quint16 u = c.unicode();
        b.append(char((u & 0xFF) ? (u & 0xFF) : (u >> 8)));
    }
    return b;
}

// Precondition: `pw` holds 1 to 15 bytes. An empty `pw` would index XorInitialCode at -1, so
// xorDecryptor rejects it before calling here.
quint16 xorKey(const QByteArray &pw) {
    quint16 key = XorInitialCode[size_t(pw.size() - 1)];
    int element = 0x68;
    // Walks the bytes from last to first. It tests bit 6 of each byte and then shifts left, so
    // bits 6 down to 0 are used and the top bit never is.
    for (qsizetype i = pw.size() - 1; i >= 0; --i) {
        uchar c = uchar(pw[i]);
        for (int bit = 0; bit < 7; ++bit, --element) {
            if (c & 0x40)
                key ^= XorMatrix[size_t(element)];
            c = uchar(c << 1);
        }
    }
    return key;
}

// A 15-bit rotating checksum over the length byte followed by the password, read backwards. Each
// step rotates left within 15 bits, with bit 14 moving to bit 0, and then XORs in the next byte.
quint16 xorVerifier(const QByteArray &pw) {
    quint16 v = 0;
    // The length is prepended as a single byte. This is enough because `pw` never exceeds 15
    // bytes.
    QByteArray bytes = char(pw.size()) + pw;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        const quint16 carry = (v & 0x4000) ? 1 : 0;
        v = quint16(((v << 1) & 0x7FFF) | carry) ^ uchar(bytes[i]);
    }
    return v ^ 0xCE4B;
}

// Callers pass n = 1 or 5. n = 0 would shift by 8, which is outside what this is used for.
uchar rotateRight(uchar b, int n) {
    return uchar((b >> n) | (b << (8 - n)));
}

// Holds one 16-byte array built from the password and key. Every byte of the stream is decrypted
// against it independently, so calls may come in any order.
class XorDecryptor : public BiffDecryptor {
public:
    // Password bytes alternate between being XORed with the key's low byte and its high byte, and
    // each result is rotated right by 1. If the length is odd, the slot just after the password
    // gets XorPad[0]. The pad loop then fills the array from index 15 downward with XorPad entries
    // counted down from 15 - size. For example, a 2-byte password fills slots 0 and 1 from itself
    // and slots 15 down to 2 from XorPad[13] down to XorPad[0].
    XorDecryptor(const QByteArray &pw, quint16 key) {
        const uchar high = uchar(key >> 8);
        const uchar low = uchar(key & 0xFF);
        auto xorRor = [](uchar a, uchar b) { return rotateRight(a ^ b, 1); };
        qsizetype index = pw.size();
        if (index % 2 == 1) {
            m_array[size_t(index)] = xorRor(XorPad[0], high);
            --index;
            m_array[size_t(index)] = xorRor(uchar(pw[pw.size() - 1]), low);
        }
        while (index > 0) {
            --index;
            m_array[size_t(index)] = xorRor(uchar(pw[index]), high);
            --index;
            m_array[size_t(index)] = xorRor(uchar(pw[index]), low);
        }
        qsizetype at = 15;
        for (qsizetype pad = 15 - pw.size(); pad > 0;) {
            m_array[size_t(at--)] = xorRor(XorPad[size_t(pad--)], high);
            m_array[size_t(at--)] = xorRor(XorPad[size_t(pad--)], low);
        }
    }

    // Each byte is XORed with the array at (its position + the record's size), then rotated.
    void decrypt(quint16, qint64 streamOffset, char *data, qsizetype len) override {
        // The index wraps at 16. For offset 100, len 4 and i 0, the index is (100 + 4 + 0) & 15 =
        // 8. The record type is ignored by this method.
        for (qsizetype i = 0; i < len; ++i)
            data[i] = char(rotateRight(uchar(data[i]) ^ m_array[size_t((streamOffset + len + i) & 0x0F)], 5));
    }

private:
    std::array<uchar, 16> m_array{};
};

// A null return means the password does not match the stored key and verifier. An empty password
// after the 15-character cut also gives null.
std::unique_ptr<BiffDecryptor> xorDecryptor(quint16 storedKey, quint16 storedVerifier,
                                            const QString &password) {
    const QByteArray pw = xorPasswordBytes(password);
    if (pw.isEmpty())
        return nullptr;
    const quint16 key = xorKey(pw);
    // The key is compared first and the verifier second, and both must match before a decryptor is
    // built.
    if (key != storedKey || xorVerifier(pw) != storedVerifier)
        return nullptr;
    return std::make_unique<XorDecryptor>(pw, key);
}

// --- BIFF8: RC4, standard (MD5) and CryptoAPI (SHA-1) ---

// Keyed anew every 1024 bytes of the stream: byte p of the stream is byte p % 1024 of the
// keystream of block p / 1024, whatever was decrypted before.
class Rc4Decryptor : public BiffDecryptor {
public:
    // Block size in bytes. Each block of the stream gets its own key.
    static constexpr qint64 Block = 1024;

    void decrypt(quint16, qint64 streamOffset, char *data, qsizetype len) override {
        while (len > 0) {
            const qint64 block = streamOffset / Block;
            const qint64 inBlock = streamOffset % Block;
            // A new block, or a position behind what has already been consumed, needs a fresh key,
            // because RC4 cannot rewind. m_block starts at -1, so the first call always rekeys.
            if (block != m_block || inBlock < m_at) {
                m_rc4.start(blockKey(quint32(block)));
                m_block = block;
                m_at = 0;
            }
            m_rc4.skip(inBlock - m_at);
            // A run is cut at the block end. For example, offset 1020 and len 10 decrypts 4 bytes
            // with block 0's key, then rekeys for block 1 and decrypts the remaining 6 from its
            // start.
            const qsizetype n = qsizetype(qMin<qint64>(len, Block - inBlock));
            m_rc4.apply(data, n);
            m_at = inBlock + n;
            data += n;
            len -= n;
            streamOffset += n;
        }
    }

    // Whether the verifier of the FILEPASS record decrypts to what its hash says.
    bool verify(const EVP_MD *md, const QByteArray &encVerifier, const QByteArray &encHash) {
        // The verifier and its hash are decrypted as one continuous run of block 0's keystream, so
        // they have to be joined before applying it. A separate Rc4Stream keeps m_rc4 and m_block
        // untouched.
        QByteArray both = encVerifier + encHash;
        Rc4Stream rc4;
        rc4.start(blockKey(0));
        rc4.apply(both.data(), both.size());
        const QByteArray verifier = both.left(encVerifier.size());
        return hash(md, {verifier}) == both.mid(encVerifier.size());
    }

protected:
    // Returns the RC4 key for the given 1024-byte block. Subclasses derive it from what their
    // constructor stored.
    virtual QByteArray blockKey(quint32 block) const = 0;

private:
    Rc4Stream m_rc4;
    qint64 m_block = -1;
    // How many keystream bytes of block m_block have already been used, from 0 to 1024.
    qint64 m_at = 0;
};

class Rc4Md5Decryptor : public Rc4Decryptor {
public:
    // The first 5 bytes of MD5(password), followed by the 16-byte salt, form a 21-byte unit. It is
    // repeated 16 times, giving 336 bytes, hashed, and cut to a 5-byte base.
    Rc4Md5Decryptor(const QString &password, const QByteArray &salt) {
        const QByteArray h0 = hash(EVP_md5(), {utf16le(password)});
        const QByteArray unit = h0.left(5) + salt;
        m_base = hash(EVP_md5(), {unit.repeated(16)}).left(5);
    }

protected:
    // The key for a block is the full 16-byte MD5 of the base plus the little-endian block number.
    QByteArray blockKey(quint32 block) const override { return hash(EVP_md5(), {m_base, le32(block)}); }

private:
    QByteArray m_base;
};

class Rc4CryptoApiDecryptor : public Rc4Decryptor {
public:
    // The base is SHA-1(salt + password), with no stretching. keyBits is already checked to be a
    // multiple of 8 between 40 and 128, so m_keyBytes is between 5 and 16.
    Rc4CryptoApiDecryptor(const QString &password, const QByteArray &salt, int keyBits)
        : m_base(hash(EVP_sha1(), {salt, utf16le(password)})), m_keyBytes(keyBits / 8) {}

protected:
    // A 40-bit key is used as 128 bits with the rest zero, as CryptoAPI does.
    QByteArray blockKey(quint32 block) const override {
        const QByteArray h = hash(EVP_sha1(), {m_base, le32(block)});
        return m_keyBytes == 5 ? h.left(5) + QByteArray(11, '\0') : h.left(m_keyBytes);
    }

private:
    QByteArray m_base;
    int m_keyBytes;
};

// EncryptionHeader + EncryptionVerifier as RC4 CryptoAPI (in FILEPASS) and OOXML standard
// encryption store them, from `at` (the header's size field) on.
struct CryptoApiHeader {
    quint32 flags = 0;
    quint32 algId = 0;
    quint32 algIdHash = 0;
    quint32 keyBits = 0;
    QByteArray salt;
    QByteArray encVerifier;
    QByteArray encVerifierHash;
};

// `verifierHashBytes` is 20 for RC4, the plain SHA-1 size, and 32 for AES, which is SHA-1 padded
// to two blocks. headerSize counts from after its own field. The verifier block starts right after
// it, at at + 4 + headerSize.
CryptoApiHeader readCryptoApiHeader(const QByteArray &b, qsizetype at, int verifierHashBytes) {
    CryptoApiHeader h;
    const quint32 headerSize = u32(b, at);
    // Checking the size against the buffer keeps the verifier offset from overflowing. Each field
    // read after this is bounds-checked on its own.
    if (headerSize < 32 || headerSize > quint32(b.size()))
        damagedDescription();
    const qsizetype header = at + 4;
    h.flags = u32(b, header);
    h.algId = u32(b, header + 8);
    h.algIdHash = u32(b, header + 12);
    h.keyBits = u32(b, header + 16);
    qsizetype v = header + qsizetype(headerSize);
    const quint32 saltSize = u32(b, v);
    if (saltSize != 16)
        damagedDescription();
    h.salt = bytesAt(b, v + 4, 16);
    h.encVerifier = bytesAt(b, v + 20, 16);
    const quint32 hashSize = u32(b, v + 36);
    if (hashSize != 20)
        damagedDescription();
    h.encVerifierHash = bytesAt(b, v + 40, verifierHashBytes);
    return h;
}

std::unique_ptr<BiffDecryptor> rc4Decryptor(const QByteArray &body, const QString &password) {
    // The FILEPASS body starts with the 16-bit type at 0, followed by a version at 2 (major) and 4
    // (minor).
    const quint16 major = u16(body, 2);
    const quint16 minor = u16(body, 4);
    // In version 1.1, the 16-byte salt, verifier and verifier hash follow one after another from
    // offset 6.
    if (major == 1 && minor == 1) {
        auto d = std::make_unique<Rc4Md5Decryptor>(password, bytesAt(body, 6, 16));
        if (!d->verify(EVP_md5(), bytesAt(body, 22, 16), bytesAt(body, 38, 16)))
            return nullptr;
        return d;
    }
    if (major >= 2 && major <= 4 && minor == 2) {
        const CryptoApiHeader h = readCryptoApiHeader(body, 10, 20);
        // RC4 (0x6801) with SHA-1; zero means the provider's default, which is that.
        if ((h.algId != 0 && h.algId != 0x6801) || (h.algIdHash != 0 && h.algIdHash != 0x8004))
            unreadable(QStringLiteral("книга Excel зашифрована неизвестным способом (алгоритм %1)")
                           .arg(h.algId, 4, 16, QLatin1Char('0')));
        // A keyBits of zero is read as 40, the smallest key length. After that, 40 to 128 bits in
        // whole bytes are accepted.
        const int keyBits = h.keyBits == 0 ? 40 : int(h.keyBits);
        if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0)
            damagedDescription();
        auto d = std::make_unique<Rc4CryptoApiDecryptor>(password, h.salt, keyBits);
        if (!d->verify(EVP_sha1(), h.encVerifier, h.encVerifierHash))
            return nullptr;
        return d;
    }
    unreadable(
        QStringLiteral("книга Excel зашифрована неизвестным способом (версия %1.%2)").arg(major).arg(minor));
}

// --- OOXML: standard encryption ---

constexpr qint64 PackageSegment = 4096;

// The package begins with its plaintext size as 8 little-endian bytes. That size is capped by
// limits::MaxEntryBytes before anything is allocated from it.
qint64 declaredPackageSize(const QByteArray &package) {
    if (package.size() < 8)
        unreadable(QStringLiteral("зашифрованная книга обрезана"));
    const quint64 size = qFromLittleEndian<quint64>(package.constData());
    if (size > quint64(limits::MaxEntryBytes))
        unreadable(QStringLiteral("зашифрованная книга больше %1 МБ").arg(limits::MaxEntryBytes >> 20));
    return qint64(size);
}

QByteArray standardPackage(const QByteArray &info, const QByteArray &package, const QString &password) {
    const CryptoApiHeader h = readCryptoApiHeader(info, 8, 32);
    // Encryption is accepted only with both the CryptoAPI and AES flags set and the external flag
    // clear.
    constexpr quint32 fCryptoApi = 0x04, fExternal = 0x10, fAes = 0x20;
    int keyBytes = 0;
    switch (h.algId) {
    case 0x660E:
        keyBytes = 16;
        break;
    case 0x660F:
        keyBytes = 24;
        break;
    case 0x6610:
        keyBytes = 32;
        break;
    default:
        break;
    }
    if ((h.flags & fExternal) || !(h.flags & fCryptoApi) || !(h.flags & fAes) || keyBytes == 0 ||
        (h.algIdHash != 0 && h.algIdHash != 0x8004))
        unreadable(QStringLiteral("книга зашифрована неизвестным способом"));
    // keyBits must agree with the algorithm, for example 128 for 0x660E.
    if (h.keyBits != quint32(keyBytes * 8))
        damagedDescription();

    // The key of block 0, stretched 50 000 times and widened the way CryptoAPI derives keys.
    const QByteArray stretched = stretchedHash(EVP_sha1(), h.salt, password, 50000);
    // The block-0 hash goes into the 64-byte buffers of 0x36 and 0x5C bytes. SHA-1 of each, joined
    // together, gives 40 bytes, and the key is the first 16, 24 or 32 of them.
    const QByteArray blockHash = hash(EVP_sha1(), {stretched, le32(0)});
    QByteArray inner(64, '\x36');
    QByteArray outer(64, '\x5C');
    for (int i = 0; i < blockHash.size(); ++i) {
        inner[i] = char(inner[i] ^ blockHash[i]);
        outer[i] = char(outer[i] ^ blockHash[i]);
    }
    const QByteArray key = (hash(EVP_sha1(), {inner}) + hash(EVP_sha1(), {outer})).left(keyBytes);

    // The empty iv means ECB. The verifier is one 16-byte block and its hash two blocks, of which
    // only the first 20 bytes are compared.
    const QByteArray verifier = aesDecrypt(key, {}, h.encVerifier);
    const QByteArray verifierHash = aesDecrypt(key, {}, h.encVerifierHash);
    // A mismatch means a wrong password, which is reported to the caller as an empty result.
    if (hash(EVP_sha1(), {verifier}) != verifierHash.left(20))
        return {};

    const qint64 size = declaredPackageSize(package);
    // Rounded up to whole AES blocks, so a declared size of 1000 needs 1008 ciphertext bytes.
    // Padding is dropped again by the truncate below.
    const qint64 cipherBytes = (size + 15) / 16 * 16;
    if (package.size() - 8 < cipherBytes)
        unreadable(QStringLiteral("зашифрованная книга обрезана"));
    QByteArray plain = aesDecrypt(key, {}, QByteArrayView(package).sliced(8, cipherBytes));
    plain.truncate(size);
    return plain;
}

// --- OOXML: agile encryption ---

const EVP_MD *namedHash(QStringView name) {
    // Names are matched exactly and are case-sensitive. Anything else gives null, which
    // agileParams reports as an unknown method.
    if (name == u"SHA1")
        return EVP_sha1();
    if (name == u"SHA256")
        return EVP_sha256();
    if (name == u"SHA384")
        return EVP_sha384();
    if (name == u"SHA512")
        return EVP_sha512();
    if (name == u"MD5")
        return EVP_md5();
    return nullptr;
}

// What keyData and the password's encryptedKey say about their cipher and hash.
struct AgileParams {
    // The digest used both to stretch the password (password key) and to derive segment IVs
    // (keyData).
    const EVP_MD *md = nullptr;
    int keyBytes = 0;
    int blockSize = 0;
    QByteArray salt;
    // spinCount and the three encrypted values are only filled when the element has a spinCount
    // attribute. keyData has none, so they stay empty there.
    quint32 spinCount = 0;
    QByteArray encVerifierInput;
    QByteArray encVerifierValue;
    QByteArray encKey;
};

// Reads one XML element's attributes into AgileParams. A value that is missing, non-numeric, out
// of range or bad base64 throws instead of defaulting.
AgileParams agileParams(const QXmlStreamAttributes &a) {
    AgileParams p;
    auto number = [&](QLatin1String name, qint64 least, qint64 most) {
        bool ok = false;
        const qint64 v = a.value(name).toLongLong(&ok);
        if (!ok || v < least || v > most)
            damagedDescription();
        return v;
    };
    auto base64 = [&](QLatin1String name) {
        const auto r =
            QByteArray::fromBase64Encoding(a.value(name).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            damagedDescription();
        return *r;
    };
    if (a.value(QLatin1String("cipherAlgorithm")) != u"AES" ||
        a.value(QLatin1String("cipherChaining")) != u"ChainingModeCBC")
        unreadable(QStringLiteral("книга зашифрована неизвестным способом (%1, %2)")
                       .arg(a.value(QLatin1String("cipherAlgorithm")).left(20),
                            a.value(QLatin1String("cipherChaining")).left(30)));
    p.md = namedHash(a.value(QLatin1String("hashAlgorithm")));
    if (!p.md)
        unreadable(QStringLiteral("книга зашифрована неизвестным способом (хеш %1)")
                       .arg(a.value(QLatin1String("hashAlgorithm")).left(20)));
    // The declared hash size must equal the digest's real size, for example 20 for SHA1.
    if (number(QLatin1String("hashSize"), 1, 64) != EVP_MD_get_size(p.md))
        damagedDescription();
    // Only 128, 192 and 256 bits are used. A value such as 136 gives 17 bytes and is rejected on
    // the next line.
    p.keyBytes = int(number(QLatin1String("keyBits"), 128, 256) / 8);
    if (p.keyBytes != 16 && p.keyBytes != 24 && p.keyBytes != 32)
        damagedDescription();
    // AES blocks are always 16 bytes, so the range is exactly 16.
    p.blockSize = int(number(QLatin1String("blockSize"), 16, 16));
    p.salt = base64(QLatin1String("saltValue"));
    if (p.salt.size() != number(QLatin1String("saltSize"), 1, 64))
        damagedDescription();
    if (a.hasAttribute(QLatin1String("spinCount"))) {
        // Office writes 100 000; the format allows up to ten million, a few seconds of hashing.
        p.spinCount = quint32(number(QLatin1String("spinCount"), 0, 10'000'000));
        p.encVerifierInput = base64(QLatin1String("encryptedVerifierHashInput"));
        p.encVerifierValue = base64(QLatin1String("encryptedVerifierHashValue"));
        p.encKey = base64(QLatin1String("encryptedKeyValue"));
        // Each encrypted value must be non-empty, a whole number of blocks and at most 1024 bytes,
        // so that aesDecrypt gets valid input of a bounded size.
        for (const QByteArray *b : {&p.encVerifierInput, &p.encVerifierValue, &p.encKey})
            if (b->isEmpty() || b->size() % p.blockSize != 0 || b->size() > 1024)
                damagedDescription();
    }
    return p;
}

// A hash cut or padded with 0x36 to `n` bytes (keys and initialisation vectors).
QByteArray fitted(QByteArray b, int n) {
    // For example, a 20-byte SHA-1 fitted to 16 loses its last 4 bytes, while fitted to 32 it
    // gains twelve 0x36 bytes.
    if (b.size() < n)
        b.append(QByteArray(n - b.size(), '\x36'));
    b.truncate(n);
    return b;
}

// Parses the XML descriptor, checks the password against the encrypted verifier, decrypts the
// package's secret key and then decrypts the package segment by segment. A wrong password gives an
// empty result.
QByteArray agilePackage(const QByteArray &info, const QByteArray &package, const QString &password) {
    // The descriptor is a few kilobytes; anything far larger is no descriptor.
    constexpr qsizetype MaxDescriptorBytes = 1 << 20;
    if (info.size() > MaxDescriptorBytes)
        damagedDescription();
    // The first 8 bytes are the version read by decryptOoxmlPackage and the 4 bytes after it, and
    // the XML starts after them.
    QXmlStreamReader x(info.mid(8));
    std::optional<AgileParams> keyData;
    std::optional<AgileParams> passwordKey;
    const QLatin1String passwordNs("http://schemas.microsoft.com/office/2006/keyEncryptor/password");
    while (!x.atEnd()) {
        const auto token = x.readNext();
        // A DTD could declare entities that expand without end: a descriptor never has one.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            damagedDescription();
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Only the first keyData and the first password encryptedKey count. Later duplicates are
        // ignored.
        if (x.name() == u"keyData" && !keyData)
            keyData = agileParams(x.attributes());
        else if (x.name() == u"encryptedKey" && x.namespaceUri() == passwordNs && !passwordKey)
            passwordKey = agileParams(x.attributes());
    }
    if (x.hasError() || !keyData)
        damagedDescription();
    // An encryptedKey without a spinCount has no encKey. That case is treated like a descriptor
    // with no password key at all.
    if (!passwordKey || passwordKey->encKey.isEmpty())
        unreadable(QStringLiteral("книга зашифрована не паролем (сертификатом)"));

    const AgileParams &pk = *passwordKey;
    // The password key supplies the stretch parameters. keyData only supplies the package key
    // size, the salt and the hash used for segment IVs.
    const QByteArray stretched = stretchedHash(pk.md, pk.salt, password, pk.spinCount);
    // Each purpose hashes the stretched digest with its own fixed 8-byte block key and fits the
    // result to the key size.
    auto keyFor = [&](const char *blockKey) {
        return fitted(hash(pk.md, {stretched, QByteArrayView(blockKey, 8)}), pk.keyBytes);
    };
    const QByteArray iv = fitted(pk.salt, pk.blockSize);
    // The decrypted verifier input is padded to the block size, so it is cut back to the salt's
    // length before it is hashed.
    const QByteArray verifierInput =
        aesDecrypt(keyFor("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79"), iv, pk.encVerifierInput).left(pk.salt.size());
    const QByteArray verifierValue =
        aesDecrypt(keyFor("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e"), iv, pk.encVerifierValue);
    if (hash(pk.md, {verifierInput}) != verifierValue.left(EVP_MD_get_size(pk.md)))
        return {};
    const QByteArray secret = aesDecrypt(keyFor("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6"), iv, pk.encKey);
    // The decrypted secret may carry padding beyond the key size, but it must hold at least
    // keyData's key size.
    if (secret.size() < keyData->keyBytes)
        damagedDescription();
    const QByteArray key = secret.left(keyData->keyBytes);

    const qint64 size = declaredPackageSize(package);
    const qint64 available = package.size() - 8;
    if (size > available)
        unreadable(QStringLiteral("зашифрованная книга обрезана"));
    QByteArray plain;
    plain.reserve(size);
    // Each 4096-byte segment is decrypted on its own with its own IV. A declared size of 10001
    // gives segments of 4096, 4096 and 1809 bytes, and the last one reads 1824 ciphertext bytes.
    for (qint64 segment = 0; segment * PackageSegment < size; ++segment) {
        const qint64 from = segment * PackageSegment;
        const qint64 wanted = qMin(PackageSegment, size - from);
        const qint64 cipherBytes = (wanted + 15) / 16 * 16;
        if (from + cipherBytes > available)
            unreadable(QStringLiteral("зашифрованная книга обрезана"));
        // The IV is the keyData hash of the keyData salt and the little-endian segment number,
        // fitted to the block size.
        const QByteArray segmentIv =
            fitted(hash(keyData->md, {keyData->salt, le32(quint32(segment))}), keyData->blockSize);
        plain +=
            aesDecrypt(key, segmentIv, QByteArrayView(package).sliced(8 + from, cipherBytes)).left(wanted);
    }
    return plain;
}

} // namespace

// Returns a decryptor for the workbook stream, or null when the password does not match. Unknown
// methods and damaged records throw.
std::unique_ptr<BiffDecryptor> biffDecryptor(const QByteArray &filepassBody, int biffVersion,
                                             const QString &password) {
    const QString pw = effectivePassword(password);
    // Before BIFF8, FILEPASS holds only the XOR key and verifier, with no type field.
    if (biffVersion < 8)
        return xorDecryptor(u16(filepassBody, 0), u16(filepassBody, 2), pw);
    const quint16 type = u16(filepassBody, 0);
    if (type == 0)
        return xorDecryptor(u16(filepassBody, 2), u16(filepassBody, 4), pw);
    if (type == 1)
        return rc4Decryptor(filepassBody, pw);
    unreadable(QStringLiteral("книга Excel зашифрована неизвестным способом (вид %1)").arg(type));
}

// Returns the decrypted package, or an empty array when the password does not match. The versions
// in EncryptionInfo choose between standard encryption (3.2 and 4.2) and agile encryption (4.4).
QByteArray decryptOoxmlPackage(const QByteArray &encryptionInfo, const QByteArray &encryptedPackage,
                               const QString &password) {
    const QString pw = effectivePassword(password);
    const quint16 major = u16(encryptionInfo, 0);
    const quint16 minor = u16(encryptionInfo, 2);
    if ((major == 3 || major == 4) && minor == 2)
        return standardPackage(encryptionInfo, encryptedPackage, pw);
    if (major == 4 && minor == 4)
        return agilePackage(encryptionInfo, encryptedPackage, pw);
    unreadable(QStringLiteral("книга зашифрована неизвестным способом (версия %1.%2)").arg(major).arg(minor));
}

} // namespace kelbra::xl
