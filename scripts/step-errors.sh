# Sourced by the README's commands (demo.sh, test.sh), build.sh and with-wine.sh:
# a step that fails under `set -e` names itself, its line and the log to read,
# instead of ending the script without a word:
#   demo.sh: step failed: wixl -a x64 ... (line 41 of demo.sh, exit status 1)
# A script run by another prints its own line first; the caller then names the
# script it ran. `step_log FILE` names the log the steps from there on write.
_step_log=""
step_log() { _step_log=$1; }

_step_failed() {
  local status=$1 line=$2 command=$3 file=${BASH_SOURCE[1]:-$0}
  # A failing subshell is reported once, by the script itself, as the subshell's
  # command; functions (set -E) report the command inside them.
  [ "$BASH_SUBSHELL" = 0 ] || return 0
  # A function that failed on purpose (`return 1` after its own message) is
  # reported at the line that called it: show that line's command.
  if [[ $command == return* ]] && [ -f "$file" ]; then
    command=$(sed -n "${line}{s/^[[:space:]]*//;p}" "$file")
  fi
  echo "$(basename "$0"): step failed: $command (line $line of $(basename "$file"), exit status $status)" >&2
  if [ -n "$_step_log" ]; then echo "$(basename "$0"): log to read: $_step_log" >&2; fi
}
set -E
trap '_step_failed $? $LINENO "$BASH_COMMAND"' ERR
