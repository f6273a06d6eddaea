#!/usr/bin/env bash
# Idle cost of the running program with nothing to print: CPU time and resident memory of the
# program and of each process it started (WebKit's web and network processes), unpaired and
# paired with the fake backend on loopback, each with the window shown and then closed (hidden);
# how often the program's own threads wake (voluntary context switches a minute, by thread name;
# "main" is the window's thread, mesalo-tasks and mesalo-blocking the run time's pools, threads of
# one name summed together) and how many threads it starts a minute.
#
#   bench/desktop_idle.sh                          # builds this tree (Release) and measures it
#   bench/desktop_idle.sh before=build/a after=build/b/src/mesalo-impressao
#
# Each argument names a build folder (brought up to date) or a program file. The programs take
# turns in each state, so their figures come from the same run; the table at the end puts them
# side by side with the ratio of the last to the first. The peers (fake backend, virtual
# printer) come from MESALO_IDLE_PEERS, else from the first build folder named. Run it inside a
# network namespace with loopback only, e.g.
#   unshare -n sh -c 'ip link set lo up; bench/desktop_idle.sh'
# It starts a virtual X server and a session bus itself when there is no display.
# MESALO_IDLE_SECONDS (60) is the length of each measurement; MESALO_IDLE_HIDDEN_WAIT (75) the
# time between closing the window and measuring it hidden (the view is let go after 60 s).
#
# Wake-ups and thread starts come from the kernel's own records, not from sampling /proc: a
# thread that lives less than a sample's second would be missed there, and one born or gone
# within the minute only counted between two samples. perf records every context switch and
# every new task on the machine for the minute (system-wide: perf's per-process recording
# comes back empty on some kernels), and only the program's own are kept. A switch counts as
# a wake-up when the thread left the processor to wait, not when it was preempted or ended; a
# thread counts under the name it had at each switch. Needs root (or perf_event_paranoid -1)
# and perf (linux-perf); processes the program starts are not counted as threads.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v perf >/dev/null || { echo "perf is needed (apt-get install linux-perf)" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi

