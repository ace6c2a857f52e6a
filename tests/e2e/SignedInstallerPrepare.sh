#!/usr/bin/env bash
# Builds an installer with the Windows builder (under Wine) and signs it with
# Authenticode: a self-signed code-signing certificate made here with openssl,
# then osslsigncode. Leaves in OUTDIR: installer-unsigned.exe, installer-signed.exe.
# Usage: SignedInstallerPrepare.sh WINE_RUN BUILDER_EXE STUB_EXE PACKAGE_EXE OUTDIR
set -euo pipefail
wine_run=$1 builder=$2 stub=$3 package=$4 out=$5
rm -rf "$out"
mkdir -p "$out/payload/docs"
cp "$package" "$out/payload/package.exe"
printf 'Signed installer payload\r\n' > "$out/payload/docs/readme.txt"
printf 'RunProgram="package.exe --signed"\n' > "$out/config.txt"

win() { winepath -w "$1" 2>/dev/null; }
"$wine_run" "$builder" build --stub "$(win "$stub")" --payload "$(win "$out/payload")" \
  --config "$(win "$out/config.txt")" --out "$(win "$out/installer-unsigned.exe")"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Installer Test Signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$out/key.pem" -out "$out/cert.pem" 2>/dev/null
osslsigncode sign -certs "$out/cert.pem" -key "$out/key.pem" -h sha256 -n "Signed installer test" \
  -in "$out/installer-unsigned.exe" -out "$out/installer-signed.exe" >/dev/null
osslsigncode verify -CAfile "$out/cert.pem" "$out/installer-signed.exe" | grep -q "Signature verification: ok"
echo "signed installer: $out/installer-signed.exe ($(stat -c %s "$out/installer-unsigned.exe") -> $(stat -c %s "$out/installer-signed.exe") bytes)"
