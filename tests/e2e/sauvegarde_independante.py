#!/usr/bin/env python3
"""Opens a backup blob with libraries of its own (argon2-cffi, cryptography): prints the plaintext, or
"refuse" when the blob does not open. Arguments: the normalised recovery code, the blob as URL-safe Base64
without padding."""
import base64
import struct
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def ouvrir(code: str, texte: str) -> str:
    blob = base64.urlsafe_b64decode(texte + "=" * (-len(texte) % 4))
    if len(blob) < 60 or blob[:8] != b"QORSAUV1":
        return "refuse"
    memoire, iterations = struct.unpack(">II", blob[8:16])
    sel, nonce, chiffre = blob[16:32], blob[32:44], blob[44:]
    cle = hash_secret_raw(code.encode("ascii"), sel, time_cost=iterations, memory_cost=memoire,
                          parallelism=1, hash_len=32, type=Type.ID, version=19)
    try:
        return AESGCM(cle).decrypt(nonce, chiffre, b"e2e-perso-sauvegarde-v1").decode("utf-8")
    except InvalidTag:
        return "refuse"


if __name__ == "__main__":
    print(ouvrir(sys.argv[1], sys.argv[2]))
