#!/usr/bin/env bash
# verify-signature.sh KEY.asc FILE FILE.asc
# Checks FILE against its detached signature FILE.asc with the armoured public
# key KEY.asc (and no other key). Fails, naming FILE, when it does not verify.
set -euo pipefail
key=$1 file=$2 sig=$3
for f in "$key" "$file" "$sig"; do
  [ -f "$f" ] || { echo "verify-signature: missing $f" >&2; exit 1; }
done
home=$(mktemp -d "${TMPDIR:-/tmp}/verify-signature.XXXXXX")
trap 'rm -rf "$home"' EXIT
# gpgv reads binary keyrings only; a private GNUPGHOME keeps root's own untouched.
GNUPGHOME=$home gpg --batch --quiet --dearmor <"$key" >"$home/key.gpg"
if ! out=$(GNUPGHOME=$home gpgv --keyring "$home/key.gpg" "$sig" "$file" 2>&1); then
  printf '%s\n' "$out" | sed 's/^/  /' >&2
  echo "verify-signature: BAD SIGNATURE: $file does not verify against $sig with the key in $key" >&2
  exit 1
fi
echo "verify-signature: good signature on $(basename "$file")"
