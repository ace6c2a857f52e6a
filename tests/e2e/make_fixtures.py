#!/usr/bin/python3
"""Makes the small 7z archives the end-to-end tests append to the stub.

make_fixtures.py OUTDIR PROBE_EXE CONSOLE_EXE
  probe-setup.7z   setup.exe (the probe) and data\\readme.txt
  probe-app.7z     app.exe (the probe) and data\\readme.txt
  text-only.7z     readme.txt alone (no program to start)
  big-app.7z       app.exe (the probe), four 10 MiB files of zeros and 500 small
                   files in 5 folders: small to store, but writing it takes
                   long enough (seconds under Wine) to read the progress dialog
                   and to press Cancel
  console-setup.7z setup.exe (a console program that returns 0 at once)
"""
import os
import sys
import tempfile

import py7zr


def write(path, members, filters=None):
    tmp = path + ".part"
    with tempfile.TemporaryDirectory() as staging:
        with py7zr.SevenZipFile(tmp, "w", filters=filters) as archive:
            for index, (name, data) in enumerate(members):
                source = os.path.join(staging, str(index))
                with open(source, "wb") as f:
                    f.write(data)
                archive.write(source, name)
    os.replace(tmp, path)


def main():
    outdir, probe, console = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(outdir, exist_ok=True)
    with open(probe, "rb") as f:
        probe_bytes = f.read()
    readme = b"payload of the end-to-end tests\r\n"
    write(os.path.join(outdir, "probe-setup.7z"),
          [("setup.exe", probe_bytes), ("data/readme.txt", readme)])
    write(os.path.join(outdir, "probe-app.7z"),
          [("app.exe", probe_bytes), ("data/readme.txt", readme)])
    write(os.path.join(outdir, "text-only.7z"), [("readme.txt", readme)])
    with open(console, "rb") as f:
        write(os.path.join(outdir, "console-setup.7z"), [("setup.exe", f.read())])
    zeros = bytes(10 << 20)
    write(os.path.join(outdir, "big-app.7z"),
          [("app.exe", probe_bytes)] + [("big/part%d.bin" % i, zeros) for i in range(4)]
          + [("many/%02d/%03d.txt" % (i // 100, i % 100), readme * (1 + i % 50))
             for i in range(500)],
          filters=[{"id": py7zr.FILTER_LZMA2, "preset": 1}])


if __name__ == "__main__":
    main()
