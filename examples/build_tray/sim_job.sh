#!/bin/sh
# sim_job.sh PRINTER_SIM BUILD_TRAY TRAY INTERRUPT_AT [SIM_ARGS...]
# Builds TRAY with build_tray to a printer simulator started on a free
# loopback port with SIM_ARGS; with INTERRUPT_AT above 0 build_tray gets
# Ctrl-C once it has shown that layer. Prints build_tray's reason line, its
# exit code and how the simulator saw the job end.
sim_bin=$1 build_bin=$2 tray=$3 interrupt_at=$4
shift 4
dir=$(mktemp -d)
"$sim_bin" --port 0 "$@" > "$dir/sim.txt" & sim=$!
for _ in $(seq 300); do grep -q '^port ' "$dir/sim.txt" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^port //p' "$dir/sim.txt")
"$build_bin" "$tray" --printer "127.0.0.1:$port" --layer 0.5 > "$dir/out.txt" 2> "$dir/err.txt" &
build=$!
if [ "$interrupt_at" -gt 0 ]; then
  for _ in $(seq 600); do
    grep -q "^layer $interrupt_at/" "$dir/out.txt" 2>/dev/null && break
    sleep 0.05
  done
  kill -INT $build
fi
wait $build
rc=$?
# The simulator tells a job's end or stop just after answering it.
if [ "$interrupt_at" -gt 0 ] || [ $rc -eq 0 ]; then
  for _ in $(seq 100); do grep -q '^job \(end\|stopped\)' "$dir/sim.txt" && break; sleep 0.1; done
fi
kill $sim 2>/dev/null
wait $sim 2>/dev/null
cat "$dir/err.txt"
echo "exit: $rc"
grep '^job \(end\|stopped\)' "$dir/sim.txt" || echo "printer: no end told"
rm -rf "$dir"
