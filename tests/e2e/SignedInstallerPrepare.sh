#!/usr/bin/env bash
# Builds an installer with the Windows builder (under Wine) and signs it with
# Authenticode: a self-signed code-signing certificate made here with openssl,
# then osslsigncode. Then a branded installer from both builders, the Linux one
# signing it with a .pfx, each checked with tools that are not ours. Leaves in
# OUTDIR: installer-unsigned.exe, installer-signed.exe, installer-branded.exe.
# Usage: SignedInstallerPrepare.sh WINE_RUN BUILDER_EXE STUB_EXE PACKAGE_EXE OUTDIR NATIVE_BUILDER
set -euo pipefail
wine_run=$1 builder=$2 stub=$3 package=$4 out=$5 native_builder=$6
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

# verify from both builders: the Linux one checks the signer with OpenSSL's
# library (a test certificate, so a note), the Windows one the digest; a copy
# whose config block was changed after signing fails both, as do bytes appended.
said=$("$native_builder" verify "$out/installer-signed.exe")
grep -q "note: signed by CN=Installer Test Signer, a certificate this machine does not trust" <<<"$said"
said=$("$wine_run" "$builder" verify "$(win "$out/installer-signed.exe")")
grep -q "digest recomputed from the file matches the signed one" <<<"$said"
/usr/bin/python3 - "$out" <<'PY'
import sys
signed = open(sys.argv[1] + "/installer-signed.exe", "rb").read()
changed = signed.replace(b"package.exe --signed", b"package.exe --sigxed", 1)
assert changed != signed
open(sys.argv[1] + "/installer-changed.exe", "wb").write(changed)
open(sys.argv[1] + "/installer-appended.exe", "wb").write(signed + b"appended")
PY
for tampered in changed:"digest differs from the one the signature holds" \
                appended:"8 bytes after the certificate table"; do
  file=$out/installer-${tampered%%:*}.exe
  if said=$("$native_builder" verify "$file"); then echo "verify passed $file" >&2; exit 1; fi
  grep -q "${tampered#*:}" <<<"$said"
  if said=$("$wine_run" "$builder" verify "$(win "$file")"); then echo "verify (Windows) passed $file" >&2; exit 1; fi
  grep -q "${tampered#*:}" <<<"$said"
done
echo "verify: the signed installer passes, changed copies fail (both builders)"

# Without branding options the installer begins with the stub file byte for byte.
cmp -n "$(stat -c %s "$stub")" "$stub" "$out/installer-unsigned.exe"

# Branding: an icon of four sizes (the 256-pixel one as PNG), every version
# string, an execution level. The Windows builder (under Wine) and the Linux
# builder must make the same stub image; the Linux one also signs with a
# password-protected .pfx whose password comes from the environment.
/usr/bin/python3 - "$out" <<'PY'
import random, sys
from PIL import Image
for size, colour in ((16, (200, 40, 40, 255)), (32, (40, 160, 40, 255)), (48, (40, 40, 200, 255))):
    image = Image.new("RGBA", (size, size), colour)
    image.putpixel((0, 0), (0, 0, 0, 0))
    image.save("%s/brand-%d.png" % (sys.argv[1], size))
# Noise does not compress: the icon outgrows the stub's resource section, so
# the new resources go into a new last section.
noise = random.Random(7)
Image.frombytes("RGBA", (256, 256), bytes(noise.getrandbits(8) for _ in range(256 * 256 * 4))).save(
    "%s/brand-256.png" % sys.argv[1])
