#!/usr/bin/env bash
# Builds the form stream fuzz target (preset "fuzz": clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it.
#   fuzz/run.sh [SECONDS]    (default 60) a bounded run that starts from the
#                            repository's corpus (fuzz/corpus), the seeds and
#                            what earlier runs here found. The repository's
#                            corpus is copied into build/fuzz/fuzz/corpus,
#                            where the run adds its finds: it never writes
#                            into the repository. Prints how many inputs were
#                            executed; fails, keeping the input under
#                            build/fuzz/fuzz/artifacts/, when one crashes.
#   fuzz/run.sh --merge      takes the finds of the runs here back into the
#                            repository: the smallest set of inputs of
#                            fuzz/corpus and build/fuzz/fuzz/corpus that
#                            reaches every feature the seeds do not
#                            (libFuzzer's -merge=1 into a fresh folder), each
#                            cut to at most 4096 bytes, which then replaces
#                            fuzz/corpus. Prints its size.
# See fuzz/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/exit-actions.sh
source scripts/build-lib.sh
usage() { echo "usage: fuzz/run.sh [SECONDS] | fuzz/run.sh --merge" >&2; exit 2; }
(($# <= 1)) || usage
mode=run
seconds=60
case ${1:-} in
  --merge) mode=merge ;;
  '') ;;
  *)
    [[ $1 =~ ^[1-9][0-9]*$ ]] || usage
    seconds=$1
    ;;
esac
# Under CI=true a warning in the build fails it (scripts/build-lib.sh).
build_preset --quiet fuzz form_stream_fuzz fuzz_seeds

dir=build/fuzz/fuzz
corpus=fuzz/corpus
mkdir -p "$dir/corpus" "$dir/artifacts"

# size_of DIR: "N files, B bytes".
size_of() {
  echo "$(find "$1" -type f | wc -l) files, $(find "$1" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}') bytes"
}

if [[ $mode == merge ]]; then
  # The seeds go into the fresh folder first, so that only inputs that reach
  # something the seeds do not are taken; the seeds, which the build makes,
  # are then left out. The repository keeps small files: finds are cut to
  # 4096 bytes, which libFuzzer's merge then measures as cut. Measured on the
  # finds of a 300 s run: cut, 186 files of 127 KB reach 597 of the 605 edges
  # that 236 files of 1.1 MB reach uncut (most of those bytes were mutations
  # of the real layout with its banner, which the seeds hold whole anyway).
  max_len=4096
  mkdir -p "$corpus"
  fresh=$(mktemp -d "$corpus.new.XXXXXX")
  on_exit rm -rf "$fresh"
  cp "$dir"/seeds/* "$fresh/"
  log=$dir/merge.log
  "$dir/form_stream_fuzz" -merge=1 -max_len="$max_len" "$fresh" "$corpus" "$dir/corpus" >"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; echo "fuzz: the merge failed (log $log)" >&2; exit 1; }
  (cd "$dir/seeds" && find . -maxdepth 1 -type f -printf '%f\0') | (cd "$fresh" && xargs -0 rm -f --)
  before=$(size_of "$corpus")
  old=$(mktemp -d "$corpus.old.XXXXXX")
  on_exit rm -rf "$old"
  mv "$corpus" "$old/"
  mv "$fresh" "$corpus"
  echo "fuzz: $corpus now holds $(size_of "$corpus") (before: $before); say so in fuzz/README.md"
  exit 0
fi

cp -r "$corpus/." "$dir/corpus/"
log=$dir/run.log
status=0
"$dir/form_stream_fuzz" -max_total_time="$seconds" -print_final_stats=1 -dict=fuzz/form_stream.dict \
  -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$dir/seeds" >"$log" 2>&1 || status=$?
executed=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
if ((status != 0)); then
  grep -E "ERROR|SUMMARY|==[0-9]+==|Test unit written" "$log" | head -n 20 >&2 || tail -n 30 "$log" >&2
  echo "fuzz: form_stream_fuzz FAILED after ${executed:-?} inputs; the input is in $dir/artifacts/ (log $log)" >&2
  exit 1
fi
echo "fuzz: form_stream_fuzz executed $executed inputs in $seconds s without a finding" \
     "(corpus: $(size_of "$dir/corpus"), from $corpus: $(size_of "$corpus"))"
