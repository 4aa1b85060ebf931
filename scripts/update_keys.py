#!/usr/bin/env python3
"""RSA key pairs and signatures for the update server's replies.

A reply is signed by raising its SHA-256 digest, read as a little-endian number, to the
private exponent. The program raises the signature to the public exponent and accepts the
reply only when the whole result equals the digest.

    scripts/update_keys.py create PRIVATE_KEY_FILE   writes the private key, prints the public one
    scripts/update_keys.py sign PRIVATE_KEY_FILE BODY_FILE   prints the signature header's value

Key texts are "exponent,modulus" in hexadecimal. Keep the private key file out of the repository.
"""
import hashlib
import secrets
import sys

PUBLIC_EXPONENT = 65537


def _is_probable_prime(n, rounds=40):
    if n < 4:
        return n in (2, 3)
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for _ in range(rounds):
        x = pow(secrets.randbelow(n - 3) + 2, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def _prime(bits, exponent):
    while True:
        candidate = secrets.randbits(bits) | (3 << (bits - 2)) | 1
        if (candidate - 1) % exponent != 0 and _is_probable_prime(candidate):
            return candidate


def create_key_pair(bits=2048, exponent=PUBLIC_EXPONENT):
    """Returns ((e, n), (d, n)); n has exactly `bits` bits."""
    while True:
        p = _prime(bits // 2, exponent)
        q = _prime(bits - bits // 2, exponent)
        n = p * q
        if p != q and n.bit_length() == bits:
            d = pow(exponent, -1, (p - 1) * (q - 1))
            return (exponent, n), (d, n)


def key_text(key):
    return "%x,%x" % key


def parse_key(text):
    a, b = text.strip().split(",")
    return int(a, 16), int(b, 16)


def digest_value(body):
    return int.from_bytes(hashlib.sha256(body).digest(), "little")


def sign(private_key, body):
    d, n = private_key
    return "%x" % pow(digest_value(body), d, n)


def main(argv):
    if len(argv) == 3 and argv[1] == "create":
        public, private = create_key_pair()
        with open(argv[2], "w") as f:
            f.write(key_text(private) + "\n")
        print(key_text(public))
        return 0
    if len(argv) == 4 and argv[1] == "sign":
        with open(argv[2]) as f:
            private = parse_key(f.read())
        with open(argv[3], "rb") as f:
            print(sign(private, f.read()))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
