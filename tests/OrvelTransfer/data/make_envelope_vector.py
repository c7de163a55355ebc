#!/usr/bin/env python3
"""Writes envelope-vector.hex: a sealed archive made without Tavra's code, from Python's
hashlib (PBKDF2-HMAC-SHA256) and the `cryptography` package (AES-256-GCM)."""
import hashlib
import struct
import unicodedata

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

password = unicodedata.normalize("NFC", "Crème brûlée")
iterations = 310_000
salt = bytes(range(16))
nonce = bytes(range(0xA0, 0xAC))
plain = b"Tavra envelope vector\n" + bytes(range(256))

header = b"ORVELENC1" + struct.pack(">I", iterations) + salt + nonce
key = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations, 32)
sealed = header + AESGCM(key).encrypt(nonce, plain, header)  # ciphertext followed by the tag

with open("envelope-vector.hex", "w") as out:
    out.write(sealed.hex() + "\n")
with open("envelope-vector-plain.hex", "w") as out:
    out.write(plain.hex() + "\n")
