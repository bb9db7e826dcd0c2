#!/usr/bin/python3
"""Seals and opens files in the local sealed format with an AES-GCM implementation of its own.

scelle_independant.py ouvrir CLE_HEX FICHIER        -> prints the plaintext in hex, or "refuse"
scelle_independant.py sceller CLE_HEX CLAIR SORTIE  -> writes the sealed form of the file CLAIR
"""
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIE = b"KZVv1\x00"


def ouvrir(cle, chemin):
    contenu = open(chemin, "rb").read()
    if len(contenu) < 34 or contenu[:6] != MAGIE:
        print("refuse")
        return
    try:
        clair = AESGCM(cle).decrypt(contenu[6:18], contenu[18:], None)
    except InvalidTag:
        print("refuse")
        return
    print(clair.hex())


def sceller(cle, clair, sortie):
    nonce = os.urandom(12)
    donnees = open(clair, "rb").read()
    open(sortie, "wb").write(MAGIE + nonce + AESGCM(cle).encrypt(nonce, donnees, None))


if __name__ == "__main__":
    action, cle = sys.argv[1], bytes.fromhex(sys.argv[2])
    if action == "ouvrir":
        ouvrir(cle, sys.argv[3])
    else:
        sceller(cle, sys.argv[3], sys.argv[4])
