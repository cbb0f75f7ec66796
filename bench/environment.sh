# Sourced by the benchmark scripts: the project folder, the build folder (first argument or
# build/, configured with the benchmarks and built), and a private settings store and runtime folder for the run.
here=$(cd "$(dirname "${BASH_SOURCE[1]}")/.." && pwd)
build=${1:-$here/build}
# The benchmark programs are built only when asked for.
cmake -S "$here" -B "$build" -DZELKORA_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
