#!/usr/bin/env bash
# scripts/demo as a new user meets it: run from a fresh clone inside a home
# folder of mode 0700 whose path has spaces and Chinese characters, with the
# first port the demo tries taken by another program. A working pass ends
# with status 0, the attachments filed and nothing left behind; a pass whose
# login fails ends with orvane's status and Dovecot's side of it on screen;
# a port asked for and taken is named with the way to choose another.
#
# The clone is of the checkout's last commit plus its uncommitted changes to
# tracked files, so that the test runs the demo being worked on. The clone's
# first build is served by ccache when any clone built the demo before.
# Runs as root, as the demo does (scripts/test --all).
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)

if ! git -C "$source_root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "tests/demo: skipped: $source_root is not a git checkout to clone" >&2
  exit 0
fi

failures=0
fail() {
  echo "tests/demo: FAILED: $1" >&2
  failures=$((failures + 1))
}
port_accepts() { (echo > "/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

work=$(mktemp -d /tmp/orvane-demo-test.XXXXXXXX)
blocker=
clean_up() {
  [ -z "$blocker" ] || kill "$blocker" 2>/dev/null || true
  rm -rf "$work"
}
trap clean_up EXIT
home="$work/home 用户"
clone="$home/orvane 演示"
mkdir -m 700 "$home"
git clone --quiet "$source_root" "$clone"
git -C "$source_root" diff --binary HEAD > "$work/changes.diff"
[ -s "$work/changes.diff" ] && git -C "$clone" apply "$work/changes.diff"

# Another program on the demo's first port: the demo must pick another.
first_port=39930
# (-www: it answers each connection itself and never reads its input, which
# would end it at the first connection.)
openssl s_server -nocert -www -accept "127.0.0.1:$first_port" </dev/null >/dev/null 2>&1 &
blocker=$!
for _ in $(seq 50); do port_accepts "$first_port" && break; sleep 0.1; done
port_accepts "$first_port" || fail "nothing listens on $first_port to stand in the demo's way"

# Runs the clone's demo; its output goes to $work/$1.out, its status to $status.
run_demo() {
  local name=$1
  shift
  status=0
  env "$@" "$clone/scripts/demo" > "$work/$name.out" 2>&1 || status=$?
  echo "tests/demo: $name: status $status (output in $work/$name.out while the test runs)" >&2
}
show() { sed 's/^/  | /' "$work/$1.out" >&2; }

# A pass that works.
run_demo pass -u ORVANE_DEMO_PORT -u ORVANE_DEMO_MAIL_PASSWORD
[ "$status" -eq 0 ] || fail "the demo's pass ended with status $status, not 0"
port=$(sed -n 's/^== Dovecot listens on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/pass.out")
[ -n "$port" ] && [ "$port" -ne "$first_port" ] || fail "the demo did not pick a free port other than $first_port (got \"$port\")"
filed=$(cd "$clone/build-demo" && find run windows -type f ! -name orvane.log ! -name orvane-status.json | sort)
expected="run/filed/reports/01North/20240116_080509_logo.png
run/filed/reports/01North/20240116_080509_周报第三周.xlsx
windows/unc/fileserver/finance/invoices/20240115_103045_发票一月.pdf
windows/unc/fileserver/finance/invoices/20240117_140000_invoice-lines.csv
windows/unc/fileserver/finance/invoices/20240117_140000_original.eml"
[ "$filed" = "$expected" ] || fail "the filed files are
$filed
not
$expected"
[ -s "$clone/build-demo/run/orvane.log" ] || fail "no run log in build-demo/run"
[ -s "$clone/build-demo/dovecot.log" ] || fail "no copy of Dovecot's log in build-demo"
private=$(sed -n 's/^== mailbox .* in \(\/tmp\/orvane-demo\.[^ ,]*\),.*$/\1/p' "$work/pass.out")
[ -n "$private" ] && [ ! -e "$private" ] || fail "the demo's private mailbox folder \"$private\" was not removed"
[ -n "$port" ] && port_accepts "$port" && fail "Dovecot still listens on $port after the demo"
[ "$failures" -eq 0 ] || show pass

# A pass whose login fails: orvane's status, and Dovecot's lines saying why.
before=$failures
run_demo wrong-password -u ORVANE_DEMO_PORT ORVANE_DEMO_MAIL_PASSWORD=not-the-password
[ "$status" -eq 2 ] || fail "a pass with a wrong password ended with status $status, not orvane's 2"
sed -n "/^== the last lines of Dovecot's log/,\$p" "$work/wrong-password.out" |
  grep -q 'auth failed.*user=<archive@demo.test>' || fail "Dovecot's line on the failed login is not on screen"
[ "$failures" -eq "$before" ] || show wrong-password

# A port asked for and taken.
before=$failures
run_demo port-taken -u ORVANE_DEMO_MAIL_PASSWORD ORVANE_DEMO_PORT="$first_port"
[ "$status" -ne 0 ] || fail "the demo on a taken port ended with status 0"
grep -q "port $first_port on 127.0.0.1 is taken; choose another with ORVANE_DEMO_PORT" "$work/port-taken.out" ||
  fail "the demo on a taken port does not say so"
[ "$failures" -eq "$before" ] || show port-taken

if [ "$failures" -ne 0 ]; then
  echo "tests/demo: $failures check(s) failed" >&2
  exit 1
fi
echo "tests/demo: the demo works from a clone in a 0700 folder, and its failures show" >&2
