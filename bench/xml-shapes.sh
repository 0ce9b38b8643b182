#!/usr/bin/env bash
# bench/xml-shapes.sh [runs]: times the worst-shape documents of about 2 MiB read
# (or refused) the way a received document is read, through the document
# wrapper's ReadMemory and the request factory, against libxml2 parsing an
# ordinary document of the same size, and prints per shape the medians and their
# ratio (wrapper / libxml2); then the same for the two reads' peak heap memory.
# A ratio near or under 1 means the shape costs no more than its size; the old
# wrapper read the attributes shape for minutes. Each shape's line begins with
# its size and what the wrapper did with it.
# Builds bench/xml_shapes (left out of the default build) first.
#   runs         timed pairs per shape and round (default 20); memory takes 3
#                pairs a round, as its counts hardly vary
#   ROUNDS=n     rounds (default 3); the medians pool all rounds, and each round's
#                ratio is printed to show the spread
#   BYTES=n      the documents' size (default 2097152)
#   SHAPES="..." the shapes (default: all of those xml_shapes.cpp lists)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
rounds=${ROUNDS:-3}
bytes=${BYTES:-2097152}
shapes=(${SHAPES:-attributes namespaces deep-prefixed at-limit utf16 text-nodes pi-cdata not-utf8 control-decl
  deep-prefixed-250 last-ns-elements last-ns-attributes within-budget xsi-nil-deep xsi-nil-records
  soap-envelope soap-records
  pi-end-tags late-doctype distinct-names distinct-attrs short-values colon-name distinct-ids entity-flood
  prefix-flood attr-prefix-flood space-flood dup-id-flood cdata-page xmlns-items ns-redefined long-name-prefixes
  uri-line-end redefined-line-end long-file-name
  deep-prefixed-limit})
build=$root/build/release

"$root/scripts/build.sh" "$build" -DRAVLIN_WERROR=ON >/dev/null
cmake --build "$build" --target xml_shapes >/dev/null
program=$build/bench/xml_shapes

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# Reads one invocation's pairs "<wrapper> <libxml2>" into wrapper_values and
# plain_values, and their medians into wrapper and plain.
read_pairs() {
  local pairs pair
  mapfile -t pairs < <("$program" "$@" 2>"$build/bench/xml_shapes.$shape.txt")
  wrapper_values=() plain_values=()
  for pair in "${pairs[@]}"; do
    wrapper_values+=("${pair% *}") plain_values+=("${pair#* }")
  done
  wrapper=$(printf '%s\n' "${wrapper_values[@]}" | median)
  plain=$(printf '%s\n' "${plain_values[@]}" | median)
}

ratio() { awk -v w="$1" -v p="$2" 'BEGIN {printf "%.3f", w / p}'; }

summary=()
# The two reads take turns inside the program (which goes first alternates),
# timed by its steady clock, so that no process start-up is measured; their
# memory is counted in runs of their own, which the counting would slow.
for shape in "${shapes[@]}"; do
  all_wrapper=() all_plain=() round_ratios=() mem_wrapper=() mem_plain=() mem_ratios=()
  for r in $(seq 1 "$rounds"); do
    read_pairs "$shape" "$runs" "$bytes"
    round_ratios+=("$(ratio "$wrapper" "$plain")")
    all_wrapper+=("${wrapper_values[@]}") all_plain+=("${plain_values[@]}")
    read_pairs "$shape" 3 "$bytes" memory
    mem_ratios+=("$(ratio "$wrapper" "$plain")")
    mem_wrapper+=("${wrapper_values[@]}") mem_plain+=("${plain_values[@]}")
  done
  wrapper=$(printf '%s\n' "${all_wrapper[@]}" | median)
  plain=$(printf '%s\n' "${all_plain[@]}" | median)
  peak_wrapper=$(printf '%s\n' "${mem_wrapper[@]}" | median)
  peak_plain=$(printf '%s\n' "${mem_plain[@]}" | median)
  summary+=("$(awk -v s="$shape" -v w="$wrapper" -v p="$plain" -v mw="$peak_wrapper" -v mp="$peak_plain" \
    'BEGIN {printf "%-18s %8.3f %8.3f", s, w / p, mw / mp}')")
  awk -v s="$shape" -v w="$wrapper" -v p="$plain" -v what="$(cat "$build/bench/xml_shapes.$shape.txt")" \
      -v lo="$(printf '%s\n' "${round_ratios[@]}" | sort -n | head -1)" \
      -v hi="$(printf '%s\n' "${round_ratios[@]}" | sort -n | tail -1)" -v k="$rounds" -v n="$runs" \
      -v mw="$peak_wrapper" -v mp="$peak_plain" \
      -v mlo="$(printf '%s\n' "${mem_ratios[@]}" | sort -n | head -1)" \
      -v mhi="$(printf '%s\n' "${mem_ratios[@]}" | sort -n | tail -1)" 'BEGIN {
    printf "%s\n  median wrapper %.2f ms, libxml2 on an ordinary document %.2f ms, ratio %.3f (rounds %.3f to %.3f; %d rounds of %d)\n",
           what, w / 1e3, p / 1e3, w / p, lo, hi, k, n
    printf "  peak memory wrapper %.1f KiB, libxml2 on an ordinary document %.1f KiB, ratio %.3f (rounds %.3f to %.3f)\n",
           mw / 1024, mp / 1024, mw / mp, mlo, mhi
  }'
done
echo
echo "shape                  time   memory (ratios: wrapper / libxml2 on an ordinary document of the same size)"
printf '%s\n' "${summary[@]}"
