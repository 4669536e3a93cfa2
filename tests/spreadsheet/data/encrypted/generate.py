#!/usr/bin/python3
"""Makes the protected workbooks the spreadsheet tests open, from outside producers.

LibreOffice writes the plain .xls/.xlsx and the RC4 .xls (with Excel's built-in password
"VelvetSweatshop" and with a user's password). No tool at hand writes the other methods, so
this script writes them after the published file formats (XOR and RC4 CryptoAPI .xls; agile
and standard .xlsx) and has an outside reader check each one before it is kept: LibreOffice
converts every .xls back to the same cells, msoffcrypto-tool decrypts every .xlsx (and the
CryptoAPI .xls) back to the plain package. CI needs none of these tools: the files are
committed.

Run: tests/spreadsheet/data/encrypted/generate.py   (needs soffice, python3-msoffcrypto-tool,
python3-cryptography, python3-olefile)
"""
import csv, hashlib, io, os, shutil, struct, subprocess, sys, tempfile, base64

import olefile
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = "VelvetSweatshop"
USER = "Пароль1"
ROWS = [["Артикул", "Наименование", "Цена"],
        ["А-001", "Болт М8 оцинкованный", "12.5"],
        ["А-002", "Гайка М8", "3.75"]]

BASIC = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">
Sub Encrypt(src As String, dst As String, pwd As String)
  Dim args(1) As New com.sun.star.beans.PropertyValue
  args(0).Name = &quot;Hidden&quot; : args(0).Value = True
  args(1).Name = &quot;FilterOptions&quot; : args(1).Value = &quot;44,34,76&quot;
  doc = StarDesktop.loadComponentFromURL(ConvertToURL(src), &quot;_blank&quot;, 0, args())
  Dim out(1) As New com.sun.star.beans.PropertyValue
  out(0).Name = &quot;FilterName&quot; : out(0).Value = &quot;MS Excel 97&quot;
  out(1).Name = &quot;Password&quot; : out(1).Value = pwd
  doc.storeToURL(ConvertToURL(dst), out())
  doc.close(True)
End Sub
</script:module>
"""


class Office:
    def __init__(self, work):
        self.work = work
        self.profile = os.path.join(work, "profile")
        self.env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.run(["--convert-to", "csv", "--outdir", work, os.devnull])  # makes the profile
        with open(os.path.join(self.profile, "user/basic/Standard/Module1.xba"), "w") as f:
            f.write(BASIC)

    def run(self, args):
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + self.profile] + args,
                       env=self.env, check=True, timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def convert(self, src, fmt):
        self.run(["--convert-to", fmt, "--infilter=CSV:44,34,76", "--outdir", self.work, src])

    def encrypt_xls(self, src, dst, password):
        self.run(['macro:///Standard.Module1.Encrypt("%s","%s","%s")' % (src, dst, password)])

    def cells(self, path):
        """The cells LibreOffice reads from `path` (it tries Excel's built-in password itself)."""
        out = os.path.join(self.work, "check")
        shutil.rmtree(out, ignore_errors=True)
        self.run(["--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", out, path])
        name = os.path.splitext(os.path.basename(path))[0] + ".csv"
        with open(os.path.join(out, name), encoding="utf-8") as f:
            return [row for row in csv.reader(f)]


# --- a compound file (version 3, 512-byte sectors), all streams in the root storage ---

FREE, END, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def compound_file(streams):
    names = sorted(streams, key=lambda n: (len(n), n.upper()))
    mini = b""
    mini_fat = []
    big = []  # (name, data)
    start = {}
    for n in names:
        data = streams[n]
        if len(data) < 4096:
            start[n] = len(mini) // 64
            count = (len(data) + 63) // 64
            mini_fat += [start[n] + i + 1 for i in range(count - 1)] + [END]
            mini += data + b"\0" * (count * 64 - len(data))
        else:
            big.append(n)
    dir_entries = 1 + len(names)
    dir_sectors = (dir_entries + 3) // 4
    minifat_sectors = (len(mini_fat) * 4 + 511) // 512
    mini_sectors = (len(mini) + 511) // 512
    big_sectors = {n: (len(streams[n]) + 511) // 512 for n in big}
    others = dir_sectors + minifat_sectors + mini_sectors + sum(big_sectors.values())
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + others:
        fat_sectors += 1
    fat = [FATSECT] * fat_sectors
    body = b""

    def chain(count, payload):
        nonlocal body
        first = len(fat)
        for i in range(count):
            fat.append(first + i + 1 if i < count - 1 else END)
        body += payload + b"\0" * (count * 512 - len(payload))
        return first if count else END

    dir_start = len(fat)
    fat += [0] * dir_sectors  # filled below; the directory is written last into this place
    body_dir_at = len(body)
    body += b"\0" * (dir_sectors * 512)
    for i in range(dir_sectors):
        fat[dir_start + i] = dir_start + i + 1 if i < dir_sectors - 1 else END
    minifat_start = chain(minifat_sectors, b"".join(struct.pack("<I", e) for e in mini_fat))
    mini_start = chain(mini_sectors, mini)
    for n in big:
        start[n] = chain(big_sectors[n], streams[n])
    fat += [FREE] * (fat_sectors * 128 - len(fat))

    def entry(name, kind, child, right, first, size):
        raw = name.encode("utf-16-le")
        return (raw + b"\0" * (64 - len(raw)) + struct.pack("<HBB", len(raw) + 2, kind, 1) +
                struct.pack("<III", NOSTREAM, right, child) + b"\0" * 36 + struct.pack("<IQ", first, size))

    directory = entry("Root Entry", 5, 1 if names else NOSTREAM, NOSTREAM, mini_start if mini else END, len(mini))
    for i, n in enumerate(names):
        directory += entry(n, 2, NOSTREAM, i + 2 if i + 1 < len(names) else NOSTREAM, start[n], len(streams[n]))
    while len(directory) < dir_sectors * 512:
        directory += b"\0" * 64 + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", NOSTREAM, NOSTREAM, NOSTREAM) + b"\0" * 48
    assert len(directory) == dir_sectors * 512
    body = body[:body_dir_at] + directory + body[body_dir_at + len(directory):]
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) +
              b"\0" * 6 + struct.pack("<IIIIIIIII", 0, fat_sectors, dir_start, 0, 4096,
                                      minifat_start if mini_fat else END, minifat_sectors, END, 0))
    header += b"".join(struct.pack("<I", i) for i in range(fat_sectors)) + struct.pack("<I", FREE) * (109 - fat_sectors)
    fat_bytes = b"".join(struct.pack("<I", e) for e in fat)
    return header + fat_bytes + body


