"""What the scripts that time `vorbask scan` share: the rules they scan with,
made from a set of the shared workload, and running and timing programs.

A set's NAME.sigs.tsv lists one signature a line: id, flags (`i` caseless or
`c` exact case, a trailing `w` for the UTF-16LE form too) and the pattern in
hex. Both tools get one reportable rule per signature, named `p<id>`, that
fires when the signature occurs: our rule source, compiled with `vorbask
build`, and YARA rules (`wide ascii` for `w`, `nocase` for `i`), compiled
with `yarac`.
"""

import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_signatures(path):
    """[(id, exact_case, wide, pattern bytes)] in the order of the file."""
    signatures = []
    with open(path, encoding="ascii") as lines:
        for line in lines:
            fields = line.split()
            if len(fields) != 3:
                continue
            ident, flags, pattern = fields
            signatures.append((int(ident), flags.startswith("c"), flags.endswith("w"),
                               bytes.fromhex(pattern)))
    return signatures


def vorbask_source(signatures):
    lines = ['build-time "2026-01-01T00:00:00Z";']
    for ident, exact, wide, pattern in signatures:
        attributes = (" exact-case" if exact else "") + (" utf16" if wide else "")
        hex_bytes = " ".join(f"{b:02X}" for b in pattern)
        lines.append(f"signature {ident}{attributes} = {{{hex_bytes}}};")
        lines.append(f'rule {ident} "p{ident}" reportable = sig({ident});')
    return "\n".join(lines) + "\n"


def yara_source(signatures):
    lines = []
    for ident, exact, wide, pattern in signatures:
        hex_bytes = "".join(f"\\x{b:02x}" for b in pattern)
        modifiers = (" wide ascii" if wide else "") + ("" if exact else " nocase")
        lines.append(f'rule p{ident} {{ strings: $s = "{hex_bytes}"{modifiers} condition: $s }}')
    return "\n".join(lines) + "\n"


def ensure_yara():
    """Installs the yara package (yara, yarac) when they are missing."""
    if shutil.which("yara") and shutil.which("yarac"):
        return
    command = ["apt-get", "install", "-y", "--no-install-recommends", "yara"]
    if os.geteuid() != 0:
        command.insert(0, "sudo")
    print("installing yara:", " ".join(command), file=sys.stderr)
    subprocess.run(command, check=True)


def compiled_rules(data, name, out, extensions, make_source, compile_command):
    """OUT/NAME.<compiled extension>, compiled with compile_command(source,
    compiled) from the source that make_source writes for the signatures of
    DATA/NAME.sigs.tsv; kept when it exists already."""
    source_extension, compiled_extension = extensions
    compiled = os.path.join(out, f"{name}.{compiled_extension}")
    if not os.path.exists(compiled):
        source = os.path.join(out, f"{name}.{source_extension}")
        signatures = read_signatures(os.path.join(data, f"{name}.sigs.tsv"))
        with open(source, "w", encoding="ascii") as f:
            f.write(make_source(signatures))
        subprocess.run(compile_command(source, compiled), check=True, stdout=subprocess.DEVNULL)
    return compiled


def build_library(data, name, tool, out):
    """OUT/NAME.vlb built with tool (`vorbask build`)."""
    return compiled_rules(data, name, out, ("vrs", "vlb"), vorbask_source,
                          lambda source, library: [tool, "build", source, "-o", library])


def build_yara_rules(data, name, out):
    """OUT/NAME.yarc compiled with yarac."""
    return compiled_rules(data, name, out, ("yar", "yarc"), yara_source,
                          lambda source, compiled: ["yarac", "-w", source, compiled])


def ensure_built(build, targets):
    """The release build's programs (bin/NAME for each target), built when
    missing."""
    paths = [os.path.join(build, "bin", name) for name in targets]
    if not all(os.path.exists(p) for p in paths):
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target"] + targets,
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return paths


def timed(command, output=os.devnull):
    """Wall seconds of command, its standard output written to output."""
    start = time.monotonic()
    with open(output, "wb") as out:
        subprocess.run(command, stdout=out, stderr=subprocess.DEVNULL, check=False)
    return time.monotonic() - start


def timed_with_cpu(command, output=os.devnull):
    """(wall seconds, processor seconds of user and system time) of command."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = timed(command, output)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def median(values):
    return statistics.median(values)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])
