# Where the benchmark scripts run the server and the clients, from
# SM_BENCH_CPUS (the scripts' own default when unset):
#   one    both on the machine's last CPU. A round trip then costs what the
#          two sides spend, without the wake-up of another CPU, whose latency
#          on a virtual machine swings by a fifth from one run to the next.
#   apart  the server on the last CPU, the clients on the one before it.
#   none   wherever the scheduler puts them.
# Sets the arrays server_on and client_on, to put in front of a command.
# Usage: pin_benchmarks DEFAULT
pin_benchmarks() {
  local mode=${SM_BENCH_CPUS:-$1}
  local last=$(($(nproc) - 1))
  server_on=()
  client_on=()
  if ! command -v taskset >/dev/null || [ "$mode" = none ]; then
    pin_mode=none
    return
  fi
  case $mode in
    one) server_on=(taskset -c "$last") client_on=(taskset -c "$last") ;;
    apart)
      [ "$last" -gt 0 ] || { pin_mode=one; server_on=(taskset -c 0); client_on=(taskset -c 0); return; }
      server_on=(taskset -c "$last") client_on=(taskset -c "$((last - 1))")
      ;;
    *) echo "SM_BENCH_CPUS: one, apart or none, not '$mode'" >&2; exit 2 ;;
  esac
  pin_mode=$mode
}