# --- BIFF8 encryption ---

CLEAR = {0x0809, 0x002F, 0x0194, 0x0195, 0x00E1, 0x0196, 0x0138}


def records(stream):
    pos = 0
    while pos + 4 <= len(stream):
        rtype, size = struct.unpack_from("<HH", stream, pos)
        yield pos, rtype, stream[pos + 4:pos + 4 + size]
        pos += 4 + size


def with_filepass(stream, filepass):
    """The stream with a FILEPASS record after the first BOF, stream positions moved along."""
    shift = 4 + len(filepass)
    out = bytearray()
    for i, (pos, rtype, body) in enumerate(records(stream)):
        body = bytearray(body)
        if rtype == 0x0085:  # BOUNDSHEET: the sheet's BOF position
            struct.pack_into("<I", body, 0, struct.unpack_from("<I", body, 0)[0] + shift)
        elif rtype == 0x020B and i > 0:  # INDEX: DEFCOLWIDTH and DBCELL positions
            for at in range(12, len(body), 4):
                struct.pack_into("<I", body, at, struct.unpack_from("<I", body, at)[0] + shift)
        out += struct.pack("<HH", rtype, len(body)) + body
        if i == 0:
            out += struct.pack("<HH", 0x002F, len(filepass)) + filepass
    return bytes(out)


def encrypt_records(stream, transform):
    """transform(offset, record_size, data) -> encrypted data, for the parts Excel encrypts."""
    out = bytearray(stream)
    for pos, rtype, body in records(stream):
        if rtype in CLEAR:
            continue
        enc = transform(pos + 4, len(body), bytes(body))
        if rtype == 0x0085:
            enc = body[:4] + enc[4:]
        out[pos + 4:pos + 4 + len(body)] = enc
    return bytes(out)


def rc4(key, data):
    return Cipher(algorithms.ARC4(key), mode=None).encryptor().update(data)


def rc4_cryptoapi(stream, password, salt):
    h0 = hashlib.sha1(salt + password.encode("utf-16-le")).digest()

    def key(block):
        return hashlib.sha1(h0 + struct.pack("<I", block)).digest()[:16]  # a 128-bit key

    verifier = bytes(range(16))
    enc = rc4(key(0), verifier + hashlib.sha1(verifier).digest())
    csp = "Microsoft Enhanced Cryptographic Provider v1.0\0".encode("utf-16-le")
    header = struct.pack("<IIIIIIII", 0x04, 0, 0x6801, 0x8004, 128, 1, 0, 0) + csp
    filepass = (struct.pack("<HHHI", 1, 4, 2, 0x04) + struct.pack("<I", len(header)) + header +
                struct.pack("<I", 16) + salt + enc[:16] + struct.pack("<I", 20) + enc[16:])
    stream = with_filepass(stream, filepass)

    def transform(offset, size, data):
        out = bytearray()
        for i, b in enumerate(data):
            p = offset + i
            block = p // 1024
            if i == 0 or p % 1024 == 0:
                ks = rc4(key(block), b"\0" * 1024)
            out.append(b ^ ks[p % 1024])
        return bytes(out)

    return encrypt_records(stream, transform)


