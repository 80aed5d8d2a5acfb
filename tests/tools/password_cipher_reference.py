"""Reference of the stored-password cipher, written from its description alone, to check the
client's C++ cipher against: DES with the standard's tables and the file's three differences
(bit k of an 8-byte value is bit (k-1) mod 8 of byte (k-1) div 8, lowest first; a box's value
gives its four output bits lowest first; no swap of the halves after the last round).

  password_cipher_reference.py vectors OUT
      checks the standard's known answers with the three differences off, then writes
      "FORM KEY PLAINTEXT CIPHERTEXT" lines (hexadecimal) to OUT: FORM is 3 bits, 1 for the
      bit numbering, 2 for the box output order, 4 for no final swap; 7 is the file's cipher.
  password_cipher_reference.py password-file ADDRESS_FILE PASSWORD OUT
      writes OUT as the file the launcher would store for PASSWORD on the machine whose
      first adapter has the address in ADDRESS_FILE ("0A-1B-2C-3D-4E-5F"): the adapter
      text, the password and a NUL, zero-filled to whole blocks, enciphered with the key
      "r7$Kw!3m".
"""
import sys

IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
      57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]
IP_INV = [IP.index(k) + 1 for k in range(1, 65)]
E = [32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
     16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1]
P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
     2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]
PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27,
       19, 11, 3, 60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
       14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4]
PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
       41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]
SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]
S = [
    "14 4 13 1 2 15 11 8 3 10 6 12 5 9 0 7  0 15 7 4 14 2 13 1 10 6 12 11 9 5 3 8 "
    "4 1 14 8 13 6 2 11 15 12 9 7 3 10 5 0  15 12 8 2 4 9 1 7 5 11 3 14 10 0 6 13",
    "15 1 8 14 6 11 3 4 9 7 2 13 12 0 5 10  3 13 4 7 15 2 8 14 12 0 1 10 6 9 11 5 "
    "0 14 7 11 10 4 13 1 5 8 12 6 9 3 2 15  13 8 10 1 3 15 4 2 11 6 7 12 0 5 14 9",
    "10 0 9 14 6 3 15 5 1 13 12 7 11 4 2 8  13 7 0 9 3 4 6 10 2 8 5 14 12 11 15 1 "
    "13 6 4 9 8 15 3 0 11 1 2 12 5 10 14 7  1 10 13 0 6 9 8 7 4 15 14 3 11 5 2 12",
    "7 13 14 3 0 6 9 10 1 2 8 5 11 12 4 15  13 8 11 5 6 15 0 3 4 7 2 12 1 10 14 9 "
    "10 6 9 0 12 11 7 13 15 1 3 14 5 2 8 4  3 15 0 6 10 1 13 8 9 4 5 11 12 7 2 14",
    "2 12 4 1 7 10 11 6 8 5 3 15 13 0 14 9  14 11 2 12 4 7 13 1 5 0 15 10 3 9 8 6 "
    "4 2 1 11 10 13 7 8 15 9 12 5 6 3 0 14  11 8 12 7 1 14 2 13 6 15 0 9 10 4 5 3",
    "12 1 10 15 9 2 6 8 0 13 3 4 14 7 5 11  10 15 4 2 7 12 9 5 6 1 13 14 0 11 3 8 "
    "9 14 15 5 2 8 12 3 7 0 4 10 1 13 11 6  4 3 2 12 9 5 15 10 11 14 1 7 6 0 8 13",
    "4 11 2 14 15 0 8 13 3 12 9 7 5 10 6 1  13 0 11 7 4 9 1 10 14 3 5 12 2 15 8 6 "
    "1 4 11 13 12 3 7 14 10 15 6 8 0 5 9 2  6 11 13 8 1 4 10 7 9 5 0 15 14 2 3 12",
    "13 2 8 4 6 15 11 1 10 9 3 14 5 0 12 7  1 15 13 8 10 3 7 4 12 5 6 11 0 14 9 2 "
    "7 11 4 1 9 12 14 2 0 6 10 13 15 3 5 8  2 1 14 7 4 10 8 13 15 12 9 0 3 5 6 11",
]
S = [[int(v) for v in box.split()] for box in S]
assert all(len(box) == 64 for box in S)

LOW_BIT_FIRST, BOX_LOW_FIRST, NO_FINAL_SWAP = 1, 2, 4
FILE_FORM = LOW_BIT_FIRST | BOX_LOW_FIRST | NO_FINAL_SWAP
FILE_KEY = b"r7$Kw!3m"


def to_bits(data, form):
    """Bits 1..64 of 8 bytes as a list (index 0 is bit 1)."""
    bits = []
    for byte in data:
        order = range(8) if form & LOW_BIT_FIRST else range(7, -1, -1)
        bits += [(byte >> b) & 1 for b in order]
    return bits


