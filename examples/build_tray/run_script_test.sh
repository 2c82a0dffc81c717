#!/bin/sh
# run_script_test.sh SOURCE_DIR BUILD_TREE
# Runs scripts/run with the build tree's programs over every shipped tray and
# a missing one. Each row: the tray and whether it prints. A tray that prints
# replaces the earlier run's layers with as many layer files as the printer
# received slices; one that cannot says why in one line on stderr and leaves
# the earlier run's layers as they were. Prints "ok" rows, or "FAIL" rows.
src=$1 tree=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
row() { # TRAY PRINTS(yes|no)
  tray=$1 prints=$2 name=$(basename "$1")
  rm -rf "$work/out" && mkdir -p "$work/out/printed"
  : > "$work/out/printed/earlier_run"
  VARNO_RUN_TREE=$tree VARNO_RUN_OUT=$work/out bash "$src/scripts/run" "$tray" \
    > "$work/stdout" 2> "$work/stderr"
  rc=$?
  err_lines=$(grep -c . "$work/stderr")
  leftovers=$(ls "$work/out" | grep -v -x -e printed -e printer_sim.txt)
  if [ "$prints" = yes ]; then
    slices=$(sed -n 's/^job end: slices \([0-9]*\),.*/\1/p' "$work/stdout")
    layers=$(find "$work/out/printed" -name 'layer_*_plane_0.bmp' | wc -l)
    if [ $rc -eq 0 ] && [ -n "$slices" ] && [ "$slices" -gt 0 ] && [ "$layers" -eq "$slices" ] &&
       [ ! -e "$work/out/printed/earlier_run" ] && [ -z "$leftovers" ] &&
       grep -q "^printed layers: .*($slices layers)$" "$work/stdout"; then
      echo "ok $name: printed $layers layers"
    else
      echo "FAIL $name: exit $rc, slices '$slices', layer files $layers, leftovers '$leftovers'"
      cat "$work/stderr"
      failed=1
    fi
  else
    if [ $rc -ne 0 ] && [ "$err_lines" -eq 1 ] && [ -e "$work/out/printed/earlier_run" ] &&
       [ -z "$leftovers" ]; then
      echo "ok $name: exit $rc, $(cat "$work/stderr")"
    else
      echo "FAIL $name: exit $rc, $err_lines lines on stderr, earlier layers" \
        "$([ -e "$work/out/printed/earlier_run" ] && echo kept || echo lost), leftovers '$leftovers'"
      cat "$work/stderr"
      failed=1
    fi
  fi
}
row "$src/testdata/trays/one_material.vtf" yes
row "$src/testdata/trays/two_materials_support.vtf" yes
row "$src/testdata/trays/missing_model.vtf" no
row "$src/testdata/trays/model_outside_tray.vtf" no
row "$work/no_such_tray.vtf" no
# Every shipped tray has a row above.
for t in "$src"/testdata/trays/*.vtf; do
  grep -q "$(basename "$t")" "$0" || { echo "FAIL $(basename "$t"): no row"; failed=1; }
done
exit $failed
