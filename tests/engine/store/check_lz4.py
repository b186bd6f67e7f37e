# A second LZ4 reader for the joined blocks: each argument names a pair of
# files NAME.lz4 (one block) and NAME.raw (the bytes it must decode to).
import sys

import lz4.block

bad = 0
for name in sys.argv[1:]:
    block = open(name + ".lz4", "rb").read()
    raw = open(name + ".raw", "rb").read()
    try:
        got = lz4.block.decompress(block, uncompressed_size=len(raw))
    except Exception as e:  # a block it cannot read is a failure like any other
        got = None
        print(name, "not readable:", e)
    if got != raw:
        bad += 1
        if got is not None:
            print(name, "decodes to other bytes")
print("OK" if bad == 0 else "FAILED %d" % bad)