INITIAL = [0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C,
           0xA96A, 0x4EC3]
MATRIX = [0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF,
          0x2BBF, 0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750,
          0x6EA0, 0xDD40, 0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B,
          0x9496, 0x390D, 0x721A, 0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D,
          0x1EDA, 0x3DB4, 0x7B68, 0xF6D0, 0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40,
          0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10, 0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4,
          0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C, 0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD,
          0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC, 0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462,
          0x48C4]
PAD = [0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80, 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00]


def xor_obfuscation(stream, password):
    pw = password.encode("latin1")
    key = INITIAL[len(pw) - 1]
    element = 0x68
    for c in reversed(pw):
        for _ in range(7):
            if c & 0x40:
                key ^= MATRIX[element]
            c = (c << 1) & 0xFF
            element -= 1
    verifier = 0
    for b in reversed(bytes([len(pw)]) + pw):
        verifier = ((((verifier >> 14) & 1) | ((verifier << 1) & 0x7FFF)) ^ b)
    verifier ^= 0xCE4B

    def ror1(b):
        return ((b >> 1) | (b << 7)) & 0xFF

    high, low = key >> 8, key & 0xFF
    arr = [0] * 16
    index = len(pw)
    if index % 2 == 1:
        arr[index] = ror1(PAD[0] ^ high)
        index -= 1
        arr[index] = ror1(pw[-1] ^ low)
    while index > 0:
        index -= 1
        arr[index] = ror1(pw[index] ^ high)
        index -= 1
        arr[index] = ror1(pw[index] ^ low)
    index, pad = 15, 15 - len(pw)
    while pad > 0:
        arr[index] = ror1(PAD[pad] ^ high)
        index, pad = index - 1, pad - 1
        arr[index] = ror1(PAD[pad] ^ low)
        index, pad = index - 1, pad - 1
    stream = with_filepass(stream, struct.pack("<HHH", 0, key, verifier))

    def transform(offset, size, data):
        out = bytearray()
        for i, b in enumerate(data):
            rotated = ((b >> 3) | (b << 5)) & 0xFF
            out.append(rotated ^ arr[(offset + size + i) % 16])
        return bytes(out)

    return encrypt_records(stream, transform)


def xls_with_workbook(plain_xls, workbook):
    ole = olefile.OleFileIO(plain_xls)
    streams = {"/".join(p): ole.openstream(p).read() for p in ole.listdir() if len(p) == 1}
    streams["Workbook"] = workbook
    return compound_file(streams)


# --- OOXML encryption ---

def aes(key, data, iv=None):
    mode = modes.CBC(iv) if iv else modes.ECB()
    return Cipher(algorithms.AES(key), mode).encryptor().update(data)


def padded(data, n=16):
    return data + b"\0" * (-len(data) % n)


def stretched(hname, salt, password, spins):
    h = hashlib.new(hname, salt + password.encode("utf-16-le")).digest()
    for i in range(spins):
        h = hashlib.new(hname, struct.pack("<I", i) + h).digest()
    return h


