#!/usr/bin/env bash
# Line coverage of src/ by the tests and the saved fuzz corpora, with clang's
# source-based coverage: an instrumented build in build-coverage/, the unit and
# integration tests (which run the instrumented module and zubpak), the
# terminal tests, a replay of every saved corpus through plain replay programs,
# then one line per folder of src/ and the total. The uncovered lines of each file are listed in
# build-coverage/uncovered.txt. Run it through ./dev coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-coverage
if [ ! -f "$dir/build.ninja" ]; then
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DZUB_COVERAGE=ON >/dev/null
fi
ninja -C "$dir" -j"$(nproc 2>/dev/null || echo 2)" unit_tests integration_tests zubsfx zubpak zubfault replays
# The instrumented module with its debug information and coverage mapping is
# three times the size an installer module may have (the archive is looked for
# within its first 512 KB). Installers are made from a copy without them (the
# counters stay, so its runs are counted); llvm-cov reads the mapping from the
# full one.
if readelf -S "$dir/bin/zubsfx" | grep -q __llvm_covfun; then
  cp "$dir/bin/zubsfx" "$dir/bin/zubsfx.full"
  objcopy --strip-all --remove-section=__llvm_covfun --remove-section=__llvm_covmap \
    "$dir/bin/zubsfx.full" "$dir/bin/zubsfx"
fi
prof="$PWD/$dir/profiles"
rm -rf "$prof"
mkdir -p "$prof"
export LLVM_PROFILE_FILE="$prof/%p-%m.profraw"
# A failing test does not stop the count: the instrumented module is bigger
# than the size its test allows, and that test is expected to fail here.
"$dir/bin/unit_tests" --gtest_brief=1 >"$dir/unit_tests.log" 2>&1 ||
  echo "== some unit tests failed under coverage (see $dir/unit_tests.log)"
"$dir/bin/integration_tests" --gtest_brief=1 >"$dir/integration_tests.log" 2>&1 ||
  echo "== some integration tests failed under coverage (see $dir/integration_tests.log)"
# The terminal front end, run through a pseudo-terminal as a user would.
for t in test_terminal test_terminal_session; do
  python3 "tests/terminal/$t.py" "$dir/bin" >"$dir/$t.log" 2>&1 ||
    echo "== some terminal tests failed under coverage (see $dir/$t.log)"
done
for bin in "$dir"/bin/replay_*; do
  name=${bin##*/replay_}
  if [ -d "fuzz/corpus/$name" ]; then "$bin" "fuzz/corpus/$name" >/dev/null 2>&1 || true; fi
done
llvm-profdata merge -sparse "$prof"/*.profraw -o "$dir/all.profdata"
objects=("$dir/bin/unit_tests")
for bin in "$dir/bin/integration_tests" "$dir/bin/zubsfx.full" "$dir/bin/zubpak" "$dir"/bin/replay_*; do
  objects+=(-object "$bin")
done
llvm-cov export -format=text -instr-profile="$dir/all.profdata" "${objects[@]}" "$PWD/src" >"$dir/coverage.json"
python3 - "$dir/coverage.json" "$PWD/src/" "$dir/uncovered.txt" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["data"][0]
root = sys.argv[2]
folders = {}
with open(sys.argv[3], "w") as out:
    for f in data["files"]:
        name = f["filename"]
        if not name.startswith(root):
            continue
        rel = name[len(root):]
        folder = rel.split("/")[0] if "/" in rel else "."
        lines = f["summary"]["lines"]
        c = folders.setdefault(folder, [0, 0])
        c[0] += lines["covered"]
        c[1] += lines["count"]
        # Segments: line, column, count, hasCount, isRegionEntry. A line whose
        # region entries all have a count of zero is reported as not reached.
        reached, unreached = set(), set()
        for seg in f.get("segments", []):
            line, _, count, has_count, entry = seg[:5]
            if has_count and entry:
                (reached if count > 0 else unreached).add(line)
        missing = sorted(unreached - reached)
        if missing:
            out.write(f"{rel}: {' '.join(map(str, missing))}\n")
total = [0, 0]
print(f"{'folder':<12} {'lines':>7} {'covered':>8} {'percent':>8}")
for folder in sorted(folders):
    covered, count = folders[folder]
    total[0] += covered
    total[1] += count
    print(f"src/{folder:<8} {count:>7} {covered:>8} {100.0 * covered / max(count, 1):>7.1f}%")
print(f"{'total':<12} {total[1]:>7} {total[0]:>8} {100.0 * total[0] / max(total[1], 1):>7.1f}%")
PY
