#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into fuzz/corpus.

Run from the project folder after a plain build (build/dravik-cli compiles
the PL/0 programs of the tests for the assembler's seeds). Inputs found by
fuzzing are added to the corpus folders beside these.
"""
import glob
import os
import shutil
import struct
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, 'fuzz', 'corpus')


def put(target, name, data):
    if isinstance(data, str):
        data = data.encode()
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), 'wb') as f:
        f.write(data)


def word(x):
    return struct.pack('<Q', x)


def instr(sign, op, address):
    return (sign << 17) | (op << 12) | (address & 0xfff)


# --- fuzz_asm: main.a, one.a and two.a separated by NUL bytes ---------------
for path in sorted(glob.glob(os.path.join(ROOT, 'runtime', '*.a'))):
    put('fuzz_asm', 'runtime-' + os.path.basename(path), open(path, 'rb').read())
SOURCES = {
    'mnemonics': "  stop 5\n  -RADD 10\n  tr 5000\n  extr 7\n  -storea 9\n  copy 2048\n",
    'star': "  res 10\n  tr *+2\n  tr *\n  tr * - 3\n",
    'word': "  noop\n  word -5\n  -word 5\n  word 5000\n  word x\nx stop 1\n",
    'res': "a res\nb res 1\nc stop 0\n  tr a\n  tr b\n  tr c\n  noop\nr -res 3\n  tr r\n",
    'char': "  char \"HELLO\"\n  char \"\"\n  char \"aB\"\nmsg char \"0 .*+/,%-$9Z\"\n  tr msg\n",
    'hword': "  hword 0777777\n  hword 10\n  hword 012\n  -hword 3\n  hword x\nx hword *\n",
    'literals': "  radd =-0\n  radd =0\n  radd =+7\n  radd =u262143\n  -radd =-5\n"
                "  -radd =u68719476735\n  -radd =@x\nx stop\n  radd =1\n",
    'end': "# heading\n\n  stop 1 # c\nx end\n  bogus\n",
    'incl': "  incl one.a\n  tr .go\n  incl two.a\n\0.go radd x\n  store .y\nx hword 5\n"
            "\0.y res 4\n  -copy .y\n  stop .go\n",
    'incl-lib': "  incl self-load.a\n  incl stack.a\n  incl print.a\n  incl print-number.a\n  stop 0\n",
    'errors': "x\n  -\n  char abc\nx stop\n  radd nothere\n  bogus 1\n",
}
for name, text in SOURCES.items():
    put('fuzz_asm', 'src-' + name, text)

# --- fuzz_pl0: the test programs; their out.a also seeds the assembler -------
cli = os.path.join(ROOT, 'build', 'dravik-cli')
work = tempfile.mkdtemp()
for path in sorted(glob.glob(os.path.join(ROOT, 'tests', 'pl0', 'programs', '*.pl0'))):
    base = os.path.basename(path)[:-4]
    put('fuzz_pl0', 'prog-' + base, open(path, 'rb').read())
    if base in ('factorial', 'nested', 'primes', 'relations', 'digits') and os.path.exists(cli):
        shutil.copy(path, os.path.join(work, 'p.pl0'))
        if subprocess.run([cli, 'pl0', os.path.join(work, 'p.pl0')], capture_output=True).returncode == 0:
            put('fuzz_asm', 'pl0-' + base, open(os.path.join(work, 'out.a'), 'rb').read())
shutil.rmtree(work)
for name, text in {
        'errors': "var x; begin x := ; end.",
        'const': "const a = 5, b = 7; var c; procedure p; begin c := a * b end; begin call p; print c end.",
        'while': "var i; begin i := 0; while i < 10 do begin i := i + 1; if odd i then print i end end.",
}.items():
    put('fuzz_pl0', 'src-' + name, text)

# --- fuzz_media: deck, tape, drum (FuzzedDataProvider strings, each ended by
# a backslash and another byte), the program two bytes an instruction, then
# the sense switches and the flags (taken from the end) ---------------------
EOR, EOF = 1 << 62, 1 << 63
ADDRESSES = [128, 129, 130, 131, 256, 257, 258, 259, 512, 1024, 2048, 64, 65, 69, 74, 0, 1, 4094]


def text(data):
    return data.replace(b'\\', b'\\\\') + b'\\x'


def unit_op(op, address):
    return bytes([op - 24, ADDRESSES.index(address)])


def copy(address):  # a minus COPY to a memory address
    return bytes([7 | 8 | ((address >> 4) & 0xf0), address & 0xff])


deck = b''.join(word(i * 1000 + 7) for i in range(50))
tape = b''.join(word(i) for i in range(5)) + word(EOR) + b''.join(word(i + 100) for i in range(3)) + word(EOF)
drum = b''.join(word(i * 3) for i in range(40))
PROGRAMS = {
    'reader': unit_op(24, 2048) + copy(200) * 26 + unit_op(24, 2048) + copy(300) * 3,
    'tape-read': unit_op(24, 256) + copy(200) * 7 + unit_op(24, 256) + copy(220) * 4
                 + unit_op(25, 256) + copy(230) * 3,
    'tape-write': unit_op(26, 257) + copy(2) * 5 + unit_op(27, 257) + unit_op(28, 257)
                  + unit_op(24, 257) + copy(240) * 6,
    'drum': unit_op(29, 128) + unit_op(24, 128) + copy(200) * 4 + unit_op(26, 128) + copy(0) * 3
            + unit_op(29, 4094) + unit_op(26, 129) + copy(4) * 2,
    'punch-print': unit_op(26, 1024) + copy(0) * 30 + unit_op(26, 512) + copy(0) * 24
                   + unit_op(26, 512) + copy(4) * 5,
    'folder-tape': unit_op(24, 258) + copy(100) + unit_op(26, 258) + copy(100) + unit_op(27, 259),
    'sense': unit_op(30, 64) + unit_op(30, 65) + unit_op(30, 69) + unit_op(30, 74),
}
for name, program in PROGRAMS.items():
    for flags in (0x01, 0x33):
        put('fuzz_media', 'media-%s-%02x' % (name, flags),
            text(deck) + text(tape) + text(drum) + program + bytes([0x3f, flags]))

# --- fuzz_cpu: memory three bytes a cell, then 42 bytes of registers and
# switches and the flags (taken from the end) --------------------------------
def cell(x):
    return bytes([(x >> 16) & 3, (x >> 8) & 0xff, x & 0xff])


CPU_PROGRAMS = {
    'count': [instr(0, 10, 100), instr(0, 9, 101), instr(0, 12, 100), instr(0, 1, 0)],
    'arith': [instr(1, 10, 100), instr(1, 16, 102), instr(1, 18, 104), instr(0, 19, 0),
              instr(0, 20, 5), instr(0, 21, 7), instr(0, 22, 40), instr(0, 23, 3),
              instr(1, 13, 100), instr(0, 13, 101), instr(0, 2, 0), instr(0, 0, 0)],
    'io': [instr(0, 24, 2048), instr(1, 31, 200), instr(0, 26, 256), instr(1, 31, 200),
           instr(0, 27, 256), instr(0, 28, 256), instr(0, 24, 256), instr(1, 31, 210),
           instr(0, 26, 128), instr(1, 31, 0), instr(0, 26, 1024), instr(1, 31, 0),
           instr(0, 26, 512), instr(1, 31, 0), instr(0, 0, 0)],
}
for name, program in CPU_PROGRAMS.items():
    image = b''.join(cell(x) for x in program)
    image += cell(0) * (100 - len(program)) + b''.join(cell(x) for x in (7, 3, 0x1ffff, 5, 0, 9))
    for flags in (0x00, 0x0e):
        put('fuzz_cpu', 'cpu-%s-%02x' % (name, flags), image + bytes(42) + bytes([flags]))
