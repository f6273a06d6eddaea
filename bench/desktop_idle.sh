#!/usr/bin/env bash
# Idle cost of the running program: CPU time and resident memory over 60 s with nothing to
# print, first with the window shown, then with it closed (hidden). The program is paired with
# the fake backend on loopback, so its order loop and printer monitor run as in a restaurant.
# Counts the program and its WebKit helper processes. Run it inside a network namespace with
# loopback only, e.g.
#   unshare -n sh -c 'ip link set lo up; bench/desktop_idle.sh'
# It starts a virtual X server and a session bus itself when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi

build=${MESALO_IDLE_BUILD:-build/release-idle}
seconds=${MESALO_IDLE_SECONDS:-60}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMESALO_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target mesalo-impressao fake_backend virtual_printer >/dev/null

run=$(mktemp -d)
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

"$build/tests/virtual_printer" --out "$run/papel" >"$run/printer.log" 2>&1 &
pids+=($!)
printer=$(value_after "$run/printer.log" "virtual printer at ")
mkfifo "$run/orders"
"$build/tests/fake_backend" --demo-printer "$printer" <"$run/orders" >"$run/backend.log" 2>&1 &
pids+=($!)
exec 3>"$run/orders"
url=$(value_after "$run/backend.log" "MESALO_BACKEND_URL=")
key=$(value_after "$run/backend.log" "MESALO_API_KEY=")
domain=$(value_after "$run/backend.log" "MESALO_COMPUTER_EMAIL_DOMAIN=")
code=$(value_after "$run/backend.log" "pairing code: ")

# Pair as the window would: redeem the code, store the credential.
token=$(curl -s -X POST -H "apikey: $key" -H "Content-Type: application/json" \
  -d "{\"p_code\":\"$code\"}" "$url/rest/v1/rpc/redeem_pairing_code_computador" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
mkdir -p "$run/data/com.mesalo.desktop" "$run/config" "$run/runtime"
chmod 700 "$run/data/com.mesalo.desktop" "$run/runtime"
printf '{"email":"pdv-%s@%s","token":"%s"}' "$token" "$domain" "$token" >"$run/data/com.mesalo.desktop/pairing.json"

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

env XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" \
  MESALO_BACKEND_URL="$url" MESALO_API_KEY="$key" MESALO_COMPUTER_EMAIL_DOMAIN="$domain" \
  MESALO_UPDATE_MANIFEST_URL="http://127.0.0.1:9/latest.json" WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 \
  "$build/src/mesalo-impressao" >"$run/program.log" 2>&1 &
program=$!
pids+=($program)

# The program and the processes it started (WebKit's web and network processes).
family() { echo "$program"; pgrep -P "$program" || true; }
ticks() { local sum=0; for p in $(family); do
  read -r -a f <"/proc/$p/stat" 2>/dev/null || continue; sum=$((sum + f[13] + f[14])); done; echo $sum; }
rss_kib() { local sum=0; for p in $(family); do
  v=$(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0); sum=$((sum + v)); done; echo $sum; }
main_rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$program/status"; }

measure() {
  local label=$1 hz start end peak=0 peak_main=0
  hz=$(getconf CLK_TCK)
  start=$(ticks)
  for _ in $(seq "$seconds"); do
    sleep 1
    r=$(rss_kib); [ "$r" -gt "$peak" ] && peak=$r
    m=$(main_rss_kib); [ "$m" -gt "$peak_main" ] && peak_main=$m
  done
  end=$(ticks)
  awk -v l="$label" -v t=$((end - start)) -v hz="$hz" -v s="$seconds" -v r="$(rss_kib)" -v p="$peak" \
      -v m="$(main_rss_kib)" -v pm="$peak_main" 'BEGIN {
    printf "%-16s CPU %6.2f s in %d s (%5.2f %%)   RSS all %6.1f MiB (peak %6.1f)   program alone %6.1f MiB (peak %6.1f)\n",
      l, t / hz, s, 100 * t / hz / s, r / 1024, p / 1024, m / 1024, pm / 1024 }'
}

value_after "$run/program.log" "[print-bridge] Signed in" >/dev/null || { cat "$run/program.log"; exit 1; }
sleep 20  # start-up settles: first monitor passes, page drawn
measure "window shown"
window=$(xwininfo -root -tree | awk '/"Mesalo":/ {print $1; exit}')
"$run/close" "$window"
sleep 5
measure "window hidden"
echo "papers printed meanwhile: $(ls "$run/papel" 2>/dev/null | wc -l) (nothing to print expected)"
