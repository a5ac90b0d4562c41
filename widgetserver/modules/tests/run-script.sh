#!/bin/sh
# Runs a harness script in check mode inside a scratch directory of its own:
# a private home and run-time directory (the desktop's file dialog keeps its
# settings and caches there), UTF-8 file names, and the files the scripts
# name by relative path: a picture, a FIFO, a directory, a file that is no
# picture, a picture file too large to read, small files of large pictures,
# and a small tree for the file dialog.
#   run-script.sh <wsx-harness> <script> [harness options]
set -u
harness=${1:?usage: run-script.sh <wsx-harness> <script> [options]}
script=${2:?usage: run-script.sh <wsx-harness> <script> [options]}
shift 2
data=$(cd "$(dirname "$0")/data" && pwd)
case $script in /*) ;; *) script=$(pwd)/$script ;; esac
case $harness in /*) ;; *) harness=$(pwd)/$harness ;; esac

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/run" "$dir/work/subdir" "$dir/work/tree/docs" "$dir/work/tree/grüße"
chmod 700 "$dir/run"
cp "$data/dot.xpm" "$dir/work/"
mkfifo "$dir/work/fifo"
echo hello >"$dir/work/notapicture.txt"
# Larger than any picture a list shows; sparse, so it costs no disk.
cp "$data/dot.xpm" "$dir/work/huge.xpm"
truncate -s 65M "$dir/work/huge.xpm"
# Small files that hold large pictures: black PNGs of one bit a pixel, whose
# rows of zeros compress to almost nothing.
python3 - "$dir/work" <<'EOF' || exit 2
import struct, sys, zlib
def png(name, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = bytes(1 + (width + 7) // 8)
    z = zlib.compressobj(9)
    pixels = b"".join(z.compress(row) for _ in range(height)) + z.flush()
    with open(sys.argv[1] + "/" + name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
                + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))
png("large.png", 4000, 3000)
png("over.png", 8193, 8192)
png("vast.png", 16000, 16000)
EOF
for f in docs/a.txt docs/b.cpp docs/c.h grüße/über.txt; do
    echo "$f" >"$dir/work/tree/$f"
done

export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache" LANG=C.UTF-8 LC_ALL=C.UTF-8
cd "$dir/work" || exit 2
"$harness" -c "$@" "$script"
