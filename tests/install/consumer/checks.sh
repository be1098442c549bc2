# Shell helpers of the tests that build the consumer against installed files.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_runs WHAT PROGRAM: the consumer ran and got its expected answers.
expect_runs() {
  local out
  out=$("$2") || fail "$1: the consumer failed: $out"
  grep -q "^no server: TRANSIENT$" <<<"$out" || fail "$1: unexpected output: $out"
  echo "ok: $1"
}
