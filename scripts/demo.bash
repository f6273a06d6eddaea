# Pieces of `scripts/run --demo`, sourced by it; apart so that tests can drive them.

# demo_read_lines ALIVE HANDLE [SECONDS]
# Calls HANDLE with each line read from standard input (blanks at either end removed) while the
# command ALIVE succeeds; with nothing typed, ALIVE is asked again every SECONDS (1 by default).
# A line that arrives across several waits is handled whole: on its time-out read hands back
# what it has read of the line so far, which is kept for the rest. Ends at the end of input (a
# last line without its newline is still handled) or when HANDLE fails.
demo_read_lines() {
  local alive=$1 handle=$2 seconds=${3:-1} partial="" piece line status
  while "$alive"; do
    status=0
    IFS= read -r -t "$seconds" piece || status=$?
    partial+=$piece
    if [ "$status" -gt 128 ]; then continue; fi # time-out: look at ALIVE again
    line=${partial#"${partial%%[![:space:]]*}"}
    line=${line%"${line##*[![:space:]]}"}
    partial=""
    if [ "$status" -ne 0 ]; then # end of input
      if [ -n "$line" ]; then "$handle" "$line" || true; fi
      return 0
    fi
    "$handle" "$line" || return 0
  done
}

# demo_runtime_folder
# Makes a new runtime folder for the demo's program (mode 0700, short enough for the socket
# path a program makes inside it) and prints its path. The session bus and the Wayland display,
# which programs find inside the runtime folder unless told their full address, are linked
# from the user's own.
demo_runtime_folder() {
  local folder
  folder=$(mktemp -d "${TMPDIR:-/tmp}/mesalo-demo.XXXXXX")
  if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    local name
    for name in bus "${WAYLAND_DISPLAY:-wayland-0}"; do
      case "$name" in /*) continue ;; esac
      if [ -S "$XDG_RUNTIME_DIR/$name" ]; then ln -s "$XDG_RUNTIME_DIR/$name" "$folder/$name"; fi
    done
  fi
  echo "$folder"
}

# demo_program RUN RUNTIME COMMAND...
# Replaces the shell with COMMAND in the demo's own folders: data and config under RUN (which
# must be absolute, or the program ignores them), so a real pairing stays untouched, and the
# runtime folder RUNTIME (from demo_runtime_folder), where the program keeps its single-instance
# lock and socket: a program already running for this user is never met, so the demo's program
# does not hand its start over to it and end.
demo_program() {
  local run=$1 runtime=$2
  shift 2
  mkdir -p "$run/data" "$run/config"
  exec env XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$runtime" "$@"
}
