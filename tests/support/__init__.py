"""What the tests share: the window's geometry (window_layout.json), the table
of names (names.tsv), a program under test and its window, the X and sway
sessions and the window scenarios both run, an input method, a picture server
stand-in, the picture service started on a free port, test pictures and saved
ones waited for, the scenario of a person making and saving a greeting against
a real service, polling with a bound, the fixed-port check, headless Chromium
with a proxy that can fail pictures, for the web page, the exit status every
test file ends with (77 when a case skipped), and the shell blocks of
deploy/README.md that tests run as written.

Test scripts put the tests/ folder on sys.path and import `support.<module>`;
bench scripts run service_runner.py and ports.py as commands."""
