#!/bin/sh
# Reads every part that import_model listed (its records on stdin) back
# with admesh: the same facet count and a positive volume (an outward solid).
# usage: check_parts.sh OUTDIR < records
dir=$1
count=0
while IFS="$(printf '\t')" read -r kind k file material triangles volume; do
    [ "$kind" = model ] || continue
    figures=$(admesh -c "$dir/$file")
    facets=$(printf '%s\n' "$figures" | sed -n 's/^Number of facets *: *\([0-9]*\).*/\1/p')
    read=$(printf '%s\n' "$figures" | sed -n 's/.*Volume *: *\([-0-9.]*\).*/\1/p')
    if [ "$facets" != "$triangles" ] || ! awk "BEGIN { exit !($read > 0) }"; then
        echo "$file: admesh reads $facets facets, volume $read; listed $triangles" >&2
        exit 1
    fi
    count=$((count + 1))
done
echo "admesh read $count parts"