def from_bits(bits, form):
    out = bytearray()
    for i in range(0, 64, 8):
        byte = 0
        for j, bit in enumerate(bits[i:i + 8]):
            byte |= bit << (j if form & LOW_BIT_FIRST else 7 - j)
        out.append(byte)
    return bytes(out)


def pick(bits, table):
    return [bits[k - 1] for k in table]


def subkeys(key, form):
    cd = pick(to_bits(key, form), PC1)
    c, d = cd[:28], cd[28:]
    keys = []
    for shift in SHIFTS:
        c = c[shift:] + c[:shift]
        d = d[shift:] + d[:shift]
        keys.append(pick(c + d, PC2))
    return keys


def f(half, subkey, form):
    x = [a ^ b for a, b in zip(pick(half, E), subkey)]
    out = []
    for j in range(8):
        x1, x2, x3, x4, x5, x6 = x[6 * j:6 * j + 6]
        v = S[j][16 * (2 * x1 + x6) + 8 * x2 + 4 * x3 + 2 * x4 + x5]
        nibble = [(v >> b) & 1 for b in range(4)]
        out += nibble if form & BOX_LOW_FIRST else nibble[::-1]
    return pick(out, P)


def run(block, key, form, decipher):
    keys = subkeys(key, form)
    bits = pick(to_bits(block, form), IP)
    left, right = bits[:32], bits[32:]
    if not decipher:
        for k in keys:
            left, right = right, [a ^ b for a, b in zip(left, f(right, k, form))]
        if not form & NO_FINAL_SWAP:
            left, right = right, left
    else:
        if not form & NO_FINAL_SWAP:
            left, right = right, left
        for k in reversed(keys):
            left, right = [a ^ b for a, b in zip(right, f(left, k, form))], left
    return from_bits(pick(left + right, IP_INV), form)


# The standard's published answers, (key, plaintext, ciphertext).
STANDARD_ANSWERS = [
    ("133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"),
    ("0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"),
    ("FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"),
    ("3000000000000000", "1000000000000001", "958E6E627A05557B"),
    ("1111111111111111", "1111111111111111", "F40379AB9E0EC533"),
    ("0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"),
    ("FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"),
    ("0E329232EA6D0D73", "8787878787878787", "0000000000000000"),
]

# Key and plaintext pairs for the vectors of every form.
VECTOR_INPUTS = [
    ("133457799BBCDFF1", "0123456789ABCDEF"),
    (FILE_KEY.hex().upper(), "0000000000000000"),
    (FILE_KEY.hex().upper(), "3641313246303030"),
    (FILE_KEY.hex().upper(), "FFFFFFFFFFFFFFFF"),
    ("0E329232EA6D0D73", "8787878787878787"),
    ("FEDCBA9876543210", "A5A5A5A55A5A5A5A"),
]


def check_standard():
    for key, plain, cipher in STANDARD_ANSWERS:
        got = run(bytes.fromhex(plain), bytes.fromhex(key), 0, False).hex().upper()
        if got != cipher:
            sys.exit("reference: standard answer wrong for key %s: %s, not %s" % (key, got, cipher))
        back = run(bytes.fromhex(cipher), bytes.fromhex(key), 0, True).hex().upper()
        if back != plain:
            sys.exit("reference: standard deciphering wrong for key %s" % key)
    # Rivest's iterated test: 16 alternating runs, each block its own key.
    x = bytes.fromhex("9474B8E8C73BCA7D")
    for i in range(16):
        x = run(x, x, 0, i % 2 == 1)
    if x.hex().upper() != "1B1A2DDB4C642438":
        sys.exit("reference: iterated standard test gives " + x.hex().upper())


def write_vectors(path):
    check_standard()
    lines = []
    for form in range(8):
        for key, plain in VECTOR_INPUTS:
            cipher = run(bytes.fromhex(plain), bytes.fromhex(key), form, False)
            if run(cipher, bytes.fromhex(key), form, True) != bytes.fromhex(plain):
                sys.exit("reference: form %d does not undo itself" % form)
            lines.append("%d %s %s %s" % (form, key, plain, cipher.hex().upper()))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def adapter_text(address):
    """Each address byte as two upper-case digits, its low four bits first."""
    digits = "0123456789ABCDEF"
    return "".join(digits[b & 15] + digits[b >> 4] for b in address[:6])


def write_password_file(address_file, password, path):
    with open(address_file) as source:
        address = bytes(int(part, 16) for part in source.read().strip().split("-"))
    plain = (adapter_text(address) + password).encode("ascii") + b"\0"
    plain += b"\0" * (-len(plain) % 8)
    cipher = b"".join(run(plain[i:i + 8], FILE_KEY, FILE_FORM, False)
                      for i in range(0, len(plain), 8))
    with open(path, "wb") as out:
        out.write(cipher)


def main(argv):
    if len(argv) == 3 and argv[1] == "vectors":
        write_vectors(argv[2])
    elif len(argv) == 5 and argv[1] == "password-file":
        write_password_file(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
