// The framework's test application in a real window: tf_testapp supplies the hooks and
// tf_win32_main the process entry, so this program is the real WinMain with nothing drawn.
// xvfb_menu.sh drives it through an X server.
