#!/usr/bin/python3
"""Makes the small 7z archives the end-to-end tests append to the stub.

make_fixtures.py OUTDIR PROBE_EXE
  probe-setup.7z   setup.exe (the probe) and data\\readme.txt
  probe-app.7z     app.exe (the probe) and data\\readme.txt
  text-only.7z     readme.txt alone (no program to start)
"""
import os
import sys
import tempfile

import py7zr


def write(path, members):
    tmp = path + ".part"
    with tempfile.TemporaryDirectory() as staging:
        with py7zr.SevenZipFile(tmp, "w") as archive:
            for index, (name, data) in enumerate(members):
                source = os.path.join(staging, str(index))
                with open(source, "wb") as f:
                    f.write(data)
                archive.write(source, name)
    os.replace(tmp, path)


def main():
    outdir, probe = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    with open(probe, "rb") as f:
        probe_bytes = f.read()
    readme = b"payload of the end-to-end tests\r\n"
    write(os.path.join(outdir, "probe-setup.7z"),
          [("setup.exe", probe_bytes), ("data/readme.txt", readme)])
    write(os.path.join(outdir, "probe-app.7z"),
          [("app.exe", probe_bytes), ("data/readme.txt", readme)])
    write(os.path.join(outdir, "text-only.7z"), [("readme.txt", readme)])


if __name__ == "__main__":
    main()
