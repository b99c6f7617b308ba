#!/usr/bin/env bash
# Runs the Windows executable exam_engine.exe under wine against the Linux
# one, in a wine prefix of its own:
#   1. test_windows_engine: every README command, Korean / blank / backslash /
#      drive-letter paths, replaced outputs, generate-figures and scan-fonts
#      (with registry values the test writes), compared with the Linux
#      executable on the same inputs: result lines and the pixels of every PNG;
#   2. the command-line tests of tests/cli that drive the executable, run a
#      second time with the Windows one (the runner starts it through wine).
#
#   scripts/windows_engine_check.sh <work-dir> <test_windows_engine> <test_cli> <linux-exe> <windows-exe>
#
# Exit status: 0 passed, 1 failed, 77 skipped (no exam_engine.exe: `make
# windows` builds it; or no wine that starts). WINE names the wine to use.
set -uo pipefail

SKIP=77
if [ $# -ne 5 ]; then
  echo "usage: $0 <work-dir> <test_windows_engine> <test_cli> <linux-exe> <windows-exe>" >&2
  exit 1
fi
work="$1" compare_tests="$2" cli_tests="$3" linux_exe="$4" windows_exe="$5"

if [ ! -f "$windows_exe" ]; then
  echo "windows engine check: SKIPPED: no $windows_exe ('make windows' builds the Windows prefix" \
       "and the executable; after that make test rebuilds the executable and runs this check)"
  exit $SKIP
fi

. "$(dirname "${BASH_SOURCE[0]}")/find_wine.sh"
find_wine
if [ -z "$wine" ]; then
  echo "windows engine check: SKIPPED: wine is not installed (Debian package wine64)"
  exit $SKIP
fi

mkdir -p "$work"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/ee-wine-engine.XXXXXX")"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Arguments reach wine as UTF-8 only under a UTF-8 locale.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  # Only the wine server of this prefix is stopped.
  if [ -n "$wineserver" ]; then timeout 30 "$wineserver" -k >/dev/null 2>&1; fi
  rm -rf "$prefix"
}
trap cleanup EXIT

# One server for the whole check, started first: each run then starts in a
# fraction of a second, and wine's services, started by wineboot with no
# standard streams, stay up instead of being started by (and holding the
# output pipes of) the first test run.
if [ -n "$wineserver" ]; then "$wineserver" -p >/dev/null 2>&1 </dev/null || true; fi
echo "windows engine check: starting wine ($wine)"
if ! timeout 300 "$wine" wineboot -i >/dev/null 2>&1 </dev/null; then
  echo "windows engine check: SKIPPED: wine could not start (wineboot failed or took over 300 s)"
  exit $SKIP
fi

echo "windows engine check: $windows_exe ($(stat -c %s "$windows_exe") bytes) against $linux_exe"
failed=0
EXAM_ENGINE_BIN="$linux_exe" EXAM_ENGINE_WINDOWS_EXE="$windows_exe" EXAM_ENGINE_WINE="$wine" \
  "$compare_tests" --gtest_output="xml:$work/test_windows_engine.xml" || failed=1

# The command-line tests of tests/cli that drive the executable, run against
# the Windows one: the suites named here (a suite that others add runs here
# once it is named). Left out of them, each for its reason:
#   *ThreadCount*: thread behaviour of the Linux process;
#   CliGuards.PathsThatAreNotUtf8*: a Windows command line is UTF-16, no
#     argument can be invalid UTF-8 there;
#   CliGuards.AnInputNamedLikeAnOutput*, *LinkAtAnImageName*,
#     DocumentWriteBack.ALinkedDocument*: they name files through symbolic
#     links, which wine shows as plain files;
#   *FailedWrite*, *FailedOverwrite*, DocumentWriteBack.ARunTerminated*: they
#     make a write fail or stall through a file-size limit, a preloaded shim or
#     a POSIX signal, none of which reaches a Windows process.
# Not named at all: CliConcurrent (sixteen wine processes at once measure
# wine), FuzzCommands (thousands of runs), HostileInputs (FIFOs, devices and
# a preloaded shim), CliScanFonts (it expects the list without a registry;
# test_windows_engine checks the registry's), ReviewSheet (a Linux tool).
suites="ReadmeExamples CropCommand CliDeskew Dispatcher OptionScanning FailureObject AutocropCommand"
suites+=" GenerateFiguresCommand CliGuards Help IgnoredArguments DocumentWriteBack PdfLimitsCli"
suites+=" CliImageLimits JsonLimits CliSplit CliSplitImage DetectTableBoxCommand Corpus/RealPaperFlow"
filter=""
for s in $suites; do filter+="${filter:+:}$s.*"; done
filter+="-*ThreadCount*:CliGuards.PathsThatAreNotUtf8*:CliGuards.AnInputNamedLikeAnOutput*"
filter+=":*LinkAtAnImageName*:DocumentWriteBack.ALinkedDocument*:*FailedWrite*:*FailedOverwrite*"
filter+=":DocumentWriteBack.ARunTerminated*"
EXAM_ENGINE_BIN="$windows_exe" EXAM_ENGINE_WINE="$wine" EXAM_ENGINE_LINUX_BIN="$linux_exe" \
  "$cli_tests" --gtest_filter="$filter" --gtest_output="xml:$work/test_cli_windows.xml" || failed=1

if [ $failed -ne 0 ]; then
  echo "windows engine check: FAILED (reports in $work)"
  exit 1
fi
echo "windows engine check: passed"
exit 0