seconds=${MESALO_IDLE_SECONDS:-60}
hidden_wait=${MESALO_IDLE_HIDDEN_WAIT:-75}
peers=${MESALO_IDLE_PEERS:-}
labels=()
programs=()
if [ $# -eq 0 ]; then
  build=${MESALO_IDLE_BUILD:-build/release-idle}
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMESALO_BUILD_TESTS=ON >/dev/null
  set -- "current=$build"
fi
for arg in "$@"; do
  labels+=("${arg%%=*}")
  target=${arg#*=}
  if [ -d "$target" ]; then
    cmake --build "$target" -j 3 --target mesalo-impressao fake_backend virtual_printer >/dev/null
    programs+=("$target/src/mesalo-impressao")
    [ -n "$peers" ] || peers=$target/tests
  else
    programs+=("$target")
  fi
done
[ -n "$peers" ] || { echo "no peers: name a build folder or set MESALO_IDLE_PEERS" >&2; exit 2; }

run=$(mktemp -d)
results=$run/results.txt
wakes=$run/wakes.txt
: >"$results"
: >"$wakes"
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

value_after() {
  for _ in $(seq 300); do
    local line
    line=$(grep -m1 -F -- "$2" "$1" 2>/dev/null || true)
    if [ -n "$line" ]; then echo "${line#*"$2"}"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Sends the window manager's close request, as the title bar's close button does.
cat >"$run/close.c" <<'C'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  Window w = strtoul(argv[1], NULL, 0);
  XEvent e = {0};
  e.xclient.type = ClientMessage; e.xclient.window = w; e.xclient.format = 32;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSendEvent(d, w, False, NoEventMask, &e); XFlush(d); XCloseDisplay(d);
  return argc == 2 ? 0 : 1;
}
C
cc -o "$run/close" "$run/close.c" -lX11

main_window() { xwininfo -root -tree | awk '/"Mesalo":/ {print $1; exit}'; }

# The program and every process below it.
family() {
  local p=$1 c
  echo "$p"
  for c in $(pgrep -P "$p" || true); do family "$c"; done
}

# One line per process each second: sample, pid, name, CPU ticks so far, resident KiB.
sample() {
  local program=$1 t=$2 p name f rss
  for p in $(family "$program"); do
    read -r -a f <"/proc/$p/stat" 2>/dev/null || continue
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    if [ "$p" = "$program" ]; then name=program; else name=$(tr ' ' _ <"/proc/$p/comm" 2>/dev/null || echo "?"); fi
    echo "$t $p $name $((f[13] + f[14])) ${rss:-0}"
  done
}

# One line per thread of the program each second: thread id and name (blanks as _), so that
# threads that never wake are listed too.
sample_threads() {
  local program=$1
  awk -v main="$program" '
    /^Name:/ { name = substr($0, 7); gsub(/[ \t]/, "_", name)
      n = split(FILENAME, part, "/"); tid = part[n - 1]; print tid, (tid == main ? "main" : name) }' \
    /proc/"$program"/task/*/status 2>/dev/null || true
}

# CPU used by each process over `seconds` (processes that start or end meanwhile count for the
# time they ran) and the memory at the end, appended to the results as
# label|state|window|process|CPU %|RSS MiB; the peak of the total goes in as its own row.
measure() {
  local label=$1 state=$2 window=$3 program=$4 samples=$run/samples.txt threads=$run/threads.txt
  local switches=$run/switches.data
  : >"$samples"
  : >"$threads"
  perf record -q -a -e sched:sched_switch -e task:task_newtask -o "$switches" -- sleep "$seconds" \
    >/dev/null 2>&1 &
  local recorder=$!
  pids+=($recorder)
  for t in $(seq 0 "$seconds"); do
    [ "$t" -gt 0 ] && sleep 1
    sample "$program" "$t" >>"$samples"
    sample_threads "$program" >>"$threads"
  done
  wait "$recorder" || { echo "perf record failed" >&2; exit 1; }
  # Wake-ups a minute by thread name, every thread of the minute counted, born or gone, and the
  # threads started a minute, appended to the wake-up results as
  # label|state|window|thread (count)|per minute. A new task is a thread when its clone flags
  # hold CLONE_THREAD (0x10000).
  perf script -i "$switches" -F pid,tid,event,trace 2>/dev/null |
    awk -v l="$label" -v s="$state" -v w="$window" -v secs="$seconds" -v main="$program" '
    FILENAME != "-" { tids[$2, $1] = 1; names[$2] = 1; next }
    { split($1, id, "/"); if (id[1] != main) next }
    $2 == "task:task_newtask:" {
      if (match($0, /clone_flags=[0-9a-f]+/)) {
        flags = substr($0, RSTART + 12, RLENGTH - 12)
        if (length(flags) >= 5 && index("13579bdf", substr(flags, length(flags) - 4, 1))) started++ }
      next }
    $2 == "sched:sched_switch:" {
      if (!match($0, /prev_state=[^ ]+/)) next
      st = substr($0, RSTART + 11, RLENGTH - 11)
      if (st ~ /^R/ || st == "X" || st == "Z") next
      match($0, /prev_comm=.* prev_pid=/); name = substr($0, RSTART + 10, RLENGTH - 20); gsub(/[ \t]/, "_", name)
      if (id[2] == main) name = "main"
      per[name]++; tids[name, id[2]] = 1; names[name] = 1; all++ }
    END {
      for (key in tids) { split(key, part, SUBSEP); count[part[1]]++ }
      for (n in names) printf "%s|%s|%s|%s (%d)|%.0f\n", l, s, w, n, count[n], 60 * per[n] / secs
      printf "%s|%s|%s|~ all threads|%.0f\n", l, s, w, 60 * all / secs
      printf "%s|%s|%s|~ threads started|%.0f\n", l, s, w, 60 * started / secs }' "$threads" - |
    sort -t'|' -k4,4 >>"$wakes"
  awk -v l="$label" -v s="$state" -v w="$window" -v hz="$(getconf CLK_TCK)" -v secs="$seconds" -v end="$seconds" '
    { if (!($2 in first)) first[$2] = $4; last[$2] = $4; name[$2] = $3; total[$1] += $5
      if ($1 == end) rss[$3] += $5 }
    END {
      for (p in first) { cpu[name[p]] += last[p] - first[p]; seen[name[p]] = 1 }
      for (n in seen) {
        printf "%s|%s|%s|%s|%.2f|%.1f\n", l, s, w, n, 100 * cpu[n] / hz / secs, rss[n] / 1024
        all_cpu += cpu[n]; all_rss += rss[n] }
      for (t in total) if (total[t] > peak) peak = total[t]
      printf "%s|%s|%s|~ all|%.2f|%.1f\n", l, s, w, 100 * all_cpu / hz / secs, all_rss / 1024
      printf "%s|%s|%s|~ all, peak RSS|-|%.1f\n", l, s, w, peak / 1024 }' "$samples" >>"$results"
}

# One program run: shown, then closed and measured hidden. Paired runs get their own fake
# backend and printer, and a stored credential redeemed from the backend's pairing code.
run_program() {
  local label=$1 program_file=$2 state=$3 home=$run/$1-$3
  mkdir -p "$home/data/com.mesalo.desktop" "$home/config" "$home/runtime"
  chmod 700 "$home/data/com.mesalo.desktop" "$home/runtime"
  local peer_pids=()
  "$peers/virtual_printer" --out "$home/papel" >"$home/printer.log" 2>&1 &
  peer_pids+=($!)
  local printer
  printer=$(value_after "$home/printer.log" "virtual printer at ")
  mkfifo "$home/orders"
  "$peers/fake_backend" --demo-printer "$printer" <"$home/orders" >"$home/backend.log" 2>&1 &
  peer_pids+=($!)
  exec 3>"$home/orders"
  local url key domain code token
  url=$(value_after "$home/backend.log" "MESALO_BACKEND_URL=")
  key=$(value_after "$home/backend.log" "MESALO_API_KEY=")
  domain=$(value_after "$home/backend.log" "MESALO_COMPUTER_EMAIL_DOMAIN=")
  code=$(value_after "$home/backend.log" "pairing code: ")
  if [ "$state" = paired ]; then
    token=$(curl -s -X POST -H "apikey: $key" -H "Content-Type: application/json" \
      -d "{\"p_code\":\"$code\"}" "$url/rest/v1/rpc/redeem_pairing_code_computador" |
      sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
    printf '{"email":"pdv-%s@%s","token":"%s"}' "$token" "$domain" "$token" \
      >"$home/data/com.mesalo.desktop/pairing.json"
  fi

  env XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
    MESALO_BACKEND_URL="$url" MESALO_API_KEY="$key" MESALO_COMPUTER_EMAIL_DOMAIN="$domain" \
    MESALO_UPDATE_MANIFEST_URL="http://127.0.0.1:9/latest.json" WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 \
    "$program_file" >"$home/program.log" 2>&1 &
  local program=$!
  pids+=($program)

  for _ in $(seq 300); do [ -n "$(main_window)" ] && break; sleep 0.1; done
  if [ "$state" = paired ]; then
    value_after "$home/program.log" "[print-bridge] Signed in" >/dev/null || { cat "$home/program.log"; exit 1; }
  fi
  sleep 20  # start-up settles: first monitor passes, page drawn
  echo "$label $state: window shown" >&2
  measure "$label" "$state" shown "$program"
  "$run/close" "$(main_window)"
  sleep "$hidden_wait"
  echo "$label $state: window hidden" >&2
  measure "$label" "$state" hidden "$program"
  echo "$label $state: papers printed meanwhile: $(ls "$home/papel" 2>/dev/null | wc -l) (nothing to print expected)" >&2

  kill "$program" "${peer_pids[@]}" 2>/dev/null || true
  exec 3>&-
  wait "$program" "${peer_pids[@]}" 2>/dev/null || true
}

for state in unpaired paired; do
  for i in "${!labels[@]}"; do run_program "${labels[$i]}" "${programs[$i]}" "$state"; done
done

# One row per state, window and process; for each build its CPU (% of a core) and resident
# memory (MiB), then last/first.
awk -F'|' -v order="${labels[*]}" '
  BEGIN { n = split(order, names, " ") }
  { key = $2 "|" $3 "|" $4; if (!(key in known)) { known[key] = 1; keys[++k] = key }
    cpu[key, $1] = $5; rss[key, $1] = $6 }
  END {
    printf "%-9s %-7s %-17s", "state", "window", "process"
    for (i = 1; i <= n; i++) printf " | %-8s CPU %%  RSS MiB", names[i]
    if (n > 1) printf " | CPU ratio  RSS ratio"
    printf "\n"
    for (j = 1; j <= k; j++) {
      split(keys[j], part, "|")
      printf "%-9s %-7s %-17s", part[1], part[2], part[3]
      for (i = 1; i <= n; i++) {
        c = ((keys[j], names[i]) in cpu) ? cpu[keys[j], names[i]] : "-"
        r = ((keys[j], names[i]) in rss) ? rss[keys[j], names[i]] : "-"
        printf " | %-8s %5s  %7s", "", c, r
      }
      if (n > 1) {
        a = cpu[keys[j], names[1]]; b = cpu[keys[j], names[n]]
        ra = rss[keys[j], names[1]]; rb = rss[keys[j], names[n]]
        printf " | %9s  %9s", (a > 0 && b != "" && b != "-") ? sprintf("%.2f", b / a) : "-",
          (ra > 0 && rb != "") ? sprintf("%.2f", rb / ra) : "-"
      }
      printf "\n"
    } }' "$results"

# The program's wake-ups a minute (voluntary context switches of its threads), one row per
# state, window and thread name (with how many threads had it), then all its threads' and the
# threads it started a minute; one column per build.
echo
awk -F'|' -v order="${labels[*]}" '
  BEGIN { n = split(order, names, " ") }
  { label = $4; sub(/ \([0-9]+\)$/, "", label); key = $2 "|" $3 "|" label
    if (!(key in known)) { known[key] = 1; keys[++k] = key }
    wake[key, $1] = $5; shown[key, $1] = $4 }
  END {
    printf "%-9s %-7s %-22s", "state", "window", "thread"
    for (i = 1; i <= n; i++) printf " | %-22s", names[i] " wake-ups/min"
    printf "\n"
    for (j = 1; j <= k; j++) {
      split(keys[j], part, "|")
      printf "%-9s %-7s %-22s", part[1], part[2], part[3]
      for (i = 1; i <= n; i++) {
        if ((keys[j], names[i]) in wake) {
          c = shown[keys[j], names[i]]; sub(/^.* \(/, "", c); sub(/\)$/, "", c)
          printf " | %8s %-13s", wake[keys[j], names[i]], (c == shown[keys[j], names[i]] ? "" : "(" c " thr)")
        } else printf " | %8s %-13s", "-", ""
      }
      printf "\n"
    } }' "$wakes"