PY
icotool -c -o "$out/brand.ico" "$out/brand-16.png" "$out/brand-32.png" "$out/brand-48.png" -r "$out/brand-256.png"
brand_args() {  # $1: a function that spells a path for the builder
  echo --icon; "$1" "$out/brand.ico"
  echo --execution-level; echo highestAvailable
  for pair in "CompanyName=Zeta Render Works" "ProductName=Zeta Node" "FileVersion=2.5.17.3" \
              "ProductVersion=2.5.0.0" "FileDescription=Zeta Node Setup" "LegalCopyright=(C) 2026 Zeta" \
              "OriginalFilename=zeta-setup.exe"; do
    echo --version-info; echo "$pair"
  done
}
same() { echo "$1"; }
mapfile -t win_brand < <(brand_args win)
mapfile -t unix_brand < <(brand_args same)
"$wine_run" "$builder" build --stub "$(win "$stub")" --payload "$(win "$out/payload")" \
  --config "$(win "$out/config.txt")" --out "$(win "$out/installer-branded-win.exe")" "${win_brand[@]}" >/dev/null

openssl pkcs12 -export -inkey "$out/key.pem" -in "$out/cert.pem" -out "$out/signer.pfx" \
  -passout pass:"brand test pass"
BRAND_PFX_PASSWORD="brand test pass" "$native_builder" build --stub "$stub" --payload "$out/payload" \
  --config "$out/config.txt" --out "$out/installer-branded.exe" "${unix_brand[@]}" \
  --sign-pfx "$out/signer.pfx" --sign-password-env BRAND_PFX_PASSWORD \
  --sign-description "Zeta Node Setup" --sign-url "https://zeta.invalid/" </dev/null > "$out/branded-build.txt"
offset=$(sed -n 's/.*archive at offset \([0-9]*\).*/\1/p' "$out/branded-build.txt")
# Signing set the checksum and the certificate table entry; all else is equal.
/usr/bin/python3 - "$out/installer-branded-win.exe" "$out/installer-branded.exe" "$offset" <<'PY'
import struct, sys
a, b = (bytearray(open(f, "rb").read()[:int(sys.argv[3])]) for f in sys.argv[1:3])
optional = struct.unpack_from("<I", a, 0x3C)[0] + 24
for at, n in ((optional + 64, 4), (optional + 112 + 4 * 8, 8)):
    a[at:at + n] = b[at:at + n] = bytes(n)
assert a == b, "the Windows and the Linux builder made different stub images"
PY

# Read back by tools that are not ours: icoutils for the resources, osslsigncode
# for the signature.
wrestool -l "$out/installer-branded.exe" > "$out/branded-resources.txt"
grep -q -- "--type=14 --name=1 --language=1033" "$out/branded-resources.txt"
grep -q -- "--type=5 --name=97 --language=1033" "$out/branded-resources.txt"
wrestool -x -t14 -n1 -o "$out/branded-back.ico" "$out/installer-branded.exe"
diff <(icotool -l "$out/brand.ico") <(icotool -l "$out/branded-back.ico")
mkdir -p "$out/icons-in" "$out/icons-back"
icotool -x -o "$out/icons-in" "$out/brand.ico"
icotool -x -o "$out/icons-back" "$out/branded-back.ico"
for f in "$out"/icons-in/*.png; do cmp "$f" "$out/icons-back/$(basename "$f" | sed 's/^brand/branded-back/')"; done
wrestool -x --raw -t16 "$out/installer-branded.exe" | /usr/bin/python3 -c '
import sys
text = sys.stdin.buffer.read().decode("utf-16-le", "replace")
for want in ("Zeta Render Works", "Zeta Node", "2.5.17.3", "2.5.0.0", "Zeta Node Setup", "(C) 2026 Zeta", "zeta-setup.exe"):
    assert want in text, "version block lacks " + want'
wrestool -x --raw -t24 "$out/installer-branded.exe" > "$out/branded-manifest.xml"
grep -q 'requestedExecutionLevel level="highestAvailable"' "$out/branded-manifest.xml"
grep -q 'Microsoft.Windows.Common-Controls' "$out/branded-manifest.xml"
osslsigncode verify -CAfile "$out/cert.pem" "$out/installer-branded.exe" | grep -q "Signature verification: ok"
echo "branded installer: $out/installer-branded.exe (archive at offset $offset, signed with a .pfx)"
