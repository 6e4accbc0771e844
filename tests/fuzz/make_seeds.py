#!/usr/bin/env python3
"""Seed corpora of the fuzz harnesses, made from the shared Korrin programs.

make_seeds.py SHARED_PROGRAMS_DIR OUT_DIR [DWARF_DATA_DIR]

OUT_DIR/<harness>/ is emptied and filled: programs for the ELF reader and the loader (and, in
OUT_DIR/loader_large/, a program whose segment declares 3.9 GB of memory: fuzz.loader.large_memory's
input, kept out of the loader's corpus, where every input mutated from it would take the time of
zeroing that memory), option
files naming a program and the options it could be run with, watch files on the program's own
symbols (addresses read with readelf), and the DWARF sections of a few programs for the DWARF 2
reader (in the harness's input form: a flag byte, then each section as a 32-bit little-endian
length and its bytes). DWARF_DATA_DIR, when given, holds the hand-written DWARF 2 sections of
Varnel's tests (sample_dwarf_EL.debug_info.bin and so on), which become seeds as well.
"""
import os
import shutil
import struct
import subprocess
import sys

FOLDERS = ["k1000-le", "k3000-be", "k5000plus-le"]


def symbols(program):
    """name -> address of the program's defined symbols (empty when readelf is missing)."""
    try:
        text = subprocess.run(["readelf", "-sW", program], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    found = {}
    for line in text.splitlines():
        f = line.split()
        if len(f) >= 8 and f[0].endswith(":") and f[6] != "UND":
            try:
                found.setdefault(f[7], int(f[1], 16))
            except ValueError:
                pass
    return found


DWARF_SECTIONS = [".debug_abbrev", ".debug_info", ".debug_str", ".debug_line", ".debug_frame"]
DWARF_PROGRAMS = ["hello", "sort", "intmath"]


def elf_sections(image):
    """name -> bytes of an ELF32 file's sections (read from its section headers)."""
    if image[:4] != b"\x7fELF" or image[4] != 1:
        return {}
    order = "<" if image[5] == 1 else ">"
    shoff, = struct.unpack_from(order + "I", image, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from(order + "HHH", image, 0x2e)
    headers = [struct.unpack_from(order + "IIIIIIIIII", image, shoff + i * shentsize) for i in range(shnum)]
    names = headers[shstrndx]
    found = {}
    for h in headers:
        at = names[4] + h[0]
        name = image[at:image.index(b"\0", at)].decode("latin-1")
        if h[1] != 8:  # SHT_NOBITS has no bytes
            found[name] = image[h[4]:h[4] + h[5]]
    return found


def large_memory(image):
    """The program with its last loadable segment's memory reaching up to 0xf8000000 (about 3.9 GB
    more, no more file bytes): its store is allocated whole and left untouched."""
    order = "<" if image[5] == 1 else ">"
    phoff, = struct.unpack_from(order + "I", image, 0x1c)
    phentsize, phnum = struct.unpack_from(order + "HH", image, 0x2a)
    image = bytearray(image)
    last = None
    for i in range(phnum):
        at = phoff + i * phentsize
        p_type, _, p_vaddr = struct.unpack_from(order + "III", image, at)
        if p_type == 1 and (last is None or p_vaddr > last[1]):
            last = (at, p_vaddr)
    if last:
        struct.pack_into(order + "I", image, last[0] + 20, 0xf8000000 - last[1])
    return bytes(image)


def dwarf_seed(sections, big):
    seed = bytes([1 if big else 0])
    for name in DWARF_SECTIONS:
        data = sections.get(name, b"")
        seed += struct.pack("<I", len(data)) + data
    return seed


def sample_sections(folder, order):
    """The hand-written sections of one byte order, by name (empty when absent)."""
    found = {}
    for name in DWARF_SECTIONS:
        path = os.path.join(folder, "sample_dwarf_%s.%s.bin" % (order, name[1:]))
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def main():
    shared, out = sys.argv[1], sys.argv[2]
    programs = [os.path.join(shared, folder, "hello.out") for folder in FOLDERS]
    programs = [p for p in programs if os.path.isfile(p)]
    if not programs:
        sys.exit("make_seeds: no programs under " + shared)

    dirs = {}
    for harness in ["elf_reader", "loader", "loader_large", "option_file", "watch_file", "dwarf2"]:
        d = os.path.join(out, harness)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        dirs[harness] = d

    def put(harness, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(os.path.join(dirs[harness], name), mode) as f:
            f.write(data)

    for i, program in enumerate(programs):
        with open(program, "rb") as f:
            image = f.read()
        put("elf_reader", "program%d.out" % i, image)
        put("loader", "program%d.out" % i, image)
    with open(programs[0], "rb") as f:
        put("loader_large", "large_memory.out", large_memory(f.read()))

    for folder in FOLDERS:
        for name in DWARF_PROGRAMS:
            path = os.path.join(shared, folder, name + ".out")
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    image = f.read()
                put("dwarf2", "%s-%s.dwarf" % (folder, name), dwarf_seed(elf_sections(image), image[5] == 2))
    if len(sys.argv) > 3:
        for order in ["EL", "EB"]:
            sections = sample_sections(sys.argv[3], order)
            if sections:
                put("dwarf2", "sample-%s.dwarf" % order, dwarf_seed(sections, order == "EB"))

    program = programs[0]
    syms = symbols(program)
    main_addr = syms.get("main", 0x8000)
    ciobuf = syms.get("_CIOBUF_", syms.get("__CIOBUF_", 0x9000))
    exit_addr = syms.get("C$$EXIT", 0x8400)

    options = [
        "-q -mvK3000 -icache 16K 32 1 c 0:64K -dcache 4K 32 2 wa 0x80000000:64K:1\n"
        "-l2cache 64K 128 4 -l2miss_penalty 8 -imiss_penalty 6 %s arg1 arg2\n" % program,
        "-prof -start_prof main 3 -stop_prof 0x%x -exit_sim 0x%x 1 -pc_trace\n"
        "-path_prof 8 -alloc 0x10000 4K -time_prof 1000 -dma_viewer %s\n" % (main_addr, exit_addr, program),
        "-proc -fast -mem_trap -proc -q -mvK5000 %s\n" % program,
        "-icache 1K 32 1 nc -invalidate icache 100+-10 random random consecutive\n"
        "-spl_delay 3 -max_prefetch 2 -l2latency 20 -sim_cache_size 1K -mem4x64 -mem\n"
        "-cpu_id 0x12 3 -mode user -entry_pt 0x%x -exec %s\n" % (main_addr, program),
        "-kseri0 i=%s 1.5 o=serial.out 2 -efi1 libaccel.so 2 4 -edma3 10 2.5 -edma\n"
        "-mem_prof ref,read,miss,wmissrate -sim_stdout sim.log -prefix run -calls -xml\n"
        "-l2cache3 32K 64 2 0:1M -l2_power_down 16K 4 2 1 -wb_size 8 -l2busy 2 %s\n" % (program, program),
        "-load_alloc 8K -store_alloc 4 -mem_alloc 1M -mem_limit 64M -build -timestamp\n"
        "-start_pc_trace 0x%x 2 -stop_pc_trace main -print_stats 0x%x -clear_stats main\n"
        "-cmd_file options.cmd %s\n" % (main_addr, exit_addr, program),
    ]
    for i, text in enumerate(options):
        put("option_file", "options%d.cmd" % i, text)

    watches = [
        "ciobuf 0x%x 4 value=%%u\nentry 0x%x 2 [%%08x]\n" % (ciobuf, main_addr),
        "byte 0x%x 1 c=%%c_%%%%_%%5.3d\nword %d 4 %%#-12x%%s%%n\n\n" % (ciobuf + 1, main_addr),
        "%s 0x%x 8 %%lld\nsym main 4 v=%%u\n" % ("x" * 40, exit_addr),
    ]
    for i, text in enumerate(watches):
        put("watch_file", "watch%d.txt" % i, text)


if __name__ == "__main__":
    main()