def agile(package, password, hname="sha512", key_bits=256):
    hsize = hashlib.new(hname).digest_size
    kbytes = key_bits // 8
    secret = os.urandom(kbytes)
    key_salt, pw_salt = os.urandom(16), os.urandom(16)
    h = stretched(hname, pw_salt, password, 100000)

    def pkey(block):
        return (hashlib.new(hname, h + block).digest() + b"\x36" * 64)[:kbytes]

    verifier = os.urandom(16)
    enc_input = aes(pkey(bytes.fromhex("fea7d2763b4b9e79")), verifier, pw_salt)
    enc_value = aes(pkey(bytes.fromhex("d7aa0f6d3061344e")), padded(hashlib.new(hname, verifier).digest()), pw_salt)
    enc_key = aes(pkey(bytes.fromhex("146e0be7abacd0d6")), secret, pw_salt)
    out = struct.pack("<Q", len(package))
    for i in range(0, len(package), 4096):
        iv = hashlib.new(hname, key_salt + struct.pack("<I", i // 4096)).digest()[:16]
        out += aes(secret, padded(package[i:i + 4096]), iv)
    b64 = lambda b: base64.b64encode(b).decode()
    alg = hname.upper()
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<keyData saltSize="16" blockSize="16" keyBits="%d" hashSize="%d" cipherAlgorithm="AES" '
           'cipherChaining="ChainingModeCBC" hashAlgorithm="%s" saltValue="%s"/>'
           '<dataIntegrity encryptedHmacKey="" encryptedHmacValue=""/>'
           '<keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           '<p:encryptedKey spinCount="100000" saltSize="16" blockSize="16" keyBits="%d" hashSize="%d" '
           'cipherAlgorithm="AES" cipherChaining="ChainingModeCBC" hashAlgorithm="%s" saltValue="%s" '
           'encryptedVerifierHashInput="%s" encryptedVerifierHashValue="%s" encryptedKeyValue="%s"/>'
           '</keyEncryptor></keyEncryptors></encryption>') % (
        key_bits, hsize, alg, b64(key_salt), key_bits, hsize, alg, b64(pw_salt), b64(enc_input), b64(enc_value),
        b64(enc_key))
    info = struct.pack("<HHI", 4, 4, 0x40) + xml.encode()
    return compound_file({"EncryptionInfo": info, "EncryptedPackage": out})


def standard(package, password):
    salt = os.urandom(16)
    h = hashlib.sha1(stretched("sha1", salt, password, 50000) + struct.pack("<I", 0)).digest()
    x1 = hashlib.sha1(bytes(b ^ 0x36 for b in h) + b"\x36" * 44).digest()
    x2 = hashlib.sha1(bytes(b ^ 0x5C for b in h) + b"\x5C" * 44).digest()
    key = (x1 + x2)[:16]
    verifier = os.urandom(16)
    csp = "Microsoft Enhanced RSA and AES Cryptographic Provider\0".encode("utf-16-le")
    header = struct.pack("<IIIIIIII", 0x24, 0, 0x660E, 0x8004, 128, 0x18, 0, 0) + csp
    info = (struct.pack("<HHI", 4, 2, 0x24) + struct.pack("<I", len(header)) + header + struct.pack("<I", 16) + salt +
            aes(key, verifier) + struct.pack("<I", 20) + aes(key, padded(hashlib.sha1(verifier).digest(), 32)))
    out = struct.pack("<Q", len(package)) + aes(key, padded(package))
    return compound_file({"EncryptionInfo": info, "EncryptedPackage": out})


def msoffcrypto_decrypt(path, password):
    done = subprocess.run(["msoffcrypto-tool", "-p", password, path], capture_output=True)
    if done.returncode != 0:
        sys.exit("msoffcrypto-tool does not decrypt %s: %s" % (os.path.basename(path), done.stderr.decode()[-800:]))
    return done.stdout


def main():
    work = tempfile.mkdtemp(prefix="kelbra-encrypted-")
    try:
        office = Office(work)
        src = os.path.join(work, "price.csv")
        with open(src, "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows(ROWS)
        office.convert(src, "xls")
        office.convert(src, "xlsx")
        plain_xls = os.path.join(work, "price.xls")
        plain_xlsx = open(os.path.join(work, "price.xlsx"), "rb").read()
        # A package of several 4096-byte segments, each with its own initialisation vector.
        long_src = os.path.join(work, "long.csv")
        with open(long_src, "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows(ROWS + [["Б-%03d" % i, "Товар номер %d" % i, str(i)] for i in range(1, 600)])
        office.convert(long_src, "xlsx")
        long_xlsx = open(os.path.join(work, "long.xlsx"), "rb").read()
        assert len(long_xlsx) > 2 * 4096
        workbook = olefile.OleFileIO(plain_xls).openstream("Workbook").read()

        made = {}
        for name, password in (("rc4-default.xls", DEFAULT), ("rc4-password.xls", USER)):
            office.encrypt_xls(src, os.path.join(work, name), password)
            made[name] = open(os.path.join(work, name), "rb").read()
        made["cryptoapi-default.xls"] = xls_with_workbook(plain_xls, rc4_cryptoapi(workbook, DEFAULT, os.urandom(16)))
        made["xor-default.xls"] = xls_with_workbook(plain_xls, xor_obfuscation(workbook, DEFAULT))
        made["agile-default.xlsx"] = agile(long_xlsx, DEFAULT)
        made["agile-password.xlsx"] = agile(plain_xlsx, USER, "sha1", 128)
        made["standard-default.xlsx"] = standard(plain_xlsx, DEFAULT)

        for name, data in made.items():
            path = os.path.join(work, "out", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").write(data)
            password = USER if "password" in name else DEFAULT
            if name.endswith(".xlsx"):
                if msoffcrypto_decrypt(path, password) != (long_xlsx if name == "agile-default.xlsx" else plain_xlsx):
                    sys.exit("msoffcrypto-tool does not decrypt %s to the plain package" % name)
            elif "default" in name:
                cells = office.cells(path)
                if [r[:3] for r in cells] != ROWS:
                    sys.exit("LibreOffice reads %s as %r" % (name, cells))
            if name.startswith("cryptoapi"):
                msoffcrypto_decrypt(path, password)  # fails on a verifier it does not accept
        for name, data in made.items():
            open(os.path.join(HERE, name), "wb").write(data)
        print("written:", ", ".join(sorted(made)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
